// Private to the storage sources: the compound-file format's numbers and little-endian helpers,
// shared by the writer (storage_encode.cpp) and the reader (storage_decode.cpp).
#pragma once

#include <cstring>

#include "platform/guid.h"
#include "platform/types.h"

namespace platform::storage::format {

inline constexpr unsigned kHeaderSize = 512;  // in version 4 padded to one 4096-byte sector
inline constexpr unsigned kMiniShift = 6;     // 64-byte mini sectors
inline constexpr ULONGLONG kMiniCutoff = 4096;  // smaller streams live in the mini stream
inline constexpr ULONGLONG kEntrySize = 128;
inline constexpr ULONGLONG kIndexSize = 4;  // one allocation-table entry
inline constexpr DWORD kHeaderIndexSlots = 109;

// Allocation-table values.
inline constexpr DWORD kExtensionSector = 0xFFFFFFFC;
inline constexpr DWORD kTableSector = 0xFFFFFFFD;
inline constexpr DWORD kEndOfChain = 0xFFFFFFFE;
inline constexpr DWORD kFreeSector = 0xFFFFFFFF;
// A directory link to no entry.
inline constexpr DWORD kNoEntry = 0xFFFFFFFF;

// Directory entry types.
inline constexpr unsigned char kTypeStorage = 1;
inline constexpr unsigned char kTypeStream = 2;
inline constexpr unsigned char kTypeRoot = 5;

inline constexpr WORD kByteOrderMark = 0xFFFE;  // little-endian

// Header fields.
inline constexpr size_t kMinorVersionAt = 0x18;
inline constexpr size_t kMajorVersionAt = 0x1A;
inline constexpr size_t kByteOrderAt = 0x1C;
inline constexpr size_t kSectorShiftAt = 0x1E;
inline constexpr size_t kMiniShiftAt = 0x20;
inline constexpr size_t kTableSectorsAt = 0x2C;
inline constexpr size_t kDirectoryStartAt = 0x30;
inline constexpr size_t kMiniCutoffAt = 0x38;
inline constexpr size_t kMiniTableStartAt = 0x3C;
inline constexpr size_t kMiniTableSectorsAt = 0x40;
inline constexpr size_t kExtensionStartAt = 0x44;
inline constexpr size_t kExtensionSectorsAt = 0x48;
inline constexpr size_t kHeaderIndexAt = 0x4C;

// Directory entry fields.
inline constexpr size_t kNameLengthAt = 0x40;
inline constexpr size_t kTypeAt = 0x42;
inline constexpr size_t kColourAt = 0x43;
inline constexpr size_t kLeftAt = 0x44;
inline constexpr size_t kRightAt = 0x48;
inline constexpr size_t kChildAt = 0x4C;
inline constexpr size_t kClassIdAt = 0x50;
inline constexpr size_t kStartAt = 0x74;
inline constexpr size_t kSizeAt = 0x78;
inline constexpr size_t kNameBytes = 64;  // 31 characters and the terminator

inline DWORD le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}
inline WORD le16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

inline void put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline void guidToBytes(const GUID& g, unsigned char out[16]) {
  put32(out, g.Data1);
  put16(out + 4, g.Data2);
  put16(out + 6, g.Data3);
  std::memcpy(out + 8, g.Data4, 8);
}
inline GUID guidFromBytes(const unsigned char in[16]) {
  GUID g{};
  g.Data1 = le32(in);
  g.Data2 = le16(in + 4);
  g.Data3 = le16(in + 6);
  std::memcpy(g.Data4, in + 8, 8);
  return g;
}

}  // namespace platform::storage::format
