#include "file_in_place.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>

#include "platform/crt.h"
#include "platform/files.h"

namespace testhost {
namespace {

// Fresh names tried before giving up on a folder whose names are taken.
constexpr int kCreateTries = 16;
// The largest piece one _write takes.
constexpr std::size_t kMaxWrite = INT_MAX;

// A new file beside `target`, owner-only and made exclusively; `name` gets its name.
UniqueCrtFile createBeside(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) break;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random);
    name = target + suffix;
    UniqueCrtFile file(_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE));
    if (file.valid() || errno != EEXIST) return file;
  }
  return UniqueCrtFile();
}

bool writeAll(int fd, const std::vector<BYTE>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - done, kMaxWrite);
    const int n = _write(fd, bytes.data() + done, static_cast<unsigned>(piece));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool putFileInPlace(const std::string& target, const std::vector<BYTE>& bytes) {
  std::string name;
  UniqueCrtFile file = createBeside(target, name);
  if (!file.valid()) return false;
  if (!writeAll(file.get(), bytes)) {
    (void)DeleteOpenFileA(name.c_str(), file.get());  // only while the name is still this file
    return false;
  }
  // The file goes with the call whatever the outcome.
  return ReplaceOpenFileA(target.c_str(), name.c_str(), file) == TRUE;
}

}  // namespace testhost
