// ESVarScopeInfo: the scope of one variable name as it crosses the interface (the
// pointer-sized layout of the 12-byte record). The caller frees each scope name and the array.
#pragma once

#include "platform/types.h"

struct ESVarScopeInfo {
  DWORD scopeClass;
  DWORD scopeFlags;
  LPSTR scopeName;
};
