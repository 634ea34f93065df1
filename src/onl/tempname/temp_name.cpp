#include "onl/tempname/temp_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/str/ansi_text.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/wintime.h"

String& makeTempName(String& name, bool withIds) {
  name.clear();
  char prefix[32] = "mctmp";
  if (withIds) {
    int n = std::snprintf(prefix, sizeof prefix, "mctmp%.8x%.8x", static_cast<unsigned>(GetCurrentProcessId()),
                          static_cast<unsigned>(GetCurrentThreadId()));
    if (n <= 0) return name;
  }
  const char* tmp = std::getenv("TMP");
  char* made = _tempnam(tmp != nullptr ? tmp : ".", prefix);
  if (made == nullptr) return name;
  name = made;
  std::free(made);
  return name;
}

namespace {

// Names tried before createTempFile gives up: each clash means someone took a fresh random
// name, so a few in a row mean the folder is being flooded.
constexpr int kCreateTries = 16;

// Longest path the search pattern path + "/*" may take.
constexpr size_t kMaxPath = 260;
// Room left for a new folder's name behind the temporary folder.
constexpr size_t kMaxFolderPath = 255;

struct FindCloser {
  void operator()(void* find) const { FindClose(static_cast<HANDLE>(find)); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

// A link is removed itself, never entered: its target lies outside the tree.
bool removeEntry(const std::string& full, DWORD attributes) {
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return (folder ? RemoveDirectoryA(full.c_str()) : DeleteFileA(full.c_str())) != FALSE;
  return folder ? deleteFolderTree(CComBSTR(full.c_str())) : DeleteFileA(full.c_str()) != FALSE;
}

bool isDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

int createTempFile(String& name, bool withIds) {
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    if (makeTempName(name, withIds).empty()) return -1;
    const int fd = _open(name.chars(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  name.clear();
  return -1;
}

CComBSTR createTempFolder(const CComBSTR& prefix) {
  const std::string start = toAnsi(prefix.m_str);
  char folder[kMaxPath] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder || length + start.size() > kMaxFolderPath) return CComBSTR();
  char* made = _tempnam(folder, start.c_str());
  if (made == nullptr) return CComBSTR();
  const std::string name = made;
  std::free(made);
  SECURITY_ATTRIBUTES ownerOnly{sizeof(SECURITY_ATTRIBUTES), g_ownerOnlySecurity, FALSE};
  return CreateDirectoryA(name.c_str(), &ownerOnly) ? CComBSTR(name.c_str()) : CComBSTR();
}

bool deleteFolderTree(const CComBSTR& path) {
  if (path.m_str == nullptr) return false;
  const std::string folder = toAnsi(path.m_str);
  if (folder.size() > kMaxPath - 2) return false;
  WIN32_FIND_DATAA entry{};
  FindHandle find(FindFirstFileA((folder + "/*").c_str(), &entry));
  if (find.get() != INVALID_HANDLE_VALUE) {
    do {
      if (isDotEntry(entry.cFileName)) continue;
      const std::string full = folder + "/" + entry.cFileName;
      if (full.size() > kMaxPath) return false;
      if (!removeEntry(full, entry.dwFileAttributes)) return false;
    } while (FindNextFileA(find.get(), &entry));
  } else {
    static_cast<void>(find.release());  // an invalid handle is not ours to close
  }
  find.reset();
  return RemoveDirectoryA(folder.c_str()) != FALSE;
}
