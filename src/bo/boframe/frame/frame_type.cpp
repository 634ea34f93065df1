/*
 * Answers the host's calls on a type object by testing its state, delegating to the owned type
 * data part and turning the answer into an HRESULT and, where the method has one, a framework
 * result. FinalConstruct initialises the data part and FinalRelease destroys it, after which the
 * host methods take their null branch. Configuration queries go through ensureCfgLoaded and, where
 * they return descriptions, build CoTaskMem records with fillDsc. Instance creation joins a data
 * part from createInstance with a COM object from internalCreateInstance. The system-variable
 * table reaches the symbol container through reloadSymbolData, and the upload answer is cached in
 * the object.
 */
#include "bo/boframe/frame/frame_type.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "hostif/project_services.h"
#include "hostif/protection.h"
#include "platform/bstr.h"
#include "platform/combstr.h"
#include "platform/taskmem.h"

namespace {

// Bits 0, 2 and 3, so one loadData call in ensureCfgLoaded asks for three data flags together.
constexpr DWORD kCfgTablesLoadMask = 0xD;
constexpr const char kUploadAttribute[] = "BI_UPLOAD_SUPPORTED";
// The type record that getTypeSignature hands out.
constexpr std::size_t kTypeSignatureBytes = 16;

}  // namespace

// Takes ownership of the data part but does not initialise it; that waits for FinalConstruct. The
// id set here is the key of the attribute query in supportsUpload, and the name is the prefix of
// traceType.
CBOFrameType::CBOFrameType(std::unique_ptr<CBOFrameBaseType> typeData, const String& typeName, const GUID& typeId)
    : m_pBOFrameBaseType(std::move(typeData)) {
  setTypeID(typeId);
  setTypeName(typeName);
  // Registers the standard index with no table yet; reloadSymbolData inserts the real one under
  // the same index.
  insertStab(kStandardStab, nullptr, true);
}

CBOFrameType::~CBOFrameType() = default;

// The line comes in as a parameter because __LINE__ has to expand at the caller, while __FILE__
// expands here, so a derived class is traced under this file's path with its own line.
void CBOFrameType::traceType(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Type", typeName().chars(), format, args);
  va_end(args);
}

// The data part is initialised even when the base has failed, but the base's result wins: any hr
// other than S_OK is returned unchanged. With a good base, a null data part counts as BOF_NO_TYPE
// and ends in E_FAIL like a failed init.
HRESULT CBOFrameType::FinalConstruct() {
  const HRESULT hr = CSharedBaseObjectType::FinalConstruct();
  const LONG init = m_pBOFrameBaseType ? m_pBOFrameBaseType->init(this) : BOF_NO_TYPE;
  if (hr != S_OK) return hr;
  return init == BOF_OK ? S_OK : E_FAIL;
}

// The order matters: the base is released while the data part still exists, then the part frees
// its tables, terminates and is destroyed. Resetting the pointer makes later null tests fail
// cleanly instead of reaching a destroyed part.
void CBOFrameType::FinalRelease() {
  CSharedBaseObjectType::FinalRelease();
  if (!m_pBOFrameBaseType) return;
  m_pBOFrameBaseType->freeData(kTypeDataAll, 0);
  m_pBOFrameBaseType->terminate();
  m_pBOFrameBaseType.reset();
}

// This and the next three operations are refusing defaults: they trace and answer 9 without
// touching any state. They are virtual, so a type class can replace them.
LONG CBOFrameType::loadSequelAccessExtraData(DWORD) {
  traceType(TRACE_ERROR, __LINE__, "CBOFrameType::loadSequelAccessExtraData", "not supported");
  return kNotSupported;
}
LONG CBOFrameType::cleanSequelAccessExtraData() {
  traceType(TRACE_ERROR, __LINE__, "CBOFrameType::cleanSequelAccessExtraData", "not supported");
  return kNotSupported;
}
LONG CBOFrameType::addSequelAccessUnit(DWORD, DWORD, DWORD, DWORD) {
  traceType(TRACE_ERROR, __LINE__, "CBOFrameType::addSequelAccessUnit", "not supported");
  return kNotSupported;
}
LONG CBOFrameType::saveSequalAccessExtraData() {
  traceType(TRACE_ERROR, __LINE__, "CBOFrameType::saveSequalAccessExtraData", "not supported");
  return kNotSupported;
}

// ---- symbol tables ----

bool CBOFrameType::reloadSymbolData(LONG index) {
  // Only the standard table can be reloaded here; another index is refused without a trace from
  // this method, though callReloadSymbolData traces it.
  if (index != kStandardStab) return false;
  if (m_pBOFrameBaseType && m_pBOFrameBaseType->loadData(kTypeDataSysVarTab, 0) == BOF_OK) {
    insertStab(kStandardStab, m_pBOFrameBaseType->getSysVarTab(), true);
    return true;
  }
  String name;
  // Reached both without a data part and after a failed load, with one message for the two cases.
  // The name stays empty when there is no part to ask.
  if (m_pBOFrameBaseType) m_pBOFrameBaseType->getTypeName(name);
  TraceCtx ctx(__FILE__, "CBOFrameType::reloadSymbolData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "Obj(%s): m_pBOFrameBaseType is invalid", name.chars());
  return false;
}

// The container check runs only after a successful reload, and 0 from checkStabs means it passed.
// The trace carries the container's class name, so search for that name rather than this class
// when following a log.
bool CBOFrameType::callReloadSymbolData(LONG index) {
  if (reloadSymbolData(index) && checkStabs(index) == 0) return true;
  TraceCtx ctx(__FILE__, "SyStabCont::callReloadSymbolData");
  traceAt(ctx, TRACE_ERROR, __LINE__, "error reloading stab with index %ld", static_cast<long>(index));
  return false;
}

// ---- project ----

CComPtr<IUnknown> CBOFrameType::getProjectHdl() {
  CComPtr<IUnknown> handle;
  // Without a holder the handle stays null, which supportsUpload treats as a failure.
  if (IMC_ProjectHdlHolder* holder = prjHdlHolder()) holder->getProjectHdl(&handle);
  return handle;
}

// Only a definite answer is cached. A missing project handle or a failed query returns false but
// leaves the cache at -1, so the next call asks again.
bool CBOFrameType::supportsUpload() {
  if (m_uploadSupported == 0 || m_uploadSupported == 1) return m_uploadSupported == 1;
  constexpr const char* fn = "CBOFrameType::supportsUpload";
  CComPtr<IMC_InstallationDetails> details;
  CComPtr<IUnknown> handle = getProjectHdl();
  if (!handle || FAILED(handle->QueryInterface(uuidof<IMC_InstallationDetails>(), reinterpret_cast<void**>(&details)))) {
    traceType(TRACE_ERROR, __LINE__, fn, "getProjectHdl failed");
    return false;
  }
  CComBSTR name(kUploadAttribute);
  CComBSTR value;
  DWORD result = 0;
  const HRESULT hr = details->getAttributeByTypeID(typeID(), name, &value, &result);
  // An attribute the project does not know is a valid "no", not an error. Only the low word is
  // compared, so a code with extra bits in its upper half still matches.
  if (FAILED(hr) || (result != 0 && (result & 0xFFFF) != kNoSuchAttribute)) {
    traceType(TRACE_ERROR, __LINE__, fn, "getAttributeByTypeID failed");
    return false;
  }
  // The unknown-attribute case also gets here, hence the test for 0. The null test must come
  // before the view, which reads through the pointer. The match is exact: "yes" in lower case
  // counts as no and is cached as 0.
  const bool yes = result == 0 && value.m_str != nullptr && std::u16string_view(value.m_str) == u"YES";
  m_uploadSupported = yes ? 1 : 0;
  return yes;
}

// ---- IMC_Instantiate ----

STDMETHODIMP CBOFrameType::createObject(GUID objID, DWORD dwProtect, IMC_Context* pContext, IMC_Ident** ppIdent,
                                        DWORD* pdwRet) {
  // Failures are reported in two ways: a missing type data part is E_FAIL, while the later ones
  // return S_OK with a code in pdwRet. A caller has to test both.
  const ComFrame<> frame{
      .function = "BoImplementationBase::createObject", .result = pdwRet, .outputs = {ppIdent}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    constexpr const char* fn = "BoImplementationBase::createObject";
    if (!m_pBOFrameBaseType) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    if (dwProtect != ESProtectProject && dwProtect != ESProtectObject) {
      traceType(TRACE_ERROR, __LINE__, fn, "protection error");
      *pdwRet = kRetTypeProtection;
      return S_OK;
    }
    // The data part is made before the COM object and held by the unique_ptr, so each early return
    // below destroys it.
    std::unique_ptr<CBOFrameBaseInst> data = m_pBOFrameBaseType->createInstance();
    // A non-null part is not enough: the type and the new part each record a status, and either
    // one can report the failure.
    if (!data || m_pBOFrameBaseType->getStatus() != BOF_OK || data->getStatus() != BOF_OK) {
      traceType(TRACE_ERROR, __LINE__, fn, "createBOFrameBaseInst failed");
      *pdwRet = kRetCreateFailed;
      return S_OK;
    }
    CComPtr<IUnknown> object;
    IBOFrameInstInit* init = nullptr;
    internalCreateInstance(object, init);
    if (!object || init == nullptr) {
      traceType(TRACE_ERROR, __LINE__, fn, "internalCreateInstance failed");
      *pdwRet = kRetCreateFailed;
      return S_OK;
    }
    // The caller's interface is fetched while the creating reference is still held. Dropping that
    // reference first could destroy the object and leave init dangling, since init is valid only
    // while the object lives.
    if (FAILED(object->QueryInterface(uuidof<IMC_Ident>(), reinterpret_cast<void**>(ppIdent)))) {
      traceType(TRACE_ERROR, __LINE__, fn, "QueryInterface failed");
      *ppIdent = nullptr;
      *pdwRet = kRetCreateFailed;
      return S_OK;
    }
    object.Release();  // the out object holds the instance from here
    // Ownership of the data part passes to the call whether it succeeds or not. On failure the
    // reference in ppIdent is given back, and init must not be used after that.
    if (!init->initInstance(this, objID, std::move(data), pContext)) {
      traceType(TRACE_ERROR, __LINE__, fn, "initInstance failed");
      (*ppIdent)->Release();
      *ppIdent = nullptr;
      *pdwRet = kRetCreateFailed;
    }
    return S_OK;
  });
}

// ---- IMC_ConfigurationType ----

bool CBOFrameType::ensureCfgLoaded(const char* function) {
  // Success guarantees a non-null data part, which the configuration methods rely on when they
  // dereference it without another test. A failed load is not remembered, so the next query tries
  // again.
  if (m_pBOFrameBaseType && m_pBOFrameBaseType->isCfgTablesLoaded()) return true;
  if (m_pBOFrameBaseType && m_pBOFrameBaseType->loadData(kCfgTablesLoadMask, 0) == BOF_OK) return true;
  traceType(TRACE_ERROR, __LINE__, function, "m_pBOFrameBaseType is invalid");
  return false;
}

bool CBOFrameType::fillDsc(ConfigurationDsc& dsc, DWORD id, const String& text) {
  dsc.id = id;
  // One byte more for the terminator: "ABC" takes 4 bytes, and an empty text still gets 1, so a
  // successful record never has a null text.
  const size_t size = static_cast<size_t>(text.length()) + 1;
  dsc.text = static_cast<char*>(CoTaskMemAlloc(size));
  if (dsc.text == nullptr) return false;
  std::memcpy(dsc.text, text.chars(), size);
  return true;
}

// The body can stay in this source file because its callers are here too; each passes its own
// lambda type and so gets its own instantiation.
template <class Describe>
HRESULT CBOFrameType::describeList(const std::list<ULONG>& ids, DWORD* pdwCount, ConfigurationDsc** ppDsc,
                                   DWORD* pdwRet, const char* function, const char* failText, Describe describe) {
  *pdwCount = static_cast<DWORD>(ids.size());
  // An empty list may yield a null block from a zero-byte request, so null counts as out of memory
  // only when there are ids.
  auto* records = static_cast<ConfigurationDsc*>(CoTaskMemAlloc(ids.size() * sizeof(ConfigurationDsc)));
  if (records == nullptr && !ids.empty()) return E_OUTOFMEMORY;
  *ppDsc = records;
  size_t i = 0;
  for (ULONG id : ids) {
    String text;
    const LONG code = describe(id, text);
    // A failed description does not shorten the list: the record keeps its id with an empty text,
    // so count and order still match ids.
    if (code != 0) {
      traceType(TRACE_ERROR, __LINE__, function, "%s", failText);
      // The first failure is kept. With codes 0, 5, 7 for three ids the caller sees 5, and all
      // three records are filled.
      if (*pdwRet == 0) *pdwRet = static_cast<DWORD>(code);
      text = String();
    }
    records[i].text = nullptr;
    if (!fillDsc(records[i], id, text)) return E_OUTOFMEMORY;
    ++i;
  }
  return S_OK;
}

STDMETHODIMP CBOFrameType::getCfgDefaultConfiguration(ConfigurationDsc* pDsc, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getCfgDefaultConfiguration";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pDsc}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    // The default is looked up by number and then described like a configuration the caller names,
    // so both share describeOne's handling of a missing text.
    return describeOne(m_pBOFrameBaseType->getDefaultConfiguration(), *pDsc, *pdwRet, fn);
  });
}

// Needs the tables loaded and the data part present, which callers secure through ensureCfgLoaded.
// An unknown configuration still returns S_OK, with the code in ret; only a failed text copy gives
// a failing HRESULT.
HRESULT CBOFrameType::describeOne(DWORD cfg, ConfigurationDsc& dsc, DWORD& ret, const char* function) {
  String text;
  const LONG code = m_pBOFrameBaseType->getConfigurationDsc(cfg, text);
  if (code != 0) {
    traceType(TRACE_WARNING, __LINE__, function, "Configuration 0x%08X not found", cfg);
    ret = static_cast<DWORD>(code);
    text = String();
  }
  return fillDsc(dsc, cfg, text) ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBOFrameType::getCfgConfigurationDsc(DWORD dwCfg, ConfigurationDsc* pDsc, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getCfgConfigurationDsc";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pDsc}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    return describeOne(dwCfg, *pDsc, *pdwRet, fn);
  });
}

STDMETHODIMP CBOFrameType::getCfgConfigurations(DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getCfgConfigurations";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwCount, ppDsc}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    // The lambda borrows this reference, which is enough because describeList calls it only before
    // returning.
    CBOFrameBaseType& type = *m_pBOFrameBaseType;
    return describeList(type.getConfigurationEntrys(), pdwCount, ppDsc, pdwRet, fn, "getConfigurationDsc failed",
                        [&type](ULONG id, String& text) { return type.getConfigurationDsc(id, text); });
  });
}

STDMETHODIMP CBOFrameType::getCfgConfigurationGroups(DWORD* pdwCount, ConfigurationDsc** ppDsc, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getCfgConfigurationGroups";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwCount, ppDsc}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    CBOFrameBaseType& type = *m_pBOFrameBaseType;
    return describeList(type.getConfigurationGroups(), pdwCount, ppDsc, pdwRet, fn, "getConfigurationGroupDsc failed",
                        [&type](ULONG id, String& text) { return type.getConfigurationGroupDsc(id, text); });
  });
}

STDMETHODIMP CBOFrameType::getCfgGroupConfigurationsDsc(DWORD dwGroup, DWORD* pdwCount, ConfigurationDsc** ppDsc,
                                                        DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getCfgGroupConfigurationsDsc";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwCount, ppDsc}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    CBOFrameBaseType& type = *m_pBOFrameBaseType;
    // The lambda carries the group along, since describeList hands over only the entry id. The
    // failure text equals that of the group listing, so the function name tells the two apart in a
    // trace.
    return describeList(
        type.getConfigurationGroupEntrys(dwGroup), pdwCount, ppDsc, pdwRet, fn, "getConfigurationGroupDsc failed",
        [&type, dwGroup](ULONG id, String& text) { return type.getConfigurationGroupEntryDsc(dwGroup, id, text); });
  });
}

// The hook's answer goes to pdwResult as data; it is not treated as a framework result, so pdwRet
// does not reflect it.
STDMETHODIMP CBOFrameType::checkCfgPrecondition(DWORD dwCfg, DWORD* pdwResult, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::checkCfgPrecondition";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwResult}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    *pdwResult = static_cast<DWORD>(m_pBOFrameBaseType->getCfgPreconditionHook(dwCfg));
    return S_OK;
  });
}

// Works like checkCfgPrecondition, with the exclusion hook's answer returned as data.
STDMETHODIMP CBOFrameType::checkCfgExclusion(DWORD dwCfg, DWORD* pdwResult, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::checkCfgExclusion";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwResult}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    *pdwResult = static_cast<DWORD>(m_pBOFrameBaseType->getCfgExclusionHook(dwCfg));
    return S_OK;
  });
}

// Takes no configuration number: the hook answers for the type as a whole, yet the tables must
// still be loaded first.
STDMETHODIMP CBOFrameType::getCfgConstConfiguration(DWORD* pdwResult, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getCfgConstConfiguration";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwResult}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!ensureCfgLoaded(fn)) {
      *pdwRet = kRetTypeInternal;
      return E_FAIL;
    }
    *pdwResult = static_cast<DWORD>(m_pBOFrameBaseType->getCfgConstHook());
    return S_OK;
  });
}

// ---- runtime identity ----

STDMETHODIMP CBOFrameType::getRuntimeID(QVX_VersionStamp* pId) {
  constexpr const char* fn = "CBOFrameType::getRuntimeID";
  // There is no framework result parameter, so the frame is told not to require one and E_FAIL is
  // the only sign of a missing data part.
  return comFrame(this, {.function = fn, .outputs = {pId}, .resultRequired = false}, [&]() -> HRESULT {
    if (!m_pBOFrameBaseType) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    *pId = m_pBOFrameBaseType->getRuntimeId();
    return S_OK;
  });
}

STDMETHODIMP CBOFrameType::getProxyTypeID(QVX_VersionStamp* pId) {
  constexpr const char* fn = "CBOFrameType::getProxyTypeID";
  return comFrame(this, {.function = fn, .outputs = {pId}, .resultRequired = false}, [&]() -> HRESULT {
    if (!m_pBOFrameBaseType) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    *pId = m_pBOFrameBaseType->getProxyTypeId();
    return S_OK;
  });
}

STDMETHODIMP CBOFrameType::getTypeSignature(BYTE* pSignature, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getTypeSignature";
  // A BYTE pointer does not tell its length, so the size is declared to the frame; the caller must
  // supply at least 16 writable bytes.
  const ComOut signature = ComOut::block(pSignature, kTypeSignatureBytes);
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {signature}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!m_pBOFrameBaseType) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    *pdwRet = frameResult(static_cast<DWORD>(m_pBOFrameBaseType->getTypeRecord(pSignature)));
    return S_OK;
  });
}

STDMETHODIMP CBOFrameType::getBuildNumber(DWORD* pdwNumber, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameType::getBuildNumber";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwNumber}, .zero = ComZero::Given};
  return comFrame(this, frame, [&]() -> HRESULT {
    if (!m_pBOFrameBaseType) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    *pdwNumber = m_pBOFrameBaseType->getBuildNumber();
    // Zero means no number was set. The call still returns S_OK, and only pdwRet, with 0xBE130005,
    // tells the caller.
    if (*pdwNumber == 0) {
      traceType(TRACE_ERROR, __LINE__, fn, "build-number not set");
      *pdwRet = kRetNoBuildNumber;
    }
    return S_OK;
  });
}
