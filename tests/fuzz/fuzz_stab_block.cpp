// Fuzz target of the stored block of a symbol-table slot ("SySTabEntry__V0.1"): byte 0 picks
// the encoding (bit 0 set: binary), the rest is the section read into an empty slot. A block
// that reads without error is written again, and that block must read and write to the same
// bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "../base/st/symacc/sy_fixtures.h"
#include "base/st/symacc/table/sy_stab_cont.h"

namespace {

constexpr LONG kSlot = 1;

// Reads the bytes into a new container's slot and writes the slot again; false when the
// reading reported an error.
bool readAndWrite(const std::string& bytes, bool binary, std::string& written) {
  SyStabCont cont;
  sytest::MemSection in(binary, bytes, 0);
  if (!cont.readStab(in.section(), kSlot)) std::abort();
  if (cont.peekStab(kSlot) == nullptr) std::abort();  // a slot read into always has its table
  if (!cont.isValid(kSlot) || cont.checkStabs(kSlot) != 0) return false;
  sytest::MemSection out(binary);
  if (!cont.writeStab(out.section(), kSlot)) return false;
  written = out.bytes();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string first;
  if (!readAndWrite(bytes, binary, first)) return 0;
  fuzzAccepted();
  std::string second;
  if (!readAndWrite(first, binary, second) || second != first) std::abort();
  return 0;
}
