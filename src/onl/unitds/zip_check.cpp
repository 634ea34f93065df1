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
constexpr size_t kExtraHeaderSize = 4;
constexpr WORD kEncryptedFlag = 0x0001;
constexpr WORD kStored = 0;
constexpr WORD kDeflated = 8;
// Extra fields that say only when a file was written and whose it is (NTFS times, extended
// timestamp, Unix owner). Any other may change what an unpacker makes of the entry: a Unicode
// Path field its name, a Zip64 field its sizes.
constexpr std::array<WORD, 3> kHarmlessExtras = {0x000A, 0x5455, 0x7875};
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
  size_t directory = 0;  // where its directory record starts
};

bool refuse(TraceCtx& ctx, int line, const char* reason) {
  traceAt(ctx, TRACE_ERROR, line, "zipped data set refused: %s", reason);
  return false;
}

// True when the `length` bytes at `at` are whole extra fields, each of a harmless kind.
bool hasOnlyHarmlessExtras(const Bytes& in, size_t at, size_t length) {
  if (!in.has(at, length)) return false;
  for (const size_t end = at + length; at != end;) {
    if (end - at < kExtraHeaderSize) return false;
    const size_t fieldEnd = at + kExtraHeaderSize + in.word(at + 2);
    if (fieldEnd > end ||
        std::find(kHarmlessExtras.begin(), kHarmlessExtras.end(), in.word(at)) == kHarmlessExtras.end())
      return false;
    at = fieldEnd;
  }
  return true;
}

// The end record must end the file, so that no reader finds another one within a comment.
bool readEnd(TraceCtx& ctx, const Bytes& in, size_t& directory) {
  if (in.size() < kEndSize || in.dword(in.size() - kEndSize) != kEndSignature)
    return refuse(ctx, __LINE__, "no zip archive, or an archive comment");
  const size_t end = in.size() - kEndSize;
  if (in.word(end + 20) != 0) return refuse(ctx, __LINE__, "an archive comment");
  if (in.word(end + 4) != 0 || in.word(end + 6) != 0 || in.word(end + 8) != 1 || in.word(end + 10) != 1)
    return refuse(ctx, __LINE__, "the archive must hold exactly one entry");
  const DWORD directorySize = in.dword(end + 12);
  directory = in.dword(end + 16);
  if (directory > end || directorySize != end - directory || !in.has(directory, kCentralSize) ||
      in.dword(directory) != kCentralSignature)
    return refuse(ctx, __LINE__, "damaged directory");
  return true;
}

bool readEntry(TraceCtx& ctx, const Bytes& in, Entry& entry) {
  size_t directory = 0;
  if (!readEnd(ctx, in, directory)) return false;
  entry.directory = directory;
  entry.flags = in.word(directory + 8);
  entry.method = in.word(directory + 10);
  entry.crc = in.dword(directory + 16);
  entry.packedSize = in.dword(directory + 20);
  entry.size = in.dword(directory + 24);
  const size_t nameLength = in.word(directory + 28);
  const size_t extraLength = in.word(directory + 30);
  const size_t recordSize = kCentralSize + nameLength + extraLength + in.word(directory + 32);
  if (recordSize != in.size() - kEndSize - directory)
    return refuse(ctx, __LINE__, "the archive must hold exactly one entry");
  if (!hasOnlyHarmlessExtras(in, directory + kCentralSize + nameLength, extraLength))
    return refuse(ctx, __LINE__, "an extra field that may rename or resize the entry");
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

// Where the entry's data begins: after its local header, which must open the archive and
// agree with the directory record in signature, flags, method, CRC, both sizes and name, and
// carry only harmless extra fields; the data must then reach exactly to the directory, so no
// other entry or bytes lie before, between or behind. npos otherwise.
size_t dataStart(const Bytes& in, const Entry& entry) {
  constexpr size_t local = 0;
  if (entry.localOffset != local || !in.has(local, kLocalSize) || in.dword(local) != kLocalSignature ||
      in.word(local + 6) != entry.flags || in.word(local + 8) != entry.method || in.dword(local + 14) != entry.crc ||
      in.dword(local + 18) != entry.packedSize || in.dword(local + 22) != entry.size)
    return std::string::npos;
  const size_t nameLength = in.word(local + 26);
  const size_t extraLength = in.word(local + 28);
  const size_t start = local + kLocalSize + nameLength + extraLength;
  if (nameLength != entry.name.size() || !in.has(local + kLocalSize, nameLength) ||
      in.text(local + kLocalSize, nameLength) != entry.name ||
      !hasOnlyHarmlessExtras(in, local + kLocalSize + nameLength, extraLength) || start > entry.directory ||
      entry.directory - start != entry.packedSize)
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
  if (start == std::string::npos)
    return refuse(ctx, __LINE__, "the entry's local header or place disagrees with the directory");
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

bool isZippedDataSet(TraceCtx& ctx, const std::vector<BYTE>& archive, const String& datName, std::string& entryName) {
  if (archive.size() > kMaxZippedDataSet) return refuse(ctx, __LINE__, "archive larger than 16 MiB");
  const Bytes in(archive);
  Entry entry;
  if (!readEntry(ctx, in, entry)) return false;
  if (!isExpectedName(entry.name, datName)) return refuse(ctx, __LINE__, "the entry is not the data set's XML file");
  if ((entry.flags & kEncryptedFlag) != 0 || (entry.method != kStored && entry.method != kDeflated))
    return refuse(ctx, __LINE__, "encrypted or unknown compression");
  if (entry.size > kMaxUnpackedDataSet) return refuse(ctx, __LINE__, "the entry unpacks to more than 64 MiB");
  if (!checkData(ctx, in, entry)) return false;
  entryName = entry.name;
  return true;
}

}  // namespace unitds
