// ISyInternalValues: the engine's internal value accesses that the value operations
// (SyValueOperations) are built on: the online write and the two reads that choose between the
// device and the stored values. SymbolAccessImpl implements them (sy_access_online_values.cpp);
// tests put a recording double in its place.
//
// Thread rules: the engine's (one call at a time).
#pragma once

#include <vector>

#include "base/st/symacc/table/sy_operand_entry.h"
#include "platform/types.h"
#include "platform/variant.h"

// The engine's internal accesses of values the value operations are built on.
class ISyInternalValues {
 public:
  // Extended errors of an online write: count and CoTaskMem texts filled by the back-end, and
  // the caller's option.
  struct ExtErrors {
    DWORD* count = nullptr;
    LPSTR** texts = nullptr;
    DWORD option = 0;
  };
  // Writes to the device: the value to the first operand, or with the list flag element i of
  // the VARIANT array to operand i. Qualities (may be null) as the back-end fills them.
  virtual HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option, const VARIANT& value,
                                  bool synchronous, bool listFlag, DWORD& result, VARIANT* qualities,
                                  const ExtErrors& errors, bool highPriority) = 0;
  // Reads from the device or the stored values as the option word and the connection decide.
  virtual HRESULT getinternalActValByName(DWORD count, const char* const* names, DWORD option, VARIANT& values,
                                          bool synchronous, bool listFlag, DWORD& result, VARIANT* qualities) = 0;
  virtual HRESULT getinternalActValByHdl(DWORD count, const VARIANT* handles, DWORD option, VARIANT& values,
                                         bool synchronous, bool listFlag, DWORD& result, VARIANT* qualities) = 0;

 protected:
  ~ISyInternalValues() = default;
};
