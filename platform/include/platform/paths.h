// Path rules of the file system, for code above the platform that must tell an absolute name
// from a relative one or find a name's last component (the path functions of shlwapi).
// Pure text functions: thread-safe, no file-system access.
//
// Differences from Windows:
// - A name is absolute when it begins with '/' (this file system's root), with a backslash
//   (a Windows root or share name carried in settings) or with a drive prefix ("C:"), so that
//   names written for either system are recognised.
// - Both '/' and '\\' end a component.
// - PathCombineA writes the combined name with this file system's separator '/': a backslash
//   in either part (a Windows separator in settings or file names written for Windows) becomes
//   '/', so names joined the Windows way open here.
#pragma once

#include "platform/types.h"

// FALSE for an absolute name as above, TRUE otherwise (a null or empty name included).
BOOL PathIsRelativeA(LPCSTR path);
// The last component of `path` (the text after its last '/' or '\\'); the empty tail of a
// name ending in a separator; null for null.
LPCSTR PathFindFileNameA(LPCSTR path);
// Joins folder `dir` and name `file` into `dest` (at least MAX_PATH characters) with one '/'
// between them, every backslash of both parts written as '/'. An absolute `file` stands alone;
// a null or empty part contributes nothing. Returns `dest`, or null (and `dest` empty) when
// `dest` is null or the result would not fit MAX_PATH characters with its zero.
LPSTR PathCombineA(LPSTR dest, LPCSTR dir, LPCSTR file);
