// Shared between module.cpp and resource.cpp: the string table of a module.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/types.h"

namespace platform::detail {

struct StringTable {
  std::unordered_map<UINT, std::u16string> strings;
  std::string problems;  // one "<file>:<line>: <what>" line per ignored line
};

// Reads a resource file; never fails: an unreadable file gives an empty table with a problem.
std::shared_ptr<const StringTable> ReadStringTable(const std::string& path);
// The table of a resource file's content; problems name `path` as the file.
std::shared_ptr<const StringTable> ParseStringTable(const std::string& path, std::string_view text);

// The string table of a loaded module, or null (unknown handle, no resource file).
std::shared_ptr<const StringTable> ModuleStringTable(HMODULE module);

// One more reference to a shared object LoadLibrary mapped, as a further LoadLibrary of it would
// give (FreeLibrary gives it back); false, nothing held, for any other handle.
bool HoldModule(HMODULE module);

}  // namespace platform::detail
