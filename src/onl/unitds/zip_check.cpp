#include "onl/unitds/zip_check.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include <boost/regex.hpp>

#include "onl/unitds/unit_ds_common.h"

namespace unitds {

namespace {

// Records of the zip format; every number in them is little-endian.
constexpr DWORD kEndSignature = 0x06054B50;
constexpr DWORD kCentralSignature = 0x02014B50;
constexpr DWORD kLocalSignature = 0x04034B50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxArchiveComment = 0xFFFF;
constexpr WORD kEncryptedFlag = 0x0001;
constexpr WORD kStored = 0;
constexpr WORD kDeflated = 8;
// "ds" and six digits: what a data set's DAT and XML names share.
constexpr size_t kDataSetStem = 8;
constexpr size_t kInflateBlock = 64 * 1024;

class Bytes {
 public:
  explicit Bytes(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}
  size_t size() const { return m_bytes.size(); }
  bool has(size_t at, size_t count) const { return at <= m_bytes.size() && count <= m_bytes.size() - at; }
  WORD word(size_t at) const { return static_cast<WORD>(m_bytes[at] | (m_bytes[at + 1] << 8)); }
  DWORD dword(size_t at) const { return static_cast<DWORD>(word(at)) | (static_cast<DWORD>(word(at + 2)) << 16); }
  std::string text(size_t at, size_t count) const {
    return std::string(reinterpret_cast<const char*>(m_bytes.data() + at), count);
  }
  const BYTE* at(size_t offset) const { return m_bytes.data() + offset; }

 private:
  const std::vector<BYTE>& m_bytes;
};

// What the archive's directory says of its one entry.
struct Entry {
  WORD flags = 0;
  WORD method = 0;
  DWORD crc = 0;
  DWORD packedSize = 0;
  DWORD size = 0;
  std::string name;
  DWORD localOffset = 0;
};

bool refuse(TraceCtx& ctx, int line, const char* reason) {
  traceAt(ctx, TRACE_ERROR, line, "zipped data set refused: %s", reason);
  return false;
}

// The end record, searched from the back across an archive comment; npos when none.
size_t findEnd(const Bytes& in) {
  if (in.size() < kEndSize) return std::string::npos;
  const size_t last = in.size() - kEndSize;
  const size_t first = last > kMaxArchiveComment ? last - kMaxArchiveComment : 0;
  for (size_t at = last + 1; at-- > first;)
    if (in.dword(at) == kEndSignature && at + kEndSize + in.word(at + 20) == in.size()) return at;
  return std::string::npos;
}

bool readEntry(TraceCtx& ctx, const Bytes& in, Entry& entry) {
  const size_t end = findEnd(in);
  if (end == std::string::npos) return refuse(ctx, __LINE__, "no zip archive");
  if (in.word(end + 4) != 0 || in.word(end + 6) != 0 || in.word(end + 8) != 1 || in.word(end + 10) != 1)
    return refuse(ctx, __LINE__, "the archive must hold exactly one entry");
  const DWORD directorySize = in.dword(end + 12);
  const DWORD directory = in.dword(end + 16);
  if (directory > end || directorySize != end - directory || !in.has(directory, kCentralSize) ||
      in.dword(directory) != kCentralSignature)
    return refuse(ctx, __LINE__, "damaged directory");
  entry.flags = in.word(directory + 8);
  entry.method = in.word(directory + 10);
  entry.crc = in.dword(directory + 16);
  entry.packedSize = in.dword(directory + 20);
  entry.size = in.dword(directory + 24);
  const size_t nameLength = in.word(directory + 28);
  const size_t recordSize = kCentralSize + nameLength + in.word(directory + 30) + in.word(directory + 32);
  if (recordSize != directorySize) return refuse(ctx, __LINE__, "the archive must hold exactly one entry");
  entry.name = in.text(directory + kCentralSize, nameLength);
  entry.localOffset = in.dword(directory + 42);
  return true;
}

bool isExpectedName(const std::string& name, const String& datName) {
  if (!boost::regex_match(name, xmlNamePattern())) return false;
  const std::string dat = datName.chars();
  return dat.size() >= kDataSetStem &&
         std::equal(name.begin(), name.begin() + kDataSetStem, dat.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// Where the entry's data begins, after its local header (which must name it alike); npos when
// the header or the data lie outside the archive's part before the directory.
size_t dataStart(const Bytes& in, const Entry& entry) {
  const size_t local = entry.localOffset;
  if (!in.has(local, kLocalSize) || in.dword(local) != kLocalSignature) return std::string::npos;
  const size_t nameLength = in.word(local + 26);
  const size_t start = local + kLocalSize + nameLength + in.word(local + 28);
  if (nameLength != entry.name.size() || !in.has(local + kLocalSize, nameLength) ||
      in.text(local + kLocalSize, nameLength) != entry.name || !in.has(start, entry.packedSize))
    return std::string::npos;
  return start;
}

// Inflates the deflated data without keeping it: its size (stopped past `limit`) and CRC.
bool inflatedSize(const BYTE* data, DWORD length, ULONGLONG limit, ULONGLONG& size, DWORD& crc) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::array<Bytef, kInflateBlock> block{};
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = length;
  uLong sum = crc32(0L, Z_NULL, 0);
  size = 0;
  int status = Z_OK;
  while (status == Z_OK && size <= limit) {
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = block.size() - z.avail_out;
    size += produced;
    sum = crc32(sum, block.data(), static_cast<uInt>(produced));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ends before the stream does
  }
  inflateEnd(&z);
  crc = static_cast<DWORD>(sum);
  return status == Z_STREAM_END;
}

bool checkData(TraceCtx& ctx, const Bytes& in, const Entry& entry) {
  const size_t start = dataStart(in, entry);
  if (start == std::string::npos) return refuse(ctx, __LINE__, "damaged entry header");
  ULONGLONG size = 0;
  DWORD crc = 0;
  if (entry.method == kStored) {
    size = entry.packedSize;
    crc = static_cast<DWORD>(crc32(crc32(0L, Z_NULL, 0), in.at(start), entry.packedSize));
  } else if (!inflatedSize(in.at(start), entry.packedSize, entry.size, size, crc) && size <= entry.size) {
    return refuse(ctx, __LINE__, "damaged deflated data");
  }
  if (size > entry.size) return refuse(ctx, __LINE__, "the entry inflates to more than its directory declares");
  if (size != entry.size || crc != entry.crc) return refuse(ctx, __LINE__, "size or CRC differs from the directory");
  return true;
}

}  // namespace

bool isZippedDataSet(TraceCtx& ctx, const std::vector<BYTE>& archive, const String& datName) {
  if (archive.size() > kMaxZippedDataSet) return refuse(ctx, __LINE__, "archive larger than 16 MiB");
  const Bytes in(archive);
  Entry entry;
  if (!readEntry(ctx, in, entry)) return false;
  if (!isExpectedName(entry.name, datName)) return refuse(ctx, __LINE__, "the entry is not the data set's XML file");
  if ((entry.flags & kEncryptedFlag) != 0 || (entry.method != kStored && entry.method != kDeflated))
    return refuse(ctx, __LINE__, "encrypted or unknown compression");
  if (entry.size > kMaxUnpackedDataSet) return refuse(ctx, __LINE__, "the entry unpacks to more than 64 MiB");
  return checkData(ctx, in, entry);
}

}  // namespace unitds
