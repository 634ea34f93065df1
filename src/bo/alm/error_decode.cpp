#include "bo/alm/error_decode.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "co/settings/cached_settings.h"
#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "platform/bstr.h"
#include "platform/module.h"
#include "platform/safearray.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kIdMapFlags = 0x100000;
constexpr DWORD kTableLoadFlags = 0xC;
constexpr DWORD kComponentBits = 0xBE150000;

DWORD widen(DWORD code) { return code != 0 && code < 0x10000 ? code | kComponentBits : code; }

BSTR toBstr(const WString& text) { return SysAllocStringLen(text.chars(), static_cast<UINT>(text.length())); }

// The handler's kind of the host's kind.
int handlerKind(DWORD kind) {
  switch (kind) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
  }
}

// One parameter element into its cell; false for a type that is none of the eight.
bool toCell(const VARIANT& v, ULONGLONG& cell) {
  switch (v.vt) {
    case VT_I1: cell = static_cast<DWORD>(static_cast<LONG>(v.cVal)); return true;
    case VT_I2: cell = static_cast<DWORD>(static_cast<LONG>(v.iVal)); return true;
    case VT_I4: cell = static_cast<DWORD>(v.lVal); return true;
    case VT_UI1: cell = v.bVal; return true;
    case VT_UI2: cell = v.uiVal; return true;
    case VT_UI4: cell = v.ulVal; return true;
    case VT_R4: {
      DWORD bits = 0;
      std::memcpy(&bits, &v.fltVal, sizeof bits);
      cell = bits;
      return true;
    }
    case VT_R8: std::memcpy(&cell, &v.dblVal, sizeof cell); return true;
    default: return false;
  }
}

}  // namespace

// ---- CBoAlmMsg ----

CBoAlmMsg::CBoAlmMsg(DWORD number, DWORD msgId, const ULONGLONG (&params)[5]) {
  m_data.number = number;
  m_data.extra = msgId;
  std::memcpy(m_data.params, params, sizeof m_data.params);
}

CBoAlmMsg::CBoAlmMsg(DWORD number, DWORD msgId, const VARIANT& params) {
  m_data.number = number;
  m_data.extra = msgId;
  if ((params.vt & VT_ARRAY) == 0) return;
  if (!readParams(params)) m_data = CmRtMsgData{kInvalid, kInvalid, {}};
}

bool CBoAlmMsg::readParams(const VARIANT& params) {
  SAFEARRAY* array = (params.vt & VT_BYREF) != 0 ? (params.pparray != nullptr ? *params.pparray : nullptr) : params.parray;
  LONG lower = 0;
  LONG upper = 0;
  VARTYPE elementType = VT_EMPTY;
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
      FAILED(SafeArrayGetVartype(array, &elementType)) || elementType != VT_VARIANT)
    return false;
  // Only five cells exist: further elements are not read.
  for (LONG index = lower; index <= upper && index - lower < 5; ++index) {
    VARIANT element;
    VariantInit(&element);
    if (FAILED(SafeArrayGetElement(array, &index, &element))) return false;
    const bool converted = toCell(element, m_data.params[index - lower]);
    VariantClear(&element);
    if (!converted) return false;
  }
  return true;
}

// ---- lookups ----

DWORD CBoErrorDecode::msgNumber(DWORD msgId, DWORD& number) const {
  if (!m_pMsgCont->usesIdMap()) {
    number = msgId;
    return 0;
  }
  const auto found = m_pMsgCont->find(msgId);
  if (found == m_pMsgCont->end()) return kDecodeNotFound;
  number = static_cast<DWORD>(found->second);
  return 0;
}

DWORD CBoErrorDecode::lookupText(CmMsgTable* table, DWORD msgId, WString& text, int& msgClass) const {
  text = WString();
  msgClass = 0;
  if (table == nullptr) return kDecodeNoTable;
  DWORD number = 0;
  if (const DWORD rc = msgNumber(msgId, number); rc != 0) return rc;
  int group = 0;
  DWORD helpId = 0;
  WString helpFile;
  text = table->findMsg(number, msgClass, group, helpId, helpFile);
  if (!text.empty()) return 0;
  msgClass = 0;
  return kDecodeNotFound;
}

DWORD CBoErrorDecode::formatText(DWORD msgId, DWORD kind, const VARIANT& params, WString& text) const {
  text = WString();
  CmMessageHandler* handler = m_pMsgCont->getMsgHandler();
  if (handler == nullptr) return kDecodeNoTable;
  DWORD number = 0;
  if (const DWORD rc = msgNumber(msgId, number); rc != 0) return rc;
  CBoAlmMsg msg(number, msgId, params);
  return handler->formatRtMsg(text, handlerKind(kind), &msg) ? 0 : kDecodeNotFound;
}

DWORD CBoErrorDecode::createMsgTab(const WCHAR* language, std::unique_ptr<CmResourceTable>& table) {
  table.reset();
  if (language == nullptr || language[0] == 0) return kDecodeNoTable;
  const WCHAR letter = language[0];
  // The letter becomes part of a file name: anything but a letter or digit (a separator, a dot)
  // would name another file than the language's library.
  if (letter > 0x7F || std::isalnum(static_cast<unsigned char>(letter)) == 0) return kDecodeNoTable;
  if (m_failedLangs.count(letter) != 0) return kDecodeLibraryFailed;
  String name = m_pMsgCont->getMsgLibName();
  makeConfigDirPath(name, true);
  std::string path(name.chars());
  const size_t dll = path.find(".dll");
  if (dll == std::string::npos || dll == 0) return kDecodeNoTable;
  path[dll - 1] = static_cast<char>(letter);
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    TraceCtx ctx(__FILE__, "CBoErrorMsgCont::createMsgTab");
    traceAt(ctx, TRACE_ERROR, __LINE__, "LoadLibrary failed for %s", path.c_str());
    m_failedLangs.insert(letter);
    return kDecodeLibraryFailed;
  }
  FreeLibrary(module);
  table = std::make_unique<CmResourceTable>(path.c_str(), nullptr, 0);
  return 0;
}

bool CBoErrorDecode::ensureLoaded(TraceCtx& ctx, bool needTable, DWORD* pdwRet) {
  LONG rc = 0;
  if (!m_pMsgCont->isErrMsgLoaded()) rc = m_pMsgCont->loadData(kIdMapFlags, 0);
  if (rc == 0 && needTable && m_pMsgCont->getMsgTab() == nullptr) rc = m_pMsgCont->loadData(kTableLoadFlags, 0);
  if (rc == 0) return true;
  traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pMsgCont->loadData");
  *pdwRet = widen(static_cast<DWORD>(rc));
  return false;
}

// ---- IMC_RTErrorDecode ----

STDMETHODIMP CBoErrorDecode::getErrorText(DWORD dwMsgID, DWORD dwKind, VARIANT vParams, BSTR* pbstrText,
                                          DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoErrorDecode::getErrorText", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    WString text;
    *pdwRet = widen(formatText(dwMsgID, dwKind, vParams, text));
    *pbstrText = toBstr(text);
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getMsgIDList(DWORD* pdwCount, DWORD** ppIDs, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoErrorDecode::getMsgIDList",
                         .result = pdwRet,
                         .outputs = {pdwCount, ppIDs},
                         .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    *pdwRet = 0;
    // The table offers no list of its own ids: without the id map the list is empty.
    std::vector<DWORD> ids;
    if (m_pMsgCont->getMsgTab() != nullptr && m_pMsgCont->usesIdMap())
      for (const auto& entry : *m_pMsgCont) ids.push_back(entry.first);
    *pdwCount = static_cast<DWORD>(ids.size());
    *ppIDs = static_cast<DWORD*>(CoTaskMemAlloc(ids.size() * sizeof(DWORD)));
    if (*ppIDs == nullptr && !ids.empty()) return E_OUTOFMEMORY;
    if (!ids.empty()) std::memcpy(*ppIDs, ids.data(), ids.size() * sizeof(DWORD));
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getRawText(DWORD dwMsgID, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoErrorDecode::getRawText", .result = pdwRet, .outputs = {pbstrText}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    WString text;
    int msgClass = 0;
    *pdwRet = widen(lookupText(m_pMsgCont->getMsgTab(), dwMsgID, text, msgClass));
    *pbstrText = toBstr(text);
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getRawTextByLangExt(DWORD dwMsgID, BSTR bstrLang, BSTR* pbstrText, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoErrorDecode::getRawTextByLangExt",
                         .result = pdwRet,
                         .outputs = {pbstrText},
                         .inputs = {bstrLang},
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, false, pdwRet)) return S_OK;
    std::unique_ptr<CmResourceTable> table;
    DWORD rc = createMsgTab(bstrLang, table);
    WString text;
    int msgClass = 0;
    if (rc == 0) rc = lookupText(table.get(), dwMsgID, text, msgClass);
    *pdwRet = widen(rc);
    *pbstrText = toBstr(text);
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getRawTextByLangExt(DWORD dwCount, const DWORD* pIDs, BSTR bstrLang, BSTR** ppTexts,
                                                 DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBoErrorDecode::getRawTextByLangExt",
                         .result = pdwRet,
                         .outputs = {ppTexts},
                         .inputs = {pIDs, bstrLang},
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, false, pdwRet)) return S_OK;
    std::vector<WString> texts(dwCount);
    std::unique_ptr<CmResourceTable> table;
    DWORD rc = createMsgTab(bstrLang, table);
    for (DWORD i = 0; table != nullptr && i < dwCount; ++i) {
      int msgClass = 0;
      if (lookupText(table.get(), pIDs[i], texts[i], msgClass) != 0) rc = kDecodeTextMissing;
    }
    *pdwRet = widen(rc);
    if (rc != 0 && rc != kDecodeTextMissing) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling getRawTextByLangExt");
      return S_OK;
    }
    auto* array = static_cast<BSTR*>(CoTaskMemAlloc(dwCount * sizeof(BSTR)));
    if (array == nullptr && dwCount != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "out of memory");
      return E_OUTOFMEMORY;
    }
    for (DWORD i = 0; i < dwCount; ++i) array[i] = toBstr(texts[i]);
    *ppTexts = array;
    return S_OK;
  });
}

STDMETHODIMP CBoErrorDecode::getMsgClass(DWORD dwMsgID, DWORD* pdwClass, DWORD* pdwRet) {
  const ComFrame<> frame{
      .function = "CBoErrorDecode::getMsgClass", .result = pdwRet, .outputs = {pdwClass}, .zero = ComZero::None};
  return comFrame(this, frame, [&](TraceCtx& ctx) -> HRESULT {
    if (m_pMsgCont == nullptr) return E_FAIL;
    if (!ensureLoaded(ctx, true, pdwRet)) return S_OK;
    WString text;
    int msgClass = 0;
    *pdwRet = widen(lookupText(m_pMsgCont->getMsgTab(), dwMsgID, text, msgClass));
    *pdwClass = msgClass >= 1 && msgClass <= 3 ? static_cast<DWORD>(msgClass) : 0;
    return S_OK;
  });
}
