// Helpers of the symbol-table tests: memory sections in either encoding and their bytes, the
// raw value word of a constant and the bytes of an online address record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "platform/com_ptr.h"
#include "test_support/sections.h"

namespace sttest {

using test_support::sectionOf;


// The whole content of a section; leaves it positioned at 0.
inline std::string bytesOf(FsSecCl& s) {
  std::string out(s.getSize(), '\0');
  s.seek(0, 0);
  if (!out.empty()) s.readBytes(out.data(), static_cast<DWORD>(out.size()));
  s.seek(0, 0);
  return out;
}

// The low 32 bits of a constant's raw value bytes, little-endian.
inline ULONG rawU32(const StStdConstantVal& c) {
  BYTE v[8];
  LONG type = 0, sign = 0;
  c.getRawValue(v, type, sign);
  return static_cast<ULONG>(v[0]) | static_cast<ULONG>(v[1]) << 8 | static_cast<ULONG>(v[2]) << 16 |
         static_cast<ULONG>(v[3]) << 24;
}

// The bytes of an address record, one int each.
inline std::vector<int> recordBytes(const BubAnyPointer& p) {
  return std::vector<int>(p.bytes(), p.bytes() + BubAnyPointer::kSize);
}

}  // namespace sttest
