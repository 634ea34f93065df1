// ImportedTypeEntry: a type that a unit imports, as the host lists it: type name, unit name and
// the operand whose symbol handle stands for the type; its host record is ESImportedType.
//
// Threads: an entry belongs to the thread that fills it.
#pragma once

#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/str/string.h"
#include "hostif/symbol.h"
#include "platform/types.h"

class SyStabCont;

class ImportedTypeEntry {
 public:
  ImportedTypeEntry() = default;
  // An owned operand is cloned.
  ImportedTypeEntry(const ImportedTypeEntry& other) = default;
  ImportedTypeEntry& operator=(const ImportedTypeEntry&) = delete;

  // Empty names, an empty owning operand entry.
  void clear();
  // CoTaskMem copies of both names (E_OUTOFMEMORY, nothing kept, when one fails), then the
  // symbol handle (VT_EMPTY when none can be made). S_OK.
  HRESULT copyToHost(ESImportedType& host, SyStabCont* container) const;

  String m_typeName;
  String m_unitName;
  OperandEntryAuto m_operand;
};
