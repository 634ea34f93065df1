/*
 * Hands a type entry to the host as two CoTaskMem strings and a handle, and resets the entry.
 */
#include "base/st/symacc/engine/sy_imported_type.h"

#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "platform/taskmem.h"

void ImportedTypeEntry::clear() {
  m_typeName = "";
  m_unitName = "";
  m_operand = OperandEntryAuto();
}

HRESULT ImportedTypeEntry::copyToHost(ESImportedType& host, SyStabCont* container) const {
  host.typeName = taskMemCopy(m_typeName);
  // Skipped when the first copy failed, so one null test covers both failures and no string is
  // left allocated.
  host.unitName = host.typeName != nullptr ? taskMemCopy(m_unitName) : nullptr;
  if (host.unitName == nullptr) {
    CoTaskMemFree(host.typeName);
    host.typeName = nullptr;
    VariantInit(&host.handle);
    return E_OUTOFMEMORY;
  }
  SySymbHdl(m_operand, container).makeVariant(host.handle);
  return S_OK;
}
