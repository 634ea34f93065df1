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

namespace sttest {

// A writable section on a new memory stream holding `bytes`, positioned at 0.
inline std::unique_ptr<FsSecCl> sectionWith(const std::string& bytes, bool binary) {
  CComPtr<IStream> stream;
  EXPECT_EQ(FsStream::create(&stream.p), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  auto s = std::make_unique<FsSecCl>(stream.p);
  s->setBinary(binary);
  s->seek(0, 0);
  return s;
}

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
