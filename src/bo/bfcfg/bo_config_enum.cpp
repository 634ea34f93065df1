// The enumeration entries of a configuration variable's type, with their values and the
// comment texts of the type's resources (keyed "<boot-function type>.<enumeration type>.<entry>").
#include <cstring>
#include <list>
#include <memory>

#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/bfcfg/bo_config.h"
#include "platform/taskmem.h"

namespace {

// Lists the entries of an enumeration type as CoTaskMem records of name, value and comment text,
// for a configuration handle or a symbol name. The name path resolves its one name to a handle and
// calls the handle path. The handle path tests the type, builds the prefix of the text keys and
// lets fillEnumEntries collect the records. The record array is handed out complete or not at all,
// and the result word turns to CFG_RET_OK only after that step succeeded.
constexpr DWORD kRetNoEnum = 0xBE0C0021;

struct TaskMemFree {
  void operator()(void* p) const { CoTaskMemFree(p); }
};

// A CoTaskMem copy of text; null when memory runs out.
char* taskMemText(const char* text) {
  // The count includes the terminating zero: "abc" takes 4 bytes and an empty text still gets a
  // block of 1, so a null return means that memory ran out.
  const size_t n = std::strlen(text) + 1;
  auto* out = static_cast<char*>(CoTaskMemAlloc(n));
  if (out != nullptr) std::memcpy(out, text, n);
  return out;
}

// Frees the texts and values of the first count entries and the array.
void freeEntries(CfgEnumEntry* entries, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    // A record whose text copy failed holds a null pointer here, which CoTaskMemFree accepts.
    CoTaskMemFree(entries[i].name);
    CoTaskMemFree(entries[i].comment);
    VariantClear(&entries[i].value);
  }
  CoTaskMemFree(entries);
}

}  // namespace

// Builds the key prefix that describeComment uses whole and fillEnumEntries extends by the entry
// name. A type B inside boot-function type A gives "A.B". On false the key may already hold the
// bare type name, so callers must go by the return value.
bool CBoConfig::enumCommentKey(const CBfSymbTable& symbols, const CfgHdl& hdl, String& key) const {
  const String* typeName = symbols.getEntryName(StSymbEntryID{hdl.typeNameSID});
  if (typeName == nullptr) return false;
  key = *typeName;
  // Texts of a type used inside a boot-function type are keyed by that type's name.
  const CBfBootFktTyp* bfType = m_pBfInstCont->types() != nullptr
                                    ? m_pBfInstCont->types()->bfTypeOf(StSymbEntryID{hdl.instSID})
                                    : nullptr;
  if (bfType == nullptr) return false;
  // For a sub-function of the boot-function type the bare type name, already in key, is the whole
  // prefix.
  if (bfType->isSubFkt(StSymbEntryID{hdl.typeNameSID})) return true;
  key = bfType->getName() + "." + *typeName;
  return true;
}

STDMETHODIMP CBoConfig::getCfgEnumEntryListByHdl(CfgHdl hdl, DWORD* pdwCount, CfgEnumEntry** ppEntries,
                                                 DWORD* pdwRet) {
  const ComFrame<Gate> frame{
      .function = "CBoConfig::getCfgEnumEntryListByHdl", .result = pdwRet, .outputs = {pdwCount, ppEntries}};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    CBfSymbTable* symbols = m_pBfInstCont->symbTable();
    if (symbols == nullptr) return E_FAIL;
    const StTypeID type{hdl.typeID};
    // A constant can have an enumeration type as well, so the entry kind is tested besides the
    // type; both cases get the same answer.
    if (!symbols->isEnumType(type) || symbols->getEntryKind(StSymbEntryID{hdl.varSID}) == ST_KIND_CONST) {
      traceAt(ctx, TRACE_WARNING, __LINE__, "TID(%i) ist no enumtype", static_cast<int>(hdl.typeID));
      *pdwRet = kRetNoEnum;
      return S_OK;
    }
    String key;
    if (!enumCommentKey(*symbols, hdl, key)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "typname not found for SID(%i)", static_cast<int>(hdl.typeNameSID));
      *pdwRet = CFG_RET_INTERNAL;
      return S_OK;
    }
    *pdwRet = CFG_RET_INTERNAL;
    // The result word stays at CFG_RET_INTERNAL while the records are built, so a failing HRESULT
    // leaves this step with it.
    const HRESULT hr = fillEnumEntries(*symbols, type, key, pdwCount, ppEntries);
    if (FAILED(hr)) return hr;
    *pdwRet = CFG_RET_OK;
    doAction(GA_Use);
    return S_OK;
  });
}

// The records of the enumeration's entries in order; E_OUTOFMEMORY hands nothing out.
HRESULT CBoConfig::fillEnumEntries(const CBfSymbTable& symbols, StTypeID type, const String& key, DWORD* pdwCount,
                                   CfgEnumEntry** ppEntries) {
  TraceCtx ctx(__FILE__, "CBoConfig::getCfgEnumEntryListByHdl");
  std::list<String> names;
  symbols.getEnumValueNames(type, names);
  const DWORD count = static_cast<DWORD>(names.size());
  // An enumeration without entries is a success: nothing is allocated and the outputs are not
  // written here.
  if (count == 0) return S_OK;
  auto* entries = static_cast<CfgEnumEntry*>(CoTaskMemAlloc(count * sizeof(CfgEnumEntry)));
  if (entries == nullptr) return E_OUTOFMEMORY;
  DWORD filled = 0;
  for (const String& name : names) {
    CfgEnumEntry& entry = entries[filled];
    entry.name = taskMemText(name.chars());
    // The block comes uninitialised from CoTaskMemAlloc; the value must be a valid VARIANT before
    // freeEntries may clear it.
    VariantInit(&entry.value);
    LONG value = 0;
    symbols.getEnumValueByName(type, name.chars(), value);
    entry.value.vt = VT_I4;
    entry.value.lVal = value;
    String comment;
    const String textKey = key + "." + name;
    // A missing text is only noted. The entry still gets its own copied string, so a null comment
    // below means a failed allocation.
    if (!m_pBfInstCont->getBfText(textKey, comment)) traceAt(ctx, TRACE_NOTE, __LINE__, "no comment for %s", textKey.chars());
    entry.comment = taskMemText(comment.chars());
    // Counted before the test so that the record just begun is freed too: if the third entry's
    // comment copy fails, filled is 3 and records 0 to 2 are released.
    ++filled;
    if (entry.name == nullptr || entry.comment == nullptr) {
      freeEntries(entries, filled);
      return E_OUTOFMEMORY;
    }
  }
  *pdwCount = count;
  *ppEntries = entries;
  return S_OK;
}

STDMETHODIMP CBoConfig::getCfgEnumEntryListByName(const char* name, DWORD* pdwCount, CfgEnumEntry** ppEntries,
                                                  DWORD* pdwRet) {
  const ComFrame<Gate> frame{.function = "CBoConfig::getCfgEnumEntryListByName",
                             .result = pdwRet,
                             .outputs = {pdwCount, ppEntries},
                             .inputs = {name},
                             .gate = {.checkContainer = false},
                             .guardMemory = false};
  return comFrame(this, frame, [&]() -> HRESULT {
    CfgHdl* hdls = nullptr;
    DWORD count = 0;
    HRESULT hr = nestedCall(GA_Use, [&] { return getCfgHdlByName(1, &name, &count, &hdls, pdwRet); });
    std::unique_ptr<CfgHdl, TaskMemFree> owned(hdls);
    // An unknown name still yields one handle, but with CFG_RET_LIST_ITEM in the result word;
    // testing that word keeps the empty handle out of the second call.
    if (FAILED(hr) || *pdwRet != CFG_RET_OK || count == 0) return hr;
    hr = nestedCall(GA_Use, [&] { return getCfgEnumEntryListByHdl(hdls[0], pdwCount, ppEntries, pdwRet); });
    doAction(GA_Use);
    return hr;
  });
}
