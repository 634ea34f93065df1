// Path rules of the file system, for code above the platform that must tell an absolute name
// from a relative one or find a name's last component (the path functions of shlwapi).
// Pure text functions: thread-safe, no file-system access.
//
// Differences from Windows:
// - A name is absolute when it begins with '/' (this file system's root), with a backslash
//   (a Windows root or share name carried in settings) or with a drive prefix ("C:"), so that
//   names written for either system are recognised.
// - Both '/' and '\\' end a component.
#pragma once

#include "platform/types.h"

// FALSE for an absolute name as above, TRUE otherwise (a null or empty name included).
BOOL PathIsRelativeA(LPCSTR path);
// The last component of `path` (the text after its last '/' or '\\'); the empty tail of a
// name ending in a separator; null for null.
LPCSTR PathFindFileNameA(LPCSTR path);
