// CSySymbolDescr: the description of one symbol as the description methods build it (name,
// type text, comment, descriptor class, type code, attribute word, three values, identifiers)
// and its conversion into the host's record ESSymDsc (hostif/symbol.h).
//
// Threads: a description belongs to the thread that fills it.
#pragma once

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
