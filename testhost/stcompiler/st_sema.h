// The checking half of the simulated host compiler: resolves the names of a parsed unit
// (st_source.h) against its own declarations, the compiled program it is checked against, the
// project's packages and the device's technology objects ("oven.setpoint": a member of the
// object's type interface), types every operand, operation, assignment and call with the
// project's type rules (isAssignableCode, getCommonStdType, adaptLiteralType and the literal
// parser of the elementary constant), and collects the compiler's messages: errors 6001 (name
// not found), 6002 (no POE of that name), 6005 (type mismatch), 6006 (literal out of the
// type's range), 6008 (no such parameter), 6010 (parameter of the other direction), 6011
// (missing parameter), 15001 (syntax), 15002 (form not supported); type reports 40000 (stored
// value: text, type), 40001 (assignment or argument: target, type, source, type), 40002
// (operation: first, type, second, type, result type), 40003 (call: POE, return type).
// Parameters are joined by ",", type names upper case.
//
// Threads: pure functions of their input; the tables are only read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "st_source.h"

class StSymbTable;

namespace testhost::stc {

inline constexpr DWORD kMsgNotFound = 6001;
inline constexpr DWORD kMsgNoPOE = 6002;
inline constexpr DWORD kMsgTypeMismatch = 6005;
inline constexpr DWORD kMsgLiteralRange = 6006;
inline constexpr DWORD kMsgNoSuchParam = 6008;
inline constexpr DWORD kMsgParamDirection = 6010;
inline constexpr DWORD kMsgMissingParam = 6011;
inline constexpr DWORD kMsgSyntax = 15001;
inline constexpr DWORD kMsgNotSupported = 15002;
inline constexpr DWORD kMsgValueType = 40000;
inline constexpr DWORD kMsgAssignTypes = 40001;
inline constexpr DWORD kMsgOperationTypes = 40002;
inline constexpr DWORD kMsgCallType = 40003;

struct Message {
  DWORD number = 0;
  std::string params;
  bool isError() const { return number < kMsgValueType; }
};

// The technology objects of the device a unit is compiled for, each known by its type's
// compiled interface: a table holding the technology-object type entry, whose members are the
// object's variables.
class ObjectTypes {
 public:
  // The interface of the type of the device's object of that name (lower case); null: none.
  virtual const StSymbTable* objectType(const std::string& name) = 0;

 protected:
  ~ObjectTypes() = default;
};

// What names resolve against besides the unit's own declarations, in this order: the compiled
// program (its unit of the checked unit's name, then its globals; may be null), the packages by
// name, the device's technology objects (asked only for a name none of the others declares;
// may be null).
struct NameScope {
  const StSymbTable* program = nullptr;
  std::vector<std::pair<std::string, const StSymbTable*>> packages;
  ObjectTypes* objects = nullptr;
};

struct CheckOutcome {
  std::vector<Message> messages;
  std::vector<std::string> usedPackages;  // in order of first use
  bool hasErrors() const;
};

CheckOutcome checkUnit(const Unit& unit, const NameScope& scope);

// The text a compiler shows for a message (number and parameters) where a display takes no
// message records.
std::string messageText(const Message& message);

}  // namespace testhost::stc
