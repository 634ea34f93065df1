// The download streams the instance class writes (activation, configuration telegrams,
// alarms) and the uploaded alarm stream it applies.
#include "bo/alc/alarm_stream.h"
#include "bo/bo/bo_instance.h"
#include "bo/boframe/frame/frame_codes.h"
#include "bo/tobase/base_object_type.h"
#include "co/trace/diagnostics.h"
#include "hostif/protection.h"

// Token ESProtectObject and state GA_Use, as every download stream checks them; true when the
// operation ends with ret set (S_OK).
bool CBOInstance::streamRefused(const char* fn, DWORD token, DWORD& ret) {
  // Not the token of the download itself, which asks for ESProtectBuild. The token is tested
  // before the state, so a call failing both gets kRetInstProtection.
  if (token != ESProtectObject) {
    traceObj(TRACE_ERROR, __LINE__, fn, "protection error");
    ret = kRetInstProtection;
    return true;
  }
  if (!canDo(GA_Use)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "state error");
    ret = kRetInstState;
    return true;
  }
  // ret is left untouched here, so the caller must have it at 0 beforehand, by its own assignment
  // or by the frame.
  return false;
}

STDMETHODIMP CBOInstance::getActivationStream(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) {
  constexpr const char* fn = "CBoInstance::getActivationStream";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .inputs = {pStream}, .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    FsSecCl section(pStream);
    // Set before anything is written, so that numbers go out in decimal.
    section.setRadix(10);
    *pdwRet = 0;
    if (streamRefused(fn, dwProtect, *pdwRet)) return S_OK;
    BaseObjectInstance* base = getBOFrameBaseInst();
    // Unlike a refusal, a missing base instance fails the COM call itself: E_FAIL together with a
    // code in *pdwRet.
    if (base == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    // The flag in memory: the download job has loaded the data already.
    BaseObjectInstance::writeActivation(section, base->getActivation());
    // Comes after the last write and before the use is recorded, so nothing is left in the section
    // when the method reports success.
    section.flush();
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBOInstance::getCfgStream(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) {
  constexpr const char* fn = "CBoInstance::getCfgStream";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .inputs = {pStream}};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    // No section is opened here: CBoConfig gets the raw stream and does the writing. The refusal
    // check must come first so that a refused call leaves the stream as it was.
    if (streamRefused(fn, dwProtect, *pdwRet)) return S_OK;
    *pdwRet = frameResult(CBoConfig::getCfgStream(pStream));
    // A failure is reported through *pdwRet with S_OK, and GA_Use is then not recorded.
    if (*pdwRet != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "getCfgStream failed");
    } else {
      doAction(GA_Use);
    }
    return S_OK;
  });
}

STDMETHODIMP CBOInstance::getAlarmStream(DWORD dwProtect, IStream* pStream, DWORD dwWithTypes, DWORD dwWithAlarms,
                                         DWORD* pdwRet) {
  constexpr const char* fn = "CBoInstance::getAlarmStream";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .inputs = {pStream}, .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    FsSecCl section(pStream);
    section.setRadix(10);
    *pdwRet = 0;
    if (streamRefused(fn, dwProtect, *pdwRet)) return S_OK;
    BaseObjectInstance* base = getBOFrameBaseInst();
    if (base == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    // The type container matters only if types were asked for; with dwWithTypes at 0 a missing one
    // does not stop the alarms from being written.
    if (dwWithTypes != 0 && base->getTypeCont() == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "getTypeList failed");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    // Null if the type is missing or of another class. It is handed on as a pointer for that
    // reason, while base goes by reference and had to be checked above.
    const auto* type = dynamic_cast<const BaseObjectType*>(base->getBOFrameBaseType());
    writeAlarmStream(section, *base, type, dwWithTypes != 0, dwWithAlarms != 0);
    // The section keeps its error state, so one test after the whole write stands for all the
    // single writes.
    if (section.getError() != FS_SEC_OK) {
      traceObj(TRACE_ERROR, __LINE__, fn, "streamerror");
      *pdwRet = kRetInstStream;
    }
    section.flush();
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CBOInstance::processAlarmUploadStream(DWORD, IStream* pStream, DWORD, DWORD* pdwRet) {
  constexpr const char* fn = "CBOFrameInst::processAlarmUploadStream";
  const ComFrame<> frame{.function = fn, .result = pdwRet, .inputs = {pStream}};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    {
      // The inner block ends the section's lifetime before GA_Modify is recorded, so the reader is
      // finished with the stream by then.
      FsSecCl section(pStream);
      if (!canDo(GA_Modify)) {
        traceObj(TRACE_ERROR, __LINE__, fn, "state error");
        *pdwRet = kRetInstState;
      }
      BaseObjectInstance* base = getBOFrameBaseInst();
      // Tests the code first so that a state error is not overwritten. The chain needs *pdwRet to
      // start at 0, which the frame's default provides.
      if (*pdwRet == 0 && base == nullptr) {
        traceObj(TRACE_ERROR, __LINE__, fn, "pBOBaseInst is invalid");
        *pdwRet = kRetInstInternal;
      }
      if (*pdwRet == 0) {
        *pdwRet = base->readAlarms(section);
        // The code from readAlarms goes to the caller unchanged and is traced in hex, so 26 would
        // read 0x0000001A.
        if (*pdwRet != 0)
          traceObj(TRACE_ERROR, __LINE__, fn, "readAlarms failed - 0x%08X", static_cast<unsigned>(*pdwRet));
      }
    }
    doAction(GA_Modify);
    return S_OK;
  });
}
