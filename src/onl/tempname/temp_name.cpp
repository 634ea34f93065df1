#include "onl/tempname/temp_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/str/ansi_text.h"
#include "co/trace/trace.h"
#include "platform/crt.h"
#include "platform/files.h"
#include "platform/temp_base.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kTempNameSource = "onl/tempname/temp_name";

// Names tried before creating gives up: each clash means someone took a fresh random name, so
// a few in a row mean the folder is being flooded.
constexpr int kCreateTries = 16;

// Longest path the search pattern path + "/*" may take.
constexpr size_t kMaxPath = 260;
// Longest folder deleteFolderTree can remove.
constexpr size_t kMaxFolderPath = kMaxPath - 2;

// How creating something under a fresh name went.
enum class Created { made, taken, failed };

// A fresh name below the base chosen from `preferred`; empty when none. A refusal for want of
// a folder safe from other users is traced; errno stays the platform's for the caller.
std::string safeName(const char* preferred, const char* prefix, const char* function) {
  char* made = PlatformSafeTempName(preferred, prefix);
  if (made == nullptr) {
    const int err = errno;
    if (err == EACCES) {
      TraceCtx ctx(kTempNameSource, function);
      traceAt(ctx, TRACE_ERROR, __LINE__,
              "no temporary folder: other users may rename entries in %s and in the system's temporary folder",
              preferred);
    }
    errno = err;
    return std::string();
  }
  std::string name = made;
  std::free(made);
  return name;
}

// Takes fresh names from `makeName` until `create` makes something under one: true, or false
// with `name` empty (errno as the failing step left it).
template <class MakeName, class Create>
bool createUnderFreshName(String& name, MakeName makeName, Create create) {
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    if (!makeName(name)) break;
    const Created result = create(name);
    if (result == Created::made) return true;
    if (result == Created::failed) break;
  }
  const int err = errno;
  name.clear();
  errno = err;
  return false;
}

Created makeOwnerOnlyFolder(const String& path) {
  SECURITY_ATTRIBUTES ownerOnly{sizeof(SECURITY_ATTRIBUTES), g_ownerOnlySecurity, FALSE};
  if (CreateDirectoryA(path.chars(), &ownerOnly)) return Created::made;
  return GetLastError() == ERROR_ALREADY_EXISTS ? Created::taken : Created::failed;
}

// makeTempName as the source of fresh names.
auto tempNames(bool withIds) {
  return [withIds](String& name) { return !makeTempName(name, withIds).empty(); };
}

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

String& makeTempName(String& name, bool withIds) {
  name.clear();
  char prefix[32] = "mctmp";
  if (withIds) {
    int n = std::snprintf(prefix, sizeof prefix, "mctmp%.8x%.8x", static_cast<unsigned>(GetCurrentProcessId()),
                          static_cast<unsigned>(GetCurrentThreadId()));
    if (n <= 0) return name;
  }
  return makeTempNameWithPrefix(name, prefix);
}

String& makeTempNameWithPrefix(String& name, const char* prefix) {
  const char* tmp = std::getenv("TMP");
  name = safeName(tmp != nullptr && *tmp != '\0' ? tmp : ".", prefix, "makeTempName").c_str();
  return name;
}

int createTempFile(String& name, bool withIds) {
  int fd = -1;
  const auto createFile = [&fd](const String& made) {
    fd = _open(made.chars(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) return Created::made;
    return errno == EEXIST ? Created::taken : Created::failed;
  };
  return createUnderFreshName(name, tempNames(withIds), createFile) ? fd : -1;
}

bool createPrivateTempFolder(String& name) { return createUnderFreshName(name, tempNames(false), makeOwnerOnlyFolder); }

CComBSTR createTempFolder(const CComBSTR& prefix) {
  const std::string start = toAnsi(prefix.m_str);
  char folder[kMaxPath] = {};
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return CComBSTR();
  const auto makeName = [&folder, &start](String& made) {
    made = safeName(folder, start.c_str(), "createTempFolder").c_str();
    return !made.empty() && static_cast<size_t>(made.length()) <= kMaxFolderPath;
  };
  String name;
  return createUnderFreshName(name, makeName, makeOwnerOnlyFolder) ? CComBSTR(name.chars()) : CComBSTR();
}

bool deleteFolderTree(const CComBSTR& path) {
  if (path.m_str == nullptr) return false;
  const std::string folder = toAnsi(path.m_str);
  if (folder.size() > kMaxFolderPath) return false;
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
