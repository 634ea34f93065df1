// What the checker's POE, assignment and completion checks share: their result codes, the
// IL-to-ST operator table, the normalised texts they start from, the guards that keep a user's
// text from changing the structure of a generated program, and the writer of generated sources.
//
// Threads: pure functions; the tables are constant.
#pragma once

#include <cstddef>
#include <vector>

#include "base/str/string.h"
#include "platform/types.h"

// Result words of the POE and assignment checks and of the completion (component 0x04).
inline constexpr DWORD kScRetNoPOE = 0xBE040005;
inline constexpr DWORD kScRetWrongType = 0xBE04000A;
inline constexpr DWORD kScRetBadParam = 0xBE04000C;
inline constexpr DWORD kScRetNoTable = 0xBE04000D;
inline constexpr DWORD kScRetCompilerRange = 0xBE040015;
inline constexpr DWORD kScRetCompilerSize = 0xBE04001B;
inline constexpr DWORD kScRetMissingParam = 0xBE04001E;
inline constexpr DWORD kScRetOnlyReturn = 0xBE040023;
inline constexpr DWORD kScRetInvalidArgument = 0xBE04008A;
// The bare code of canAssign for an empty target or value.
inline constexpr DWORD kScInvalidArgument = 0x2C;
// The low word of a compiler's result or a check's code: symbol not found, compile errors.
inline constexpr DWORD kScLowNotFound = 0x1F;
inline constexpr DWORD kScLowCompileErrors = 0x0F;
// The language flag of the editor's calls that selects instruction list.
inline constexpr DWORD kScLanguageIL = 1;
// Generated sources are cut to this many characters.
inline constexpr std::size_t kScMaxSourceLength = 1023;

// One row of the operator table: the IL name, the ST operator, whether it compares.
struct ScOperatorRow {
  const char* il;
  const char* st;
  bool comparison;
};
// The first row whose IL name or ST operator is `name` (lower case); null when none.
const ScOperatorRow* scFindOperatorRow(const String& name);

// The text without white space, in lower case; null gives "".
String scNormalised(const char* text);
// One operand of a generated program: a literal alone, or a variable path (an identifier
// followed by members, unit parts and subscripts). Anything else (statement ends, operators,
// calls, comments) would change the program and is refused.
bool scIsOperandText(const String& text);
// A name of a generated program: a variable path.
bool scIsPathText(const String& text);
// The source a format and its texts give, cut to kScMaxSourceLength characters.
String scSource(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The built-in POEs of the host compiler and their parameters, copied out of the host's task
// memory (which is freed at once).
struct IMC_POEInterface;
struct TraceCtx;
struct ScPOEName {
  String name;
  DWORD kind = 0;
};
struct ScPOEParam {
  String name;
  String typeName;
};
// False (traced "error getPOENames" / "error listPOEParams") when the host call fails.
bool scGetPOENames(TraceCtx& ctx, IMC_POEInterface* poes, std::vector<ScPOEName>& names);
bool scListPOEParams(TraceCtx& ctx, IMC_POEInterface* poes, const String& poe, std::vector<ScPOEParam>& params);
// A parameter type that makes its POE generic: empty, or one of the ANY types.
bool scIsGenericType(const String& typeName);
