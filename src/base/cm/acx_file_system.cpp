#include "base/cm/acx_file_system.h"

#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "co/trace/trace.h"
#include "platform/wintime.h"

namespace {

constexpr std::size_t kMaxPath = 255;  // longest path the file system accepts
constexpr unsigned kCopyChunk = 1024;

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

// A new, exclusively created file in `folder`, named "tmp<pid>_<n>.acx".
std::FILE* createUniqueTemp(const std::string& folder, std::string& name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "tmp%u_%u.acx", static_cast<unsigned>(GetCurrentProcessId()),
                  counter.fetch_add(1, std::memory_order_relaxed));
    name = folder + suffix;
    if (std::FILE* f = std::fopen(name.c_str(), "wbx")) return f;
  }
  return nullptr;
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

bool CAcxZFileSystem::unpackInPlace(const char* path) {
  TraceCtx ctx(__FILE__, "CAcxZFileSystem::unpackInPlace");
  if (!path || std::strlen(path) > kMaxPath) return false;
  const std::string target(path);
  const std::size_t slash = target.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);

  gzFile in = gzopen(path, "rb");
  if (!in) return false;
  std::string tempName;
  std::FILE* out = createUniqueTemp(folder, tempName);
  if (!out) {
    gzclose(in);
    return false;
  }
  bool ok = true;
  std::uint64_t total = 0;
  unsigned char chunk[kCopyChunk];
  for (;;) {
    const int n = gzread(in, chunk, kCopyChunk);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<unsigned>(n);
    if (total > kMaxUnpackedSize || std::fwrite(chunk, 1, static_cast<std::size_t>(n), out) != static_cast<std::size_t>(n)) {
      ok = false;
      break;
    }
  }
  if (gzclose(in) != Z_OK) ok = false;
  if (std::fflush(out) != 0) ok = false;
  if (std::fclose(out) != 0) ok = false;
  // Only a complete copy replaces the file; the rename is atomic within the folder.
  if (ok && std::rename(tempName.c_str(), path) != 0) ok = false;
  if (!ok) {
    std::remove(tempName.c_str());
    ctx.setLevelAndLine(TRACE_ERROR, __LINE__);
    traceMsg(ctx, "unpacking %s failed", path);
  }
  return ok;
}
