// SyPathParser: one resolution of a variable path (motor.setpoint, recipe[3].value,
// _task[ipotask].state, %IX1.0, TSI#x, mode#auto) into an operand over the tables of a
// container. SymbolAccessImpl::findMcSymbol makes one per call. The path is scanned by the
// engine's scanner and read by a state machine over its tokens; the tables do the lookups.
//
// The first code set wins; only the syntax errors of the later states overwrite an earlier
// "not found", so a path whose first name is unknown still reports its bad syntax. After a
// "not found" the parse goes on without lookups for that reason.
//
// Thread rules: lives on the caller's stack for one call; the scanner is the engine's.
#pragma once

#include "base/st/symacc/engine/sy_access_owner.h"
#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/str/string.h"
#include "platform/types.h"

class SyPathParser {
 public:
  struct Request {
    const char* name = nullptr;
    DWORD flags = 0;
    StRangeID vr;
    StRangeID nr;
    bool quiet = false;
    LONG lookupMode = 0;
    LONG stabNo = -1;
    bool firstElement = false;
  };

  SyPathParser(SyVarScannerFlexLexer& scanner, ISymbolAccessOwner& owner, const Request& request);
  SyPathParser(const SyPathParser&) = delete;
  SyPathParser& operator=(const SyPathParser&) = delete;

  // The result code; result is written only on success.
  DWORD run(OperandEntryAuto& result);
  // Whether the result rests on more than the tables (a task's runtime identifier from the
  // owner), so that it must not be kept for a later request.
  bool askedOwner() const { return m_askedOwner; }
  // After a successful run: the operand as parsed, of which the result holds a clone.
  StASMOperandPtr takeParsedOperand() { return std::move(m_parsed); }

 private:
  enum State : int {
    S_START = 0,
    S_ERROR = 1,
    S_AFTER_TSI = 2,
    S_CHECK = 3,
    S_AFTER_OPERAND = 4,
    S_MEMBER = 5,
    S_TASK_NAME = 6,
    S_TASK_CLOSE = 7,
    S_INDEX = 8,
    S_INDEX_CLOSE = 9,
    S_DONE = 10,
    S_ENUM_VALUE = 11,
  };

  void next() { m_token = m_scanner.yylex(); }
  const String& tokenText() const { return m_scanner.YYText(); }
  // Sets the code when none is set yet.
  void fail(DWORD code);
  // A syntax error: overwrites a "not found", else only when no code is set.
  void syntaxError(const char* format);
  bool lookupsSuspended() const;
  bool memberFlag() const;
  SyStSymbTable* table();

  void step();
  void stateStart();
  void startDirectOrTSI();
  void searchTables();
  // One table of the search; true when it yielded an operand (or ended the search).
  bool searchTable(LONG index, bool& ended);
  bool dropTaskPrefix(bool& restarted);
  void stateAfterTSI();
  void stateCheck();
  void stateAfterOperand();
  void stateMember();
  bool deriveMember(SyStSymbTable& stab);
  void memberFallback(SyStSymbTable& stab);
  void stateIndex();
  LONG readIndex(SyStSymbTable& stab, bool& ok);
  void stateIndexClose();
  void stateTaskName();
  void stateTaskClose();
  void stateEnumValue();
  void stateError();
  void finish(OperandEntryAuto& result);

  SyVarScannerFlexLexer& m_scanner;
  ISymbolAccessOwner& m_owner;
  Request m_request;
  bool m_global = false;
  LONG m_firstStab = 0;
  LONG m_endStab = 0;
  int m_state = S_START;
  int m_token = 0;
  DWORD m_result = 0;
  StASMOperandPtr m_operand;
  LONG m_stabIndex = 0;
  StRangeID m_vr;
  StRangeID m_nr;
  bool m_askedOwner = false;
  StASMOperandPtr m_parsed;
};
