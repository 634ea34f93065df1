// Fuzz target of the reader of device replies: a runtime value list as the device fills it,
// read back into the host's VARIANT. The input first describes a variable's layout (per part a
// byte: 0 elementary with the type code from the next byte modulo 24, 1 a STRING whose maximum
// length is the next byte, 2 a structure of up to four parts, nested at most twice), then the
// device's items in layout order: per item a control byte (0xFF cuts the list short there; bit
// 0 the access result; bits 1-3 the VARIANT type the value arrives in; bit 4 a type code the
// layout did not ask for) followed by four value bytes, or for a string item the length byte,
// the buffer size byte and the characters. No reply may crash the reader or leave it reading
// past the list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz_accept.h"
#include "base/st/stsymtab/st_constcomposite.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
  bool empty() const { return m_left == 0; }
  uint8_t next() {
    if (m_left == 0) return 0;
    --m_left;
    return *m_data++;
  }

 private:
  const uint8_t* m_data;
  size_t m_left;
};

constexpr int kMaxDepth = 2;
constexpr int kMaxMembers = 4;
constexpr VARTYPE kReplyTypes[] = {VT_I1, VT_I2, VT_I4, VT_UI1, VT_UI2, VT_UI4, VT_R4, VT_R8};

StConstantValPtr layoutOf(Input& in, int depth, LONG& offset) {
  const uint8_t kind = in.next() % 3;
  StConstantValPtr part;
  if (kind == 2 && depth < kMaxDepth) {
    auto structure = std::make_unique<StStructConstantVal>();
    const int members = 1 + in.next() % kMaxMembers;
    for (int i = 0; i < members; ++i) structure->appendElement(layoutOf(in, depth + 1, offset));
    part = std::move(structure);
  } else if (kind == 1) {
    LONG error = 0;
    part = std::make_unique<StStringConstantVal>(String(), StTypeID::invalid, in.next(), error, false);
  } else {
    part = std::make_unique<StStdConstantVal>(static_cast<LONG>(in.next() % 24), false);
  }
  part->setAddress(offset);
  offset += 8;
  return part;
}

void fillString(Input& in, MCVarVariant& item) {
  std::vector<BYTE>& buffer = item.buffer();
  if (buffer.size() > 1) buffer[1] = in.next();
  item.setBufferSize(in.next());
  for (size_t i = 2; i < buffer.size(); ++i) buffer[i] = in.next();
}

void fillValue(Input& in, uint8_t control, MCVarVariant& item) {
  VARIANT value;
  VariantInit(&value);
  const bool foreign = (control & 0x10) != 0 || item.getVarType() == VT_EMPTY;
  value.vt = foreign ? kReplyTypes[(control >> 1) % std::size(kReplyTypes)] : item.getVarType();
  BYTE bytes[8] = {};
  for (int i = 0; i < 4; ++i) bytes[i] = in.next();
  std::memcpy(&value.dblVal, bytes, sizeof bytes);
  item.valueFromCOMVariant(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  LONG offset = 0;
  const StConstantValPtr layout = layoutOf(in, 0, offset);
  MCVarVariantList items;
  if (!CSyValueListHelper::makeAddressList(layout.get(), items)) return 0;
  for (auto item = items.begin(); item != items.end(); ++item) {
    const uint8_t control = in.next();
    if (control == 0xFF) {
      items.erase(item, items.end());
      break;
    }
    if (item->getTypeCode() == MCVarVariant::kString) {
      fillString(in, *item);
    } else {
      fillValue(in, control, *item);
    }
    item->setAccessResult((control & 1) != 0 ? MCVarVariant::kAccessed : 0);
  }
  if (items.empty()) return 0;

  MCVarVariantList::const_iterator it = items.begin();
  VARIANT out;
  VariantInit(&out);
  const DWORD code = CSyValueListHelper::variantFromValueList(layout.get(), items, it, out, false, nullptr, nullptr,
                                                              nullptr, false);
  // The iterator stays within the list.
  if (std::distance(items.cbegin(), it) > static_cast<std::ptrdiff_t>(items.size())) std::abort();
  if (code == 0) {
    fuzzAccepted();
    // What was read goes back as the host would write it; no source may crash the writer.
    MCVarVariantList written;
    CSyValueListHelper::valueListFromVariant(layout.get(), &out, false, nullptr, nullptr, written);
  }
  VariantClear(&out);
  return 0;
}
