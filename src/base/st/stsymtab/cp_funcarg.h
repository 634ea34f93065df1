// CpfuncArgList: the argument list of a call as the compiler-side symbol table builds it
// (CpSymbTable::createArgList): one parameter operand per input or in/out member of the
// called function or function block, in entry order, each with a word for the caller.
//
// Thread rules: a value object of one thread at a time.
#pragma once

#include <list>

#include "base/st/stsymtab/st_operand.h"
#include "platform/types.h"

struct CpfuncArg {
  // StASMFuncParamOperand or StASMFuncParamRefOperand.
  StASMOperandPtr operand;
  DWORD word = 0;
};

class CpfuncArgList : public std::list<CpfuncArg> {
 public:
  CpfuncArgList() = default;
  CpfuncArgList(const CpfuncArgList&) = delete;
  CpfuncArgList& operator=(const CpfuncArgList&) = delete;
  virtual ~CpfuncArgList() = default;
};
