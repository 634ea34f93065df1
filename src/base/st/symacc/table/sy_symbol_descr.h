// CSySymbolDescr: the description of one symbol as the description methods build it (name,
// type text, comment, descriptor class, type code, attribute word, three values, identifiers)
// and its conversion into the host's record ESSymDsc (hostif/symbol.h); CSySymbolDescrExt adds
// the array bounds and the operand whose handle goes into ESSymDscExt.
//
// Threads: a description belongs to the thread that fills it.
#pragma once

#include <climits>

#include "base/st/symacc/conv/sy_taskmem_text.h"
#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/str/string.h"
#include "hostif/symbol.h"
#include "platform/types.h"
#include "platform/variant.h"

class CSySymbolDescr {
 public:
  // Descriptor classes.
  static constexpr LONG kClassValue = 0;
  static constexpr LONG kClassEnum = 1;
  static constexpr LONG kClassStruct = 2;
  static constexpr LONG kClassArray = 3;
  static constexpr LONG kClassProgramUnit = 4;
  static constexpr LONG kClassInstance = 5;
  static constexpr LONG kClassUserType = 6;
  static constexpr LONG kClassNone = 8;
  // The type code of a type that is not elementary.
  static constexpr LONG kNoElementary = 30;
  static constexpr LONG kNoId = -1;
  static constexpr WORD kField1Default = 0xFFFF;
  static constexpr WORD kField2Default = 0x00FF;

  CSySymbolDescr();
  // A failing VariantCopy throws its HRESULT (_com_error).
  CSySymbolDescr(const CSySymbolDescr& other);
  CSySymbolDescr& operator=(const CSySymbolDescr&) = delete;
  virtual ~CSySymbolDescr();

  // Back to the defaults; a failing VariantClear throws its HRESULT.
  virtual void clear();

  // Fills dsc (whose texts and values are not yet owned): CoTaskMem copies of the three texts
  // (E_OUTOFMEMORY at once when one fails, the copies made so far freed), the words, copies of
  // the three values in order (the first failing copy clears all three and is the answer), the
  // identifiers and the 16-bit fields. S_OK.
  HRESULT copyToDsc(ESSymDsc& dsc) const;
  // Takes everything dsc holds: the texts are copied and freed (the pointers keep their
  // values), the values moved (dsc's become VT_EMPTY). A failing VariantClear of the
  // description throws its HRESULT.
  void takeFromDsc(ESSymDsc& dsc);

  String m_name;
  String m_typeName;
  String m_comment;
  LONG m_dscClass = kClassNone;
  LONG m_typeCode = kNoElementary;
  DWORD m_attributes = 0;
  VARIANT m_value1;  // initial value
  VARIANT m_value2;  // minimum
  VARIANT m_value3;  // maximum
  LONG m_ids[4] = {kNoId, kNoId, kNoId, kNoId};  // the first: the unit
  WORD m_field1 = kField1Default;
  WORD m_field2 = kField2Default;
};

class SyStabCont;

class CSySymbolDescrExt : public CSySymbolDescr {
 public:
  static constexpr LONG kNoBound = INT_MAX;

  CSySymbolDescrExt() = default;
  // The operand is copied as OperandEntryAuto copies: an owned one is cloned.
  CSySymbolDescrExt(const CSySymbolDescrExt& other) = default;
  CSySymbolDescrExt& operator=(const CSySymbolDescrExt&) = delete;

  // The base clear, both bounds INT_MAX, an empty owning operand entry.
  void clear() override;
  // The base record (its error returned as it is), the bounds, then the operand's symbol handle
  // (VT_EMPTY when none can be made). S_OK.
  HRESULT copyToDsc(ESSymDscExt& dsc, SyStabCont* container) const;

  LONG m_lowerBound = kNoBound;
  LONG m_upperBound = kNoBound;
  OperandEntryAuto m_operand;
};
