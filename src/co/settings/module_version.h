// The module-version section "mod_ver" of an object's storage: the framework's module-version
// text as a counted String, followed by whatever further data the section holds. The shared
// base object of an instance updates it whenever it saves its object data.
//
// Thread rules: the section manager, and so this update, belongs to one thread at a time.
#pragma once

#include "platform/types.h"

class FsSecCl;
class FsSectMan;

// The module-version text of this framework. It must stay the same in every build that is to
// share object files.
inline constexpr const char* kModuleVersionText = "QVX-Framework-Module-4.1";

// Result codes of updateModuleVersionSection besides 0 and 0xFFFF.
inline constexpr DWORD MODVER_WRITE_FAILED = 21;  // the section has an error
inline constexpr DWORD MODVER_CLOSE_FAILED = 26;
inline constexpr DWORD MODVER_READ_FAILED = 27;   // the old content could not be read

// Makes "mod_ver" begin with kModuleVersionText, keeping everything behind the old text.
// A missing section is left missing (0). An empty section gets the text; a section that
// begins with another text has that text replaced. A section whose first string cannot be
// read is left unchanged (27). Other open failures give 0xFFFF; a failing close turns 0
// into 26.
DWORD updateModuleVersionSection(FsSectMan& sections);

// Writes the source's bytes from its position to its end to the target, advancing the source;
// nothing when either side has an error.
void appendRestOfSection(FsSecCl& source, FsSecCl& target);
