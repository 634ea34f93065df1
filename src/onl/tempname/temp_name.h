// makeTempName: unique names for temporary files, used by the opening of compound files as
// working copies (base/fs) and by the zipped unit data sets; createTempFolder makes a new
// folder in the system's temporary folder, deleteFolderTree removes a folder with everything
// below it. The name is made by the run
// time's _tempnam in the folder named by TMP ("." when it is not set); no file is created, so
// the caller creates it exclusively.
//
// Thread rules: no state; any thread. The form with process and thread ids keeps the names of
// concurrent workers apart.
#pragma once

#include "base/str/string.h"
#include "platform/combstr.h"

// Stores a unique path in `name` and returns it: prefix "mctmp", or with `withIds`
// "mctmp" + process id + thread id as 8 lower-case hex digits each. Empty when no name could
// be made.
String& makeTempName(String& name, bool withIds = false);

// A new folder in the temporary folder whose name begins with `prefix`; empty when none could
// be made (also when the temporary folder's path leaves no room for the prefix).
CComBSTR createTempFolder(const CComBSTR& prefix);

// Removes the folder, its files and its folders; false for a null path, a path too long for
// the search pattern, or the first entry that could not be removed (the walk stops there).
bool deleteFolderTree(const CComBSTR& path);
