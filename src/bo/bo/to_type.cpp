/*
 * Ties the decoder and the alarm types to the type data held by the implementation base.
 * FinalConstruct sets the message container after the base's own construction,
 * callSetDecoderReference does it on request, and both refuse when one is set already.
 * FinalRelease clears the references before the base's release.
 */
#include "bo/bo/to_type.h"

#include "co/trace/com_frame.h"
#include "co/trace/trace.h"

CTOType::CTOType(std::unique_ptr<BaseObjectType> typeData, const String& typeName, const GUID& typeId)
    : BoImplementationBase(std::move(typeData), typeName, typeId) {
  setMsgCont(nullptr);
}

CTOType::~CTOType() { setMsgCont(nullptr); }

HRESULT CTOType::FinalConstruct() {
  TraceCtx ctx(__FILE__, "CTOType::FinalConstruct");
  const HRESULT hr = BoImplementationBase::FinalConstruct();
  if (FAILED(hr)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error BoImplementationBase::FinalConstruct: %X", static_cast<unsigned>(hr));
    return hr;
  }
  BaseObjectType* data = getBOBaseType();
  if (getMsgCont() != nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error setDecoderReference");
    return E_FAIL;
  }
  // Without type data this sets null and the construction still succeeds; only
  // callSetDecoderReference treats missing data as an error.
  setMsgCont(msgContOf(data));
  return S_OK;
}

void CTOType::FinalRelease() {
  // The type data goes with the base's final release: nothing may point into it afterwards.
  setMsgCont(nullptr);
  setAlcReference(nullptr);
  BoImplementationBase::FinalRelease();
}

STDMETHODIMP CTOType::callSetDecoderReference() {
  const ComFrame<> frame{.function = "CTOType::callSetDecoderReference", .guardMemory = false, .resultRequired = false};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (getMsgCont() != nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error setDecoderReference");
      return E_FAIL;
    }
    // Set before the data is tested, which is harmless: null data gives a null container, so
    // nothing is bound when E_FAIL is returned.
    setMsgCont(msgContOf(getBOBaseType()));
    BaseObjectType* data = getBOBaseType();
    if (data == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error BoImplementationBase::getBOBaseType");
      return E_FAIL;
    }
    // Alarm types bound already (the final construction binds them) do not fail the call.
    if (!setAlcReference(data)) traceAt(ctx, TRACE_WARNING, __LINE__, "error CBoAlmConfigType::setAlcReference()");
    return S_OK;
  });
}
