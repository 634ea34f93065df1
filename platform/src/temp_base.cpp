// The base folder of temporary and working files: one in which no other user can rename entries.
#include "platform/temp_base.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>

#include "temp_base_internal.h"

namespace {

constexpr const char* kSystemTempFolder = "/tmp";
constexpr uid_t kRootUid = 0;

std::mutex g_systemTempMutex;

// The test seam's folder; guarded by g_systemTempMutex.
std::string& systemTempSetting() {
  static std::string folder = kSystemTempFolder;
  return folder;
}

std::string systemTempFolder() {
  std::lock_guard<std::mutex> lock(g_systemTempMutex);
  return systemTempSetting();
}

// A folder of the caller's or root's in which others can neither write nor, with the sticky
// bit, rename or remove what is not theirs. The entry itself: a link is no folder here.
bool othersCannotRenameIn(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  const bool owned = st.st_uid == ::geteuid() || st.st_uid == kRootUid;
  const bool guarded = (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
  return owned && guarded;
}

// The folder and each folder above it pass: another user who could rename a folder above
// could put their own tree at its name. `resolved` is absolute and without links.
bool passesToTheRoot(const std::string& resolved) {
  if (!othersCannotRenameIn("/")) return false;
  for (auto slash = resolved.find('/', 1);; slash = resolved.find('/', slash + 1)) {
    if (!othersCannotRenameIn(resolved.substr(0, slash))) return false;
    if (slash == std::string::npos) return true;
  }
}

// `candidate` resolved into `base` (ending in '/') when it is a folder that passes.
bool resolvesToAPassingFolder(const std::string& candidate, std::string& base) {
  char resolved[PATH_MAX];
  if (candidate.empty() || ::realpath(candidate.c_str(), resolved) == nullptr || !passesToTheRoot(resolved))
    return false;
  base = resolved;
  if (base.back() != '/') base.push_back('/');
  return true;
}

}  // namespace

bool platform_detail::othersCannotRenameBelow(const std::string& folder, std::string& resolved) {
  char path[PATH_MAX];
  if (folder.empty() || ::realpath(folder.c_str(), path) == nullptr || !passesToTheRoot(path)) return false;
  resolved = path;
  return true;
}

int platform_detail::safeTempBase(const char* preferred, std::string& base) {
  if (resolvesToAPassingFolder(preferred != nullptr ? preferred : "", base)) return 0;
  if (resolvesToAPassingFolder(systemTempFolder(), base)) return 0;
  return EACCES;
}

char* PlatformSafeTempName(const char* preferred, const char* prefix) {
  std::string base;
  if (const int err = platform_detail::safeTempBase(preferred, base); err != 0) {
    errno = err;
    return nullptr;
  }
  return platform_detail::tempNameIn(base, prefix);
}

bool PlatformSafeTempFolder(const char* preferred, std::string& folder) {
  if (const int err = platform_detail::safeTempBase(preferred, folder); err != 0) {
    errno = err;
    return false;
  }
  return true;
}

void PlatformSetSystemTempFolder(const char* folder) {
  std::lock_guard<std::mutex> lock(g_systemTempMutex);
  systemTempSetting() = folder != nullptr ? folder : kSystemTempFolder;
}
