// String resources of modules (see module.h for how a module and its resource file are found).
//
// A resource file "<name>.strings" is UTF-8 text, one string per line: a decimal id from 0 to
// 65535, one blank or tab, and the text up to the end of the line, taken verbatim except for
// the escapes \n, \t, \r and \\. Blank lines and lines starting with '#' are skipped. A
// malformed line (bad id, duplicate id, unknown escape, invalid UTF-8) is ignored and
// recorded in PlatformResourceProblems; it never stops the rest of the file from loading.
//
// Windows semantics: the result is the number of characters copied without the terminating
// zero; a longer text is cut to cchBufferMax - 1 characters; a missing string (or an empty
// one, which Windows does not store either) gives 0 with an empty buffer and
// ERROR_RESOURCE_NAME_NOT_FOUND. LoadStringW with cchBufferMax 0 stores a
// read-only pointer to the text (zero-terminated here, valid while the module is loaded) into
// *(LPCWSTR*)lpBuffer and returns its length. LoadStringA converts to the ANSI code page
// (Windows-1252, see text.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/types.h"

int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);

// The ignored lines of the module's resource file, one "<file>:<line>: <what>" per line.
std::string PlatformResourceProblems(HMODULE hModule);

// A resource-only module whose resource file holds `text`, for tools and tests that must not
// touch the disk (the fuzz target of the reader): read as the file "(memory)/<name>" would
// be, never shared with another load (GetModuleHandleA does not find it by name), unloaded by
// FreeLibrary.
HMODULE PlatformLoadStringsFromText(const char* name, std::string_view text);
