// Fuzz target of the registry's settings-file reader: the input is the content of the .reg
// file, held in memory (no file is touched). A malformed content must be refused by every
// call; a readable one is written out, and that writing must read back to the same keys and
// values and write out unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_accept.h"
#include "platform/registry.h"

namespace {

// Far beyond any settings file of ours; keeps each run short.
constexpr std::size_t kMaxText = 4096;
constexpr int kMaxDepth = 8;
constexpr DWORD kNameChars = 512;
constexpr LONG kOk = static_cast<LONG>(ERROR_SUCCESS);
constexpr LONG kNoMore = static_cast<LONG>(ERROR_NO_MORE_ITEMS);
constexpr LONG kBadFile = static_cast<LONG>(ERROR_BADDB);

void check(bool ok) {
  if (!ok) std::abort();
}

// The keys and values below `key` as the A functions show them.
void dump(HKEY key, int depth, std::string& out) {
  for (DWORD i = 0;; ++i) {
    char name[kNameChars];
    DWORD nameChars = kNameChars;
    DWORD type = 0;
    BYTE data[1024];
    DWORD dataBytes = sizeof data;
    const LONG rc = RegEnumValueA(key, i, name, &nameChars, nullptr, &type, data, &dataBytes);
    if (rc == kNoMore) break;
    out += "v" + std::to_string(rc) + ":" + std::string(name, nameChars) + "=" + std::to_string(type) + ":";
    if (rc == kOk) out.append(reinterpret_cast<const char*>(data), dataBytes);
    out += '\n';
  }
  for (DWORD i = 0;; ++i) {
    char name[kNameChars];
    DWORD nameChars = kNameChars;
    const LONG rc = RegEnumKeyExA(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (rc == kNoMore) break;
    out += "k" + std::to_string(rc) + ":" + std::string(name, nameChars) + "\n";
    HKEY sub = nullptr;
    // A name the ANSI code page cannot hold comes back empty, and one cut short by a zero would
    // name another key (the empty name this key again): only whole names are followed.
    const bool whole = nameChars > 0 && std::strlen(name) == nameChars;
    if (rc != kOk || !whole || depth >= kMaxDepth || RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != kOk)
      continue;
    dump(sub, depth + 1, out);
    RegCloseKey(sub);
  }
}

std::string dumpAll() {
  std::string out;
  dump(HKEY_LOCAL_MACHINE, 0, out);
  out += "--\n";
  dump(HKEY_CURRENT_USER, 0, out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxText) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  PlatformSetRegistryText(&text);
  if (!PlatformRegistryProblem().empty()) {
    HKEY key = nullptr;
    check(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, &key) == kBadFile);
    check(PlatformRegistryText().empty());
    return 0;
  }
  fuzzAccepted();
  const std::string written = PlatformRegistryText();
  const std::string seen = dumpAll();
  PlatformSetRegistryText(&written);
  check(PlatformRegistryProblem().empty());
  check(PlatformRegistryText() == written);
  check(dumpAll() == seen);
  return 0;
}
