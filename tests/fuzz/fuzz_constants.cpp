// Fuzz target of the elementary constant's persistent forms. The first byte picks the reader:
// bit 0 binary encoding, bit 1 the text-stream copy form instead of the section stream. The
// rest is read into a constant; when that succeeds it is written, read again and written once
// more, and both writings must be equal. Every conversion is then tried on copies, so no
// value read from the bytes may reach undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "platform/com_ptr.h"
#include "section_bytes.h"

namespace {

bool readSection(const std::string& bytes, bool binary, StStdConstantVal& value) {
  const std::unique_ptr<FsSecCl> section = fuzz::plainSectionOn(bytes, binary);
  value.read(*section);
  return section->getError() == FS_SEC_OK;
}

std::string writeSection(const StStdConstantVal& value, bool binary) {
  return fuzz::bytesWritten(binary, [&](FsSecCl& section) { value.write(section); });
}

void exercise(const StStdConstantVal& value) {
  std::ostringstream os;
  value.dump(os);
  (void)value.getTypeCode();
  for (LONG type = 0; type <= 36; ++type) {
    (void)value.checkConversion(type);
    StStdConstantVal typed(value);
    (void)typed.convertType(type);
    StStdConstantVal literal(value);
    (void)literal.convertLiteral(type, true);
    StStdConstantVal plain(value);
    (void)plain.convertLiteral(type, false);
  }
  StStdConstantVal negated(value);
  (void)negated.negate();
  LONG i = 0;
  ULONG u = 0;
  double d = 0;
  (void)value.getIntValue(i);
  (void)value.getUnsignedValue(u);
  (void)value.getDoubleValue(d);
  (void)value.getAs32Bit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  StStdConstantVal first;
  if ((data[0] & 2) != 0) {
    std::istringstream in(input);
    first.read(in);
    if (in.fail()) return 0;
    fuzzAccepted();
    std::ostringstream out1;
    first.write(out1);
    StStdConstantVal second;
    std::istringstream in2(out1.str());
    second.read(in2);
    std::ostringstream out2;
    second.write(out2);
    if (out1.str() != out2.str()) std::abort();
  } else {
    if (!readSection(input, binary, first)) return 0;
    fuzzAccepted();
    std::string bytes1 = writeSection(first, binary);
    StStdConstantVal second;
    if (!readSection(bytes1, binary, second)) std::abort();
    if (writeSection(second, binary) != bytes1) std::abort();
  }
  exercise(first);
  return 0;
}
