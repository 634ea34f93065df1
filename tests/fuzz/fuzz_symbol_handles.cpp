// Fuzz target of the symbol-handle decoder: the first 32 bytes (zero-padded) are the eight
// words of a handle VARIANT from outside, decoded against the two tables of an object. Byte 32
// chooses the form: bit 0 seals the words (a right checksum) and skips the session check, so
// that the operands of every kind are rebuilt; bit 1 gives the array a lower bound of 1 and
// bit 2 nine words. A handle that decodes must encode, and its encoding must decode and
// encode to the same words; getHdlStabNo must agree with the decoder about the form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_accept.h"
#include "../base/st/symacc/sy_fixtures.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/safearray.h"

namespace {

constexpr size_t kWordBytes = SySymbHdl::kWords * sizeof(DWORD);
constexpr uint8_t kSeal = 0x01;
constexpr uint8_t kLowerBoundOne = 0x02;
constexpr uint8_t kNineWords = 0x04;

struct Tables {
  Tables() {
    standard = objects.standard.release();
    sysVars = objects.sysVars.release();
    cont.insertStab(SyStabCont::kStandardStab, standard.get(), true);
    cont.insertStab(SyStabCont::kSysVarStab, sysVars.get(), true);
  }
  sytest::ObjectTables objects;
  std::unique_ptr<sytest::TestSymbTable> standard;
  std::unique_ptr<sytest::TestSymbTable> sysVars;
  SyStabCont cont;
};

// The handle's words again, or abort.
SySymbHdl::Words reencoded(const SySymbHdl& hdl) {
  VARIANT out;
  VariantInit(&out);
  if (!hdl.makeVariant(out)) std::abort();
  SySymbHdl::Words words{};
  if (!SySymbHdl::readWords(out, words) || getHdlStabNo(out) != static_cast<LONG>(words[6])) std::abort();
  VariantClear(&out);
  return words;
}

VARIANT handleOf(const SySymbHdl::Words& words, bool nine, LONG lower) {
  VARIANT v;
  VariantInit(&v);
  const ULONG count = static_cast<ULONG>(words.size()) + (nine ? 1 : 0);
  v.parray = SafeArrayCreateVector(VT_UI4, lower, count);
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  std::memset(data, 0, count * sizeof(DWORD));
  std::memcpy(data, words.data(), kWordBytes);
  SafeArrayUnaccessData(v.parray);
  v.vt = VT_ARRAY | VT_UI4;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Tables tables;
  SySymbHdl::Words words{};
  std::memcpy(words.data(), data, size < kWordBytes ? size : kWordBytes);
  const uint8_t form = size > kWordBytes ? data[kWordBytes] : 0;
  const bool seal = (form & kSeal) != 0;
  if (seal) words[7] = SySymbHdl::checksumOf(words);

  VARIANT handle = handleOf(words, (form & kNineWords) != 0, (form & kLowerBoundOne) != 0 ? 1 : 0);
  SySymbHdl hdl(handle, &tables.cont, seal);
  const bool wellFormed = (form & (kNineWords | kLowerBoundOne)) == 0;
  const bool sealed = wellFormed && SySymbHdl::checksumOf(words) == words[7];
  if (getHdlStabNo(handle) != (sealed ? static_cast<LONG>(words[6]) : -1)) std::abort();
  VariantClear(&handle);
  if (hdl.getStatus() != 0) return 0;
  if (!wellFormed || hdl.peekOperand() == nullptr) std::abort();
  fuzzAccepted();

  // Flags the decoder drops and kinds it maps onto others settle after one encoding.
  const SySymbHdl::Words first = reencoded(hdl);
  VARIANT again = handleOf(first, false, 0);
  SySymbHdl second(again, &tables.cont);
  VariantClear(&again);
  if (second.getStatus() != 0) std::abort();
  const SySymbHdl::Words settled = reencoded(second);
  VARIANT third = handleOf(settled, false, 0);
  SySymbHdl last(third, &tables.cont);
  VariantClear(&third);
  if (last.getStatus() != 0 || reencoded(last) != settled) std::abort();
  return 0;
}
