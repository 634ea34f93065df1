/*
 * Binds one type data object to the frame, connector, configuration and alarm parts of a type, and
 * hands out file names and description sections read from it. The frame owns the object; the other
 * parts work on the same raw pointer, received at construction or, for the alarm part, in
 * FinalConstruct. Each host method runs its body through comFrame, fetches the data with
 * getBOBaseType and answers E_FAIL when there is none.
 */
#include "bo/bo/bo_impl_base.h"

#include "bo/bo/bo_instance.h"

#include "co/trace/com_frame.h"
#include "co/trace/diagnostics.h"
#include "hostif/protection.h"
#include "platform/bstr.h"
#include "platform/taskmem.h"
#include "platform/combstr.h"

namespace {

// A BSTR of an ANSI text.
BSTR toBstr(const String& text) { return CComBSTR(text.chars()).Detach(); }

}  // namespace

// The order in which get() and std::move are evaluated does not matter, because the delegated
// constructor takes the unique_ptr by rvalue reference and nothing is moved out until its bases
// are built. With a by-value parameter, data could arrive null.
BoImplementationBase::BoImplementationBase(std::unique_ptr<BaseObjectType> typeData, const String& typeName,
                                           const GUID& typeId)
    : BoImplementationBase(typeData.get(), std::move(typeData), typeName, typeId) {}

// Bases are built in the order of the class declaration, so the frame takes ownership first.
// Moving a unique_ptr leaves the object at its address, hence data still fits the two parts that
// follow.
BoImplementationBase::BoImplementationBase(BaseObjectType* data, std::unique_ptr<BaseObjectType>&& typeData,
                                           const String& typeName, const GUID& typeId)
    : CBOFrameType(std::move(typeData), typeName, typeId),
      CBoConTypeBase(data),
      CBoConfigType(data) {
  traceType(TRACE_CTORDTOR, __LINE__, "BoImplementationBase::BoImplementationBase", "CTOR");
}

BoImplementationBase::~BoImplementationBase() {
  traceType(TRACE_CTORDTOR, __LINE__, "BoImplementationBase::~BoImplementationBase", "DTOR");
}

// A missing data part and one of another class both come out as null, so callers need just one
// check.
BaseObjectType* BoImplementationBase::getBOBaseType() const {
  return dynamic_cast<BaseObjectType*>(getBOFrameBaseType());
}

HRESULT BoImplementationBase::FinalConstruct() {
  const HRESULT hr = CBOFrameType::FinalConstruct();
  BaseObjectType* data = getBOBaseType();
  if (data == nullptr) {
    TraceCtx ctx(__FILE__, "BoImplementationBase::FinalConstruct");
    const String name = getTypeName();
    traceAt(ctx, TRACE_ERROR, __LINE__, "Obj(%s): m_pBOFrameBaseType is invalid", name.chars());
    // An error code of the frame takes precedence; S_OK becomes E_FAIL, as the type cannot work
    // without its data.
    return hr == S_OK ? E_FAIL : hr;
  }
  setAlcReference(data);  // accepted only while none is bound
  return hr;
}

void BoImplementationBase::FinalRelease() { CBOFrameType::FinalRelease(); }

// Uses the type data unchecked, so callers test getBOBaseType first. A missing key gives null just
// like an empty text; otherwise the caller owns the new BSTR.
BSTR BoImplementationBase::fileEntry(DWORD key) const {
  const TOFileMap& files = getBOBaseType()->fileMap();
  const auto found = files.find(key);
  if (found == files.end() || found->second.length() == 0) return nullptr;
  return toBstr(found->second);
}

// ---- IMC_TypeInfo ----

STDMETHODIMP BoImplementationBase::getDataFileInfo(DWORD* pdwCount, TypeDataFileInfo** ppInfo, DWORD* pdwRet) {
  constexpr const char* fn = "BoImplementationBase::getDataFileInfo";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pdwCount, ppInfo}, .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = 0;
    BaseObjectType* data = getBOBaseType();
    if (data == nullptr) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    *pdwCount = 1;
    // CoTaskMemAlloc does not clear its memory, so the pointers are nulled before the texts are
    // filled in. By COM convention the host frees the record and its strings.
    auto* record = static_cast<TypeDataFileInfo*>(CoTaskMemAlloc(sizeof(TypeDataFileInfo)));
    *ppInfo = record;
    if (record == nullptr) return E_OUTOFMEMORY;
    *record = TypeDataFileInfo{nullptr, nullptr, nullptr};
    record->path = fileEntry(kFileKeyDescription);
    // Each text reads the header anew, as the host's record has always been filled.
    record->text1 = toBstr(data->getTypeInfo().first);
    record->text2 = toBstr(data->getTypeInfo().second);
    return S_OK;
  });
}

STDMETHODIMP BoImplementationBase::getResFileInfo(BSTR* pbstrName, DWORD* pdwRet) {
  constexpr const char* fn = "BoImplementationBase::getResFileInfo";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {pbstrName}, .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = 0;
    if (getBOBaseType() == nullptr) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    *pbstrName = fileEntry(kFileKeyResources);
    return S_OK;
  });
}

// ---- IMC_TypeDataFile ----

template <class Copy>
HRESULT BoImplementationBase::interfStream(const char* fn, DWORD token, IStream** ppStream, DWORD* pdwRet,
                                           const char* failText, Copy copy) {
  const ComFrame<> frame{.function = fn, .result = pdwRet, .outputs = {ppStream}, .zero = ComZero::None};
  return comFrame(this, frame, [&]() -> HRESULT {
    *pdwRet = 0;
    BaseObjectType* data = getBOBaseType();
    if (data == nullptr) {
      traceType(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseType is invalid");
      return E_FAIL;
    }
    // Tested after the data part, so without type data even a wrong token ends in E_FAIL. A
    // refusal or a failed copy is reported in pdwRet with S_OK; the host has to look at both
    // results.
    if (token != ESProtectTypeConfig) {
      traceType(TRACE_ERROR, __LINE__, fn, "protection error");
      *pdwRet = kRetTypeProtection;
      return S_OK;
    }
    if (!copy(*data, ppStream)) {
      traceType(TRACE_ERROR, __LINE__, fn, "%s", failText);
      *pdwRet = kRetTypeInternal;
    }
    return S_OK;
  });
}

STDMETHODIMP BoImplementationBase::getUnitInterfStream(DWORD dwToken, IStream** ppStream, DWORD* pdwRet) {
  return interfStream("BoImplementationBase::getUnitInterfStream", dwToken, ppStream, pdwRet,
                      "getUnitInterfSect failed",
                      [](BaseObjectType& data, IStream** stream) { return data.getUnitInterfSect(stream); });
}

STDMETHODIMP BoImplementationBase::getCfgInterfStream(DWORD dwToken, IStream** ppStream, DWORD* pdwRet) {
  return interfStream("BoImplementationBase::getCfgInterfStream", dwToken, ppStream, pdwRet,
                      "getCfgInterfSect failed",
                      [](BaseObjectType& data, IStream** stream) { return data.getCfgInterfSect(stream); });
}

// init points into the new object without a reference of its own, so it stays valid only while
// object, or another reference, keeps the instance alive.
void BoImplementationBase::internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) {
  makeInstanceObject<CBOInstance>(object, init);
}
