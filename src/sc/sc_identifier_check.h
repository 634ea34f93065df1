// The arguments of the checker's identifier check in scope (CSymbolChecker::
// internalCheckIdentifierInScope): what the caller asks and where the answers go. An output
// pointer left null is not asked for.
#pragma once

#include "base/str/string.h"
#include "hostif/symbol.h"
#include "platform/guid.h"
#include "platform/types.h"

struct ScIdentQuery {
  const char* ident = nullptr;
  const char* scope = nullptr;  // null or empty: the checker's object
  bool ownObjectOnly = false;
  DWORD mask = 0xFFFFFFFF;  // the description mask
};

struct ScIdentAnswer {
  BOOL* ownObject = nullptr;
  DWORD* descClass = nullptr;
  String* fullName = nullptr;
  DWORD* objKind = nullptr;
  GUID* objectID = nullptr;
  String* resolvedName = nullptr;
  DWORD* flags = nullptr;
  DWORD* dscCount = nullptr;
  ESSymDsc** dsc = nullptr;
};

// Result words of the identifier checks (component 0x04).
inline constexpr DWORD kScRetBrackets = 0xBE040003;
inline constexpr DWORD kScRetScope = 0xBE040005;
inline constexpr DWORD kScRetNotFound = 0xBE04001F;
// Object kinds of an identifier's object: the compiler's, another project object's.
inline constexpr DWORD kScObjKindCompiler = 1;
inline constexpr DWORD kScObjKindOther = 2;
