// Fuzz target of the configuration's structure values (CBfStructConstantVal), as the
// boot-function symbol table reads its initial values. The first byte picks the reader: bit 0
// binary encoding, bit 1 the text-stream copy form instead of the section stream. A value read
// whole is written, read again and written once more, and both writings must be equal; it is
// then printed, dumped, put into a telegram and converted to a VARIANT and back into a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_boottel.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/bf/bf_const_val.h"
#include "bo/bf/bf_variant_convert.h"
#include "platform/com_ptr.h"
#include "section_bytes.h"

namespace {

bool readSection(const std::string& bytes, bool binary, CBfStructConstantVal& value) {
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(bytes, binary);
  value.read(*section);
  return section->getError() == FS_SEC_OK;
}

std::string writeSection(const CBfStructConstantVal& value, bool binary) {
  return fuzz::bytesWritten(binary, [&](FsSecCl& section) { value.write(section); });
}

void exercise(const CBfStructConstantVal& value) {
  std::ostringstream os;
  value.printLiteral(os);
  value.dump(os);
  FsBootTel tel(1, 0);
  (void)value.writeToTel(tel);
  VARIANT v;
  VariantInit(&v);
  if (CfgVariantConvert::constVal2Variant(v, &value)) {
    StConstantValPtr copy = value.clone();
    if (!CfgVariantConvert::isEqual(v, copy.get())) std::abort();
    if (!CfgVariantConvert::variant2ConstVal(v, copy.get()) || !copy->isEqual(&value)) std::abort();
  }
  VariantClear(&v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  CBfStructConstantVal first;
  if ((data[0] & 2) != 0) {
    std::istringstream in(input);
    first.read(in);
    if (in.fail()) return 0;
    fuzzAccepted();
    std::ostringstream out1;
    first.write(out1);
    CBfStructConstantVal second;
    std::istringstream in2(out1.str());
    second.read(in2);
    std::ostringstream out2;
    second.write(out2);
    if (in2.fail() || out1.str() != out2.str()) std::abort();
  } else {
    if (!readSection(input, binary, first)) return 0;
    fuzzAccepted();
    const std::string bytes1 = writeSection(first, binary);
    CBfStructConstantVal second;
    if (!readSection(bytes1, binary, second)) std::abort();
    if (writeSection(second, binary) != bytes1) std::abort();
  }
  exercise(first);
  return 0;
}
