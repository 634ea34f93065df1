#include "base/cm/acx_file_system.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/fs/fs_beside.h"
#include "co/trace/trace.h"

namespace {

constexpr std::size_t kMaxPath = 255;  // longest path the file system accepts

class CAcxZFileHandle final : public CAcxFileHandleBase {
 public:
  CAcxZFileHandle(gzFile zfile, std::FILE* probe, bool compressed, std::int32_t size)
      : m_zfile(zfile), m_probe(probe), m_compressed(compressed), m_size(size) {}
  ~CAcxZFileHandle() override = default;

  gzFile m_zfile;
  std::FILE* m_probe;  // held open until close
  bool m_compressed;
  std::int32_t m_size;
};

CAcxZFileHandle* asZ(CAcxFileHandleBase* file) { return dynamic_cast<CAcxZFileHandle*>(file); }

bool modeHas(const char* mode, char c) { return mode && (mode[0] == c || (mode[0] && mode[1] == c)); }

// Probes an open file: gzip magic and the recorded (or plain) size. Leaves it at the start.
void probeFile(std::FILE* f, bool& compressed, std::int32_t& size) {
  unsigned char magic[2] = {};
  compressed = std::fread(magic, 1, 2, f) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  size = -1;
  if (compressed) {
    unsigned char tail[4];
    if (std::fseek(f, -4, SEEK_END) == 0 && std::fread(tail, 1, 4, f) == 4)
      size = static_cast<std::int32_t>(static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
                                       static_cast<std::uint32_t>(tail[2]) << 16 |
                                       static_cast<std::uint32_t>(tail[3]) << 24);
  } else if (std::fseek(f, 0, SEEK_END) == 0) {
    const long end = std::ftell(f);  // NOLINT(runtime/int): the C library's type
    size = end >= 0 && end <= 0x7FFFFFFF ? static_cast<std::int32_t>(end) : -1;
  }
  std::rewind(f);
}

}  // namespace

CAcxFileHandleBase* CAcxZFileSystem::open(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  std::FILE* probe = nullptr;
  bool compressed = false;
  std::int32_t size = -1;
  if (modeHas(mode, 'r')) {
    probe = std::fopen(path, "rb");
    if (probe) probeFile(probe, compressed, size);
  }
  if (modeHas(mode, 'w')) size = 0;
  if (m_unpackOnOpen && compressed && !unpackInPlace(path)) {
    if (probe) std::fclose(probe);
    return nullptr;
  }
  gzFile z = gzopen(path, mode);
  if (!z) {
    if (probe) std::fclose(probe);
    return nullptr;
  }
  return new CAcxZFileHandle(z, probe, compressed, size);
}

int CAcxZFileSystem::close(CAcxFileHandleBase* file) {
  CAcxZFileHandle* h = asZ(file);
  if (!h) return -1;
  const int result = gzclose(h->m_zfile);
  if (h->m_probe) std::fclose(h->m_probe);
  delete h;
  return result;
}

std::size_t CAcxZFileSystem::read(void* buffer, std::size_t elementSize, std::size_t count, CAcxFileHandleBase* file) {
  CAcxZFileHandle* h = asZ(file);
  if (!h || !buffer || !count || !elementSize || count > 0x7FFFFFFF / elementSize) return 0;
  const int n = gzread(h->m_zfile, buffer, static_cast<unsigned>(elementSize * count));
  return n > 0 ? static_cast<std::size_t>(n) / elementSize : 0;
}

std::size_t CAcxZFileSystem::write(const void* buffer, std::size_t elementSize, std::size_t count,
                                   CAcxFileHandleBase* file) {
  CAcxZFileHandle* h = asZ(file);
  if (!h || !buffer || !count || !elementSize || count > 0x7FFFFFFF / elementSize) return 0;
  const int n = gzwrite(h->m_zfile, buffer, static_cast<unsigned>(elementSize * count));
  return n > 0 ? static_cast<std::size_t>(n) / elementSize : 0;
}

int CAcxZFileSystem::seek(CAcxFileHandleBase* file, std::int64_t offset, int origin) {
  CAcxZFileHandle* h = asZ(file);
  if (!h) return -1;
  return gzseek(h->m_zfile, static_cast<z_off_t>(offset), origin) < 0 ? -1 : 0;
}

std::int64_t CAcxZFileSystem::tell(CAcxFileHandleBase* file) {
  CAcxZFileHandle* h = asZ(file);
  return h ? static_cast<std::int64_t>(gztell(h->m_zfile)) : -1;
}

std::int32_t CAcxZFileSystem::getSize(CAcxFileHandleBase* file) {
  CAcxZFileHandle* h = asZ(file);
  return h ? h->m_size : -1;
}

bool CAcxZFileSystem::isCompressed(CAcxFileHandleBase* file) {
  CAcxZFileHandle* h = asZ(file);
  return h && h->m_compressed;
}

namespace {

// The whole file, read at once; false when it cannot be read.
bool readWhole(const char* path, std::vector<unsigned char>& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long end = ok ? std::ftell(f) : -1;  // NOLINT(runtime/int): the C library's type
  ok = end >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    try {
      out.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  ok = ok && std::fread(out.data(), 1, out.size(), f) == out.size();
  std::fclose(f);
  return ok;
}

bool isGzip(const std::vector<unsigned char>& in, std::size_t at) {
  return in.size() - at >= 2 && in[at] == 0x1F && in[at + 1] == 0x8B;
}

// An uninitialised byte buffer (inflate fills it); growing keeps the first `keep` bytes.
struct RawBuffer {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t capacity = 0;

  bool reserve(std::size_t n, std::size_t keep) {
    auto* grown = new (std::nothrow) unsigned char[n];
    if (grown == nullptr) return false;
    if (keep > 0) std::memcpy(grown, bytes.get(), keep);
    bytes.reset(grown);
    capacity = n;
    return true;
  }
};

// Deflate expands no byte into more than 1032.
constexpr std::uint64_t kMaxRatio = 1032;

// Inflates every gzip member of `in` into `out`, as gzread would: members follow each other,
// and bytes after a member that start no other member are ignored. The buffer is sized from the
// last member's trailer (the expanded size modulo 2^32) and grows only when that is short;
// nothing beyond `cap` bytes is expanded. False for damaged or truncated data or beyond the cap.
bool inflateAll(const std::vector<unsigned char>& in, std::uint64_t cap, RawBuffer& out, std::size_t& made) {
  made = 0;
  std::uint64_t guess = 0;
  if (in.size() >= 4) {
    const unsigned char* t = in.data() + in.size() - 4;
    guess = static_cast<std::uint64_t>(t[0]) | static_cast<std::uint64_t>(t[1]) << 8 |
            static_cast<std::uint64_t>(t[2]) << 16 | static_cast<std::uint64_t>(t[3]) << 24;
  }
  guess = std::min({std::max<std::uint64_t>(guess, 1), cap, std::uint64_t{in.size()} * kMaxRatio + 1});
  if (!out.reserve(static_cast<std::size_t>(guess), 0)) return false;
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  std::size_t at = 0;
  bool ok = true;
  while (ok && isGzip(in, at)) {
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(in.data() + at);
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size() - at, UINT32_MAX));
    int rc = Z_OK;
    while (ok && (rc == Z_OK || rc == Z_BUF_ERROR)) {
      if (made == out.capacity) {
        // Short trailer (several members, or a size beyond 4 GiB): grow, up to the cap.
        ok = out.capacity < cap &&
             out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{out.capacity} * 2, cap)), made);
        if (!ok) break;
      }
      z.next_out = out.bytes.get() + made;
      z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.capacity - made, UINT32_MAX));
      const uInt outBefore = z.avail_out;
      const uInt inBefore = z.avail_in;
      rc = inflate(&z, Z_FINISH);
      made += outBefore - z.avail_out;
      if (rc != Z_STREAM_END && z.avail_out == outBefore && z.avail_in == inBefore) rc = Z_DATA_ERROR;  // truncated
    }
    if (rc != Z_STREAM_END) ok = false;
    at = static_cast<std::size_t>(z.next_in - in.data());
  }
  inflateEnd(&z);
  return ok;
}

}  // namespace

// Read once, inflate in one call into a buffer the gzip trailer sizes, write once, rename.
bool CAcxZFileSystem::unpackInPlace(const char* path) {
  TraceCtx ctx(__FILE__, "CAcxZFileSystem::unpackInPlace");
  if (!path || std::strlen(path) > kMaxPath) return false;
  const std::string target(path);

  std::vector<unsigned char> packed;
  if (!readWhole(path, packed)) return false;
  RawBuffer inflated;
  std::size_t size = packed.size();
  const unsigned char* plain = packed.data();
  bool ok;
  if (isGzip(packed, 0)) {
    ok = inflateAll(packed, kMaxUnpackedSize, inflated, size);
    plain = inflated.bytes.get();
  } else {
    ok = size <= kMaxUnpackedSize;  // a plain file is copied unchanged
  }
  if (ok) {
    // Only a complete copy replaces the file, in one step and with the file's permission bits;
    // it is written through the descriptor that created it beside the file.
    FsBesideFile file(target);
    ok = file.write(plain, size) && file.putInPlace();
  }
  if (!ok) {
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "unpacking %s failed", path);
  }
  return ok;
}
