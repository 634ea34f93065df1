// makeTempName: unique names for temporary files, used by the opening of compound files as
// working copies (base/fs) and by the zipped unit data sets; makeTempNameWithPrefix makes them
// with a prefix of the caller's (base/fs's files without a name); createTempFile makes such a
// name and creates the file at once, exclusively and for its owner alone;
// createPrivateTempFolder makes a private folder under such a name, for a working copy;
// createTempFolder makes a new private folder in the system's temporary folder,
// deleteFolderTree removes a folder with everything below it.
//
// Everything goes only below a base folder in which no other user can rename entries
// (platform/temp_base.h): the folder named by TMP (the current folder when TMP is not set), or
// for createTempFolder the temporary folder GetTempPathA names, when it passes, else the
// system's temporary folder when that passes. When neither passes nothing is made, errno is
// EACCES and the refusal is traced.
//
// Thread rules: no state; any thread. The form with process and thread ids keeps the names of
// concurrent workers apart.
#pragma once

#include "base/str/string.h"
#include "platform/combstr.h"

// Stores a unique absolute path in `name` and returns it: prefix "mctmp", or with `withIds`
// "mctmp" + process id + thread id as 8 lower-case hex digits each. Empty when no name could
// be made.
String& makeTempName(String& name, bool withIds = false);

// A name as makeTempName gives it, with `prefix` instead of "mctmp": the storage's files
// made without a name.
String& makeTempNameWithPrefix(String& name, const char* prefix);

// A name as makeTempName gives it, created at once as an empty file that only its owner may
// read and write; an existing file or link under the name is never opened, a clash takes a
// new name. The open descriptor (close it with _close), or -1 with `name` empty.
[[nodiscard]] int createTempFile(String& name, bool withIds = false);

// A new folder under a name as makeTempName gives it, created at once for its owner alone, for
// the files of one use; false with `name` empty when none could be made.
[[nodiscard]] bool createPrivateTempFolder(String& name);

// A new folder in the temporary folder whose name begins with `prefix`, its owner's alone;
// empty when none could be made (also when its path would be longer than deleteFolderTree
// can remove).
CComBSTR createTempFolder(const CComBSTR& prefix);

// Removes the folder, its files and its folders; false for a null path, a path too long for
// the search pattern, or the first entry that could not be removed (the walk stops there).
// A link inside is removed as a link: what it names stays.
bool deleteFolderTree(const CComBSTR& path);
