/*
 * Keeps a symbol description whose three VARIANTs are managed by hand, and exchanges it with the
 * host's record. copyToDsc gives the record its own copies of texts and values, while takeFromDsc
 * empties the description and then takes over what the record holds. Copying or clearing the
 * description's own values reports a failure as an exception, whereas copyToDsc answers with an
 * HRESULT. The extended description adds the bounds and has SySymbHdl encode its operand.
 */
#include "base/st/symacc/table/sy_symbol_descr.h"

#include <cstring>

#include "base/st/symacc/table/sy_symb_hdl.h"
#include "platform/com_error.h"
#include "platform/taskmem.h"

namespace {

void copyOrThrow(VARIANT& to, const VARIANT& from) {
  const HRESULT hr = VariantCopy(&to, &from);
  if (FAILED(hr)) _com_issue_error(hr);
}

void clearOrThrow(VARIANT& value) {
  const HRESULT hr = VariantClear(&value);
  if (FAILED(hr)) _com_issue_error(hr);
}

// Copies a record's text and frees it; a null text reads as empty.
void takeText(String& to, char* from) {
  // The copy must come before the free; CoTaskMemFree accepts null.
  to = from != nullptr ? from : "";
  CoTaskMemFree(from);
}

// The record's VARIANT moves into the (cleared) description's.
void moveValue(VARIANT& to, VARIANT& from) {
  // A bitwise move passes on ownership of any string or array inside. The source must become
  // VT_EMPTY, or both sides would free it, and the target must be empty before, or its content
  // would leak.
  std::memcpy(static_cast<void*>(&to), &from, sizeof(VARIANT));
  from.vt = VT_EMPTY;
}

}  // namespace

CSySymbolDescr::CSySymbolDescr() {
  VariantInit(&m_value1);
  VariantInit(&m_value2);
  VariantInit(&m_value3);
}

CSySymbolDescr::CSySymbolDescr(const CSySymbolDescr& other)
    : m_name(other.m_name),
      m_typeName(other.m_typeName),
      m_comment(other.m_comment),
      m_dscClass(other.m_dscClass),
      m_typeCode(other.m_typeCode),
      m_attributes(other.m_attributes),
      m_field1(other.m_field1),
      m_field2(other.m_field2) {
  // All three are initialised before the first copy, so the handler can clear them whichever copy
  // failed. It has to, because the destructor does not run when a constructor throws.
  VariantInit(&m_value1);
  VariantInit(&m_value2);
  VariantInit(&m_value3);
  std::memcpy(m_ids, other.m_ids, sizeof(m_ids));
  try {
    copyOrThrow(m_value1, other.m_value1);
    copyOrThrow(m_value2, other.m_value2);
    copyOrThrow(m_value3, other.m_value3);
  } catch (...) {
    VariantClear(&m_value3);
    VariantClear(&m_value2);
    VariantClear(&m_value1);
    throw;
  }
}

CSySymbolDescr::~CSySymbolDescr() {
  VariantClear(&m_value3);
  VariantClear(&m_value2);
  VariantClear(&m_value1);
}

void CSySymbolDescr::clear() {
  m_name = "";
  m_typeName = "";
  m_comment = "";
  m_dscClass = kClassNone;
  m_typeCode = kNoElementary;
  m_attributes = 0;
  clearOrThrow(m_value1);
  clearOrThrow(m_value2);
  clearOrThrow(m_value3);
  for (LONG& id : m_ids) id = kNoId;
  m_field1 = kField1Default;
  m_field2 = kField2Default;
}

HRESULT CSySymbolDescr::copyToDsc(ESSymDsc& dsc) const {
  // Each text is tried only if the one before succeeded, so a null comment stands for a failure of
  // any of the three.
  dsc.name = taskMemCopy(m_name);
  dsc.typeName = dsc.name != nullptr ? taskMemCopy(m_typeName) : nullptr;
  dsc.comment = dsc.typeName != nullptr ? taskMemCopy(m_comment) : nullptr;
  if (dsc.comment == nullptr) {
    // The receiver takes a record with texts or none.
    CoTaskMemFree(dsc.typeName);
    CoTaskMemFree(dsc.name);
    dsc.name = dsc.typeName = nullptr;
    return E_OUTOFMEMORY;
  }
  dsc.dscClass = m_dscClass;
  dsc.typeCode = m_typeCode;
  dsc.attributes = m_attributes;
  // VariantCopy first clears its target, so the record's raw fields must be initialised. This also
  // lets the failure branch clear values that were never copied.
  VariantInit(&dsc.value1);
  VariantInit(&dsc.value2);
  VariantInit(&dsc.value3);
  HRESULT hr = VariantCopy(&dsc.value1, &m_value1);
  if (SUCCEEDED(hr)) hr = VariantCopy(&dsc.value2, &m_value2);
  if (SUCCEEDED(hr)) hr = VariantCopy(&dsc.value3, &m_value3);
  if (FAILED(hr)) {
    VariantClear(&dsc.value1);
    VariantClear(&dsc.value2);
    VariantClear(&dsc.value3);
    return hr;
  }
  std::memcpy(dsc.ids, m_ids, sizeof(m_ids));
  dsc.field1 = m_field1;
  dsc.field2 = m_field2;
  return S_OK;
}

void CSySymbolDescr::takeFromDsc(ESSymDsc& dsc) {
  // Must come first, as moveValue overwrites without freeing. If it throws, nothing has been taken
  // from dsc yet.
  clear();
  takeText(m_name, dsc.name);
  takeText(m_typeName, dsc.typeName);
  takeText(m_comment, dsc.comment);
  m_dscClass = dsc.dscClass;
  m_typeCode = dsc.typeCode;
  m_attributes = dsc.attributes;
  moveValue(m_value1, dsc.value1);
  moveValue(m_value2, dsc.value2);
  moveValue(m_value3, dsc.value3);
  std::memcpy(m_ids, dsc.ids, sizeof(m_ids));
  m_field1 = dsc.field1;
  m_field2 = dsc.field2;
}

void CSySymbolDescrExt::clear() {
  CSySymbolDescr::clear();
  m_lowerBound = kNoBound;
  m_upperBound = kNoBound;
  // Assigning an empty entry drops the operand held so far.
  m_operand = OperandEntryAuto();
}

HRESULT CSySymbolDescrExt::copyToDsc(ESSymDscExt& dsc, SyStabCont* container) const {
  const HRESULT hr = CSySymbolDescr::copyToDsc(dsc.dsc);
  if (FAILED(hr)) return hr;
  dsc.lowerBound = m_lowerBound;
  dsc.upperBound = m_upperBound;
  // The temporary handle clones the operand, so the description keeps its own. The result is
  // ignored on purpose: without an operand or a table, makeVariant leaves the field VT_EMPTY and
  // the record still counts as complete.
  SySymbHdl(m_operand, container).makeVariant(dsc.handle);
  return S_OK;
}
