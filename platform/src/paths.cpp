// Path rules of the file system (shlwapi's path functions).
#include "platform/paths.h"

#include <string>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// A single leading separator or a letter with a colon makes a path absolute, so "C:x" counts as
// absolute too.
BOOL PathIsRelativeA(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') return TRUE;
  if (isSeparator(path[0])) return FALSE;
  return isAsciiLetter(path[0]) && path[1] == ':' ? FALSE : TRUE;
}

LPCSTR PathFindFileNameA(LPCSTR path) {
  if (path == nullptr) return nullptr;
  LPCSTR name = path;
  // The name restarts after each separator: "a/b\c" gives "c", and "a/" gives the empty string at
  // its end.
  for (LPCSTR p = path; *p; ++p)
    if (isSeparator(*p)) name = p + 1;
  return name;
}

LPSTR PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file) {
  if (dest == nullptr) return nullptr;
  // Built apart from dest, so dest may be the same buffer as dir or file.
  std::string joined;
  const bool fileStandsAlone = file != nullptr && file[0] != '\0' && !PathIsRelativeA(file);
  if (!fileStandsAlone && dir != nullptr) joined = dir;
  if (file != nullptr && file[0] != '\0') {
    if (!joined.empty() && !isSeparator(joined.back())) joined.push_back('/');
    joined += file;
  }
  for (char& c : joined)
    if (c == '\\') c = '/';
  // The terminator needs a place as well, so dest must have room for MAX_PATH characters.
  if (joined.size() >= MAX_PATH) {
    dest[0] = '\0';
    return nullptr;
  }
  joined.copy(dest, joined.size());
  dest[joined.size()] = '\0';
  return dest;
}
