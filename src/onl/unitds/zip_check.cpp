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
// What the archive handed to the zip component says besides the entry: made by and needing
// version 2.0 (deflate) on MS-DOS, so no file attributes; 1980-01-01 00:00 as the time (the
// unpacked file is copied into the caller's folder, so its time does not last).
constexpr WORD kZipVersion = 20;
constexpr WORD kDosTime = 0;
constexpr WORD kDosDate = (1 << 5) | 1;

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
  // The bytes of its data the check accounted for: all that is stored, or what inflated.
  size_t dataStart = 0;
  DWORD dataUsed = 0;
};

// What the entry's data unpacks to, and how many of its bytes that took.
struct Unpacked {
  ULONGLONG size = 0;
  DWORD crc = 0;
  DWORD used = 0;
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

// Inflates the deflated data without keeping it: its size (stopped past `limit`), CRC and the
// bytes the stream took.
bool inflated(const BYTE* data, DWORD length, ULONGLONG limit, Unpacked& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::array<Bytef, kInflateBlock> block{};
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = length;
  uLong sum = crc32(0L, Z_NULL, 0);
  out.size = 0;
  int status = Z_OK;
  while (status == Z_OK && out.size <= limit) {
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    status = inflate(&z, Z_NO_FLUSH);
    const size_t produced = block.size() - z.avail_out;
    out.size += produced;
    sum = crc32(sum, block.data(), static_cast<uInt>(produced));
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the data ends before the stream does
  }
  inflateEnd(&z);
  out.crc = static_cast<DWORD>(sum);
  out.used = length - z.avail_in;
  return status == Z_STREAM_END;
}

// Checks what the data unpacks to; `entry` then says which of its bytes hold the entry.
bool checkData(TraceCtx& ctx, const Bytes& in, Entry& entry) {
  const size_t start = dataStart(in, entry);
  if (start == std::string::npos)
    return refuse(ctx, __LINE__, "the entry's local header or place disagrees with the directory");
  Unpacked data;
  if (entry.method == kStored) {
    data = {entry.packedSize, static_cast<DWORD>(crc32(crc32(0L, Z_NULL, 0), in.at(start), entry.packedSize)),
            entry.packedSize};
  } else if (!inflated(in.at(start), entry.packedSize, entry.size, data) && data.size <= entry.size) {
    return refuse(ctx, __LINE__, "damaged deflated data");
  }
  if (data.size > entry.size) return refuse(ctx, __LINE__, "the entry inflates to more than its directory declares");
  if (data.size != entry.size || data.crc != entry.crc)
    return refuse(ctx, __LINE__, "size or CRC differs from the directory");
  entry.dataStart = start;
  entry.dataUsed = data.used;
  return true;
}

// Little-endian numbers and bytes, appended.
class Writer {
 public:
  explicit Writer(std::vector<BYTE>& out) : m_out(out) {}
  Writer& word(WORD v) {
    m_out.push_back(static_cast<BYTE>(v));
    m_out.push_back(static_cast<BYTE>(v >> 8));
    return *this;
  }
  Writer& dword(DWORD v) { return word(static_cast<WORD>(v)).word(static_cast<WORD>(v >> 16)); }
  Writer& bytes(const BYTE* from, size_t count) {
    m_out.insert(m_out.end(), from, from + count);
    return *this;
  }

 private:
  std::vector<BYTE>& m_out;
};

// What a local header and a directory record both say of the entry, from the version needed
// to extract on to the extra fields' length: what the check held against each other.
void writeCommon(Writer& zip, const Entry& entry) {
  zip.word(kZipVersion).word(0).word(entry.method).word(kDosTime).word(kDosDate).dword(entry.crc);
  zip.dword(entry.dataUsed).dword(entry.size).word(static_cast<WORD>(entry.name.size())).word(0);
}

// The entry alone, as a zip writer lays it out, from the bytes the check read: no comment, no
// extra field, no flag, and of its data only what the check accounted for.
std::vector<BYTE> plainArchive(const Bytes& in, const Entry& entry) {
  const auto* name = reinterpret_cast<const BYTE*>(entry.name.data());
  std::vector<BYTE> out;
  out.reserve(kLocalSize + entry.dataUsed + kCentralSize + kEndSize + 2 * entry.name.size());
  Writer zip(out);
  zip.dword(kLocalSignature);
  writeCommon(zip, entry);
  zip.bytes(name, entry.name.size()).bytes(in.at(entry.dataStart), entry.dataUsed);
  const auto directory = static_cast<DWORD>(out.size());
  zip.dword(kCentralSignature).word(kZipVersion);
  writeCommon(zip, entry);
  // No comment; disk number, attributes and the local header's offset 0.
  zip.word(0).word(0).word(0).dword(0).dword(0).bytes(name, entry.name.size());
  const auto directorySize = static_cast<DWORD>(out.size() - directory);
  zip.dword(kEndSignature).word(0).word(0).word(1).word(1).dword(directorySize).dword(directory).word(0);
  return out;
}

}  // namespace

bool checkZippedDataSet(TraceCtx& ctx, const std::vector<BYTE>& archive, const String& datName,
                        CheckedDataSet& checked) {
  if (archive.size() > kMaxZippedDataSet) return refuse(ctx, __LINE__, "archive larger than 16 MiB");
  const Bytes in(archive);
  Entry entry;
  if (!readEntry(ctx, in, entry)) return false;
  if (!isExpectedName(entry.name, datName)) return refuse(ctx, __LINE__, "the entry is not the data set's XML file");
  if ((entry.flags & kEncryptedFlag) != 0 || (entry.method != kStored && entry.method != kDeflated))
    return refuse(ctx, __LINE__, "encrypted or unknown compression");
  if (entry.size > kMaxUnpackedDataSet) return refuse(ctx, __LINE__, "the entry unpacks to more than 64 MiB");
  if (!checkData(ctx, in, entry)) return false;
  checked.entry = entry.name;
  checked.archive = plainArchive(in, entry);
  return true;
}

}  // namespace unitds
