// Path rules of the file system (shlwapi's path functions).
#include "platform/paths.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

BOOL PathIsRelativeA(LPCSTR path) {
  if (path == nullptr || path[0] == '\0') return TRUE;
  if (isSeparator(path[0])) return FALSE;
  return isAsciiLetter(path[0]) && path[1] == ':' ? FALSE : TRUE;
}

LPCSTR PathFindFileNameA(LPCSTR path) {
  if (path == nullptr) return nullptr;
  LPCSTR name = path;
  for (LPCSTR p = path; *p; ++p)
    if (isSeparator(*p)) name = p + 1;
  return name;
}
