// The host operations of the instance class: download and upload, activation, the unit
// queries, the online-data export and import, the HMI version, the used I/O data and the two
// shadow operations.
#include <cstring>
#include <optional>
#include <string>

#include "base/cm/msg_handler.h"
#include "base/progress/progress_helper.h"
#include "bo/bo/bo_instance.h"
#include "bo/boframe/frame/frame_codes.h"
#include "bo/boframe/frame/job_msg_handler.h"
#include "co/trace/diagnostics.h"
#include "hostif/protection.h"
#include "platform/taskmem.h"

namespace {

// Contents words of the download job, with and without activation.
constexpr DWORD kDownloadContents = 0x1000001F;
// Differs from the plain word by bit 0x40 alone: 0x1000001F | 0x40 is 0x1000005F. The two upload
// words below differ by the same bit, so both directions must agree on it.
constexpr DWORD kDownloadContentsActivation = 0x1000005F;
// Contents of the upload job, with and without activation, and what it adds unless the
// constant says otherwise.
constexpr DWORD kUploadContents = 0x7;
constexpr DWORD kUploadContentsActivation = 0x47;
// ORed into an upload word, this gives the matching download word: 0x7 becomes 0x1000001F and 0x47
// becomes 0x1000005F. A change to one set of constants therefore needs a look at the other.
constexpr DWORD kUploadExtras = 0x10000018;
// loadData flags: every part of the instance data; the activation; the configuration variables.
constexpr DWORD kInstDataAllParts = 0x0FFFFFFF;
// The component of export and import results reported to the callback.
constexpr DWORD kOnlineDataComponentPart = 0x060000;
// The bare state code of export and import.
constexpr DWORD kOnlineDataState = 0x0E;
// The empty text parameters of the download's message.
constexpr int kMessageParams = 9;

// Puts the refused job's result code out as its message, with empty text parameters.
void putOutRefusal(CJobMessageHandler& handler, DWORD ret) {
  // The handler comes from startJob built with Texts::Later, so its texts have to be loaded before
  // the message goes out; a job that starts does without this step.
  handler.loadTexts();
  CmMsgParam params[kMessageParams];
  for (CmMsgParam& p : params) p.setText("");
  // The nine pointers are written out by hand, indices 0 to 8, so kMessageParams and this call
  // have to change together.
  handler.outputMsg(ret, &params[0], &params[1], &params[2], &params[3], &params[4], &params[5], &params[6], &params[7],
                    &params[8]);
}

// Frees the records handed out so far and everything they point to.
void freeIORecords(ESIOData* records, DWORD count) {
  // A null array is accepted and nothing is freed, whatever the count says.
  if (records == nullptr) return;
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(records[i].name);
    // Freed from the inside out: the exception names, then the exceptions array that holds their
    // pointers, then the record array. Any other order would read pointers from memory already
    // given back. Null pointers do no harm, since CoTaskMemFree ignores them.
    for (DWORD e = 0; e < records[i].exceptionCount; ++e) CoTaskMemFree(records[i].exceptions[e].name);
    CoTaskMemFree(records[i].exceptions);
  }
  CoTaskMemFree(records);
}

}  // namespace

// ---- IMC_OnlineLoadable ----

STDMETHODIMP CBOInstance::download(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                                   DWORD* pdwRet) {
  // The download's side of startJob: downloadRefusal checks token and state, startDownload picks
  // the contents word, a failure is also put out as a message, and GA_Use is recorded at the end.
  static constexpr JobStart kDownload{.function = "CBOInstance::download",
                                      .refusal = &CBOInstance::downloadRefusal,
                                      .start = &CBOInstance::startDownload,
                                      .putsOutRefusal = true,
                                      .usesObject = true};
  return startJob(kDownload, dwProtect, pICB, dwArg1, dwArg2, pdwRet);
}

STDMETHODIMP CBOInstance::upload(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                                 DWORD* pdwRet) {
  // With both flags false an upload that fails puts out no message; its code reaches the caller
  // through *pdwRet and processFinished alone, and no GA_Use action is recorded.
  static constexpr JobStart kUpload{.function = "CBOInstance::upload",
                                    .refusal = &CBOInstance::uploadRefusal,
                                    .start = &CBOInstance::startUpload,
                                    .putsOutRefusal = false,
                                    .usesObject = false};
  return startJob(kUpload, dwProtect, pICB, dwArg1, dwArg2, pdwRet);
}

// Shared course of download and upload. The job's own refusal check comes first, then readyForJob,
// then the start function; the first non-zero code stops the later steps and is what the caller
// sees. A new kind of job needs just another JobStart with its two member functions.
HRESULT CBOInstance::startJob(const JobStart& job, DWORD token, IMC_ProcessProgress* callback, DWORD a, DWORD b,
                              DWORD* pdwRet) {
  const char* fn = job.function;
  const ComFrame<> frame{.function = fn, .result = pdwRet, .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    *pdwRet = 0;
    // Read once and handed on to the start function, which derives the contents word from it and
    // also passes it to the thread.
    const DWORD constant = versionConstantBits();
    // May be null here; readyForJob makes that check, so base must not be dereferenced in this
    // function.
    BaseObjectInstance* base = getBOFrameBaseInst();
    // The callback is needed below for the message handler and for processFinished, so a missing
    // one ends the call here with E_FAIL, before any check of token or state.
    if (callback == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "pCallBack is invalid");
      *pdwRet = kRetInstInternal;
      return E_FAIL;
    }
    // A reference to the caller's result, so what readyForJob and the steps below assign is
    // already in *pdwRet on return.
    DWORD& ret = *pdwRet;
    ret = (this->*job.refusal)(fn, token);
    CBOThread* thread = readyForJob(fn, base, ret);
    // The refusal's result code reads as its text.
    std::optional<CJobMessageHandler> handler;
    if (job.putsOutRefusal)
      handler.emplace(callback, WString(wideText(getTraceName()).c_str()), CJobMessageHandler::Texts::Later);
    // Dereferencing thread is valid because readyForJob returns a non-null pointer whenever it
    // leaves ret at 0. Testing anything other than ret here would break that link.
    if (ret == 0) ret = frameResult((this->*job.start)(*thread, callback, a, b, constant));
    // Covers a refusal as well as a start that failed. The message goes out before
    // processFinished, which ends the job for the callback. When ret is 0, processFinished is not
    // called from here, because the job has just been started.
    if (ret != 0) {
      if (handler) putOutRefusal(*handler, ret);
      callback->processFinished(ret);
    }
    if (job.usesObject) doAction(GA_Use);
    // S_OK also for a refused job: the refusal is told by *pdwRet, so callers have to look at both
    // values.
    return S_OK;
  });
}

// Token before state: a wrong token on an object that also cannot be used yields
// kRetInstProtection, not kRetInstState. Returns 0 when the download may go on.
DWORD CBOInstance::downloadRefusal(const char* fn, DWORD token) {
  if (token != ESProtectBuild) {
    traceObj(TRACE_ERROR, __LINE__, fn, "protection error");
    return kRetInstProtection;
  }
  if (!canDo(GA_Use)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "state error");
    return kRetInstState;
  }
  return 0;
}

// Unlike the download, this asks for a type object first, takes either of two tokens and does not
// consult canDo. The first check that fails decides the code.
DWORD CBOInstance::uploadRefusal(const char* fn, DWORD token) {
  // The cast gives null both for a missing type and for one that is not a CBOFrameType, so the two
  // cases share one code.
  if (dynamic_cast<CBOFrameType*>(typeIdent()) == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "getTypePointer failed");
    return kRetInstInternal;
  }
  if (token != ESProtectProject && token != ESProtectBuild) {
    traceObj(TRACE_ERROR, __LINE__, fn, "protection error");
    return kRetInstProtection;
  }
  return 0;
}

// Note the argument order: the contents word goes between the caller's two values, and all of them
// are DWORDs, so the compiler would not notice a swap.
DWORD CBOInstance::startDownload(CBOThread& thread, IMC_ProcessProgress* callback, DWORD a, DWORD b, DWORD constant) {
  const DWORD contents = (constant & kVcActivation) != 0 ? kDownloadContentsActivation : kDownloadContents;
  return thread.download(callback, a, contents, b, constant, 0);
}

DWORD CBOInstance::startUpload(CBOThread& thread, IMC_ProcessProgress* callback, DWORD a, DWORD b, DWORD constant) {
  DWORD contents = (constant & kVcActivation) != 0 ? kUploadContentsActivation : kUploadContents;
  // The bit switches the extras off, so a constant without it gets them. With kVcActivation set
  // and kVcNoUploadExtras clear, 0x47 becomes 0x1000005F; with both set it stays 0x47.
  if ((constant & kVcNoUploadExtras) == 0) contents |= kUploadExtras;
  return thread.uploadWithValues(callback, a, contents, b, constant);
}

// ---- IMC_Activation ----

STDMETHODIMP CBOInstance::setActivation(BOOL bActivate, DWORD* pdwRet) {
  constexpr const char* fn = "CBOInstance::setActivation";
  // The gate names GA_Modify, the same action that is recorded below once the new flag has been
  // accepted.
  const CBOFrameInst::Gate gate{.action = GA_Modify, .checkData = false};
  const ComFrame<CBOFrameInst::Gate> frame{.function = fn, .result = pdwRet, .gate = gate};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    BaseObjectInstance* base = getBOFrameBaseInst();
    if (base == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      return E_FAIL;
    }
    if (base->loadData(kLoadMaskActivation, 0, nullptr) != 0)
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    // Asked before the flag is touched, so an object whose version constant lacks the bit keeps
    // its activation and answers kRetNoActivation with S_OK.
    if ((versionConstantBits() & kVcActivation) == 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "activation not supported");
      *pdwRet = kRetNoActivation;
      return S_OK;
    }
    *pdwRet = frameResult(static_cast<DWORD>(base->setActivation(bActivate != 0)));
    // Recorded only when the base instance took the value; a rejected change does not count as a
    // modification.
    if (*pdwRet == 0) doAction(GA_Modify);
    return S_OK;
  });
}

STDMETHODIMP CBOInstance::getActivation(BOOL* pbActivate, DWORD* pdwRet) {
  constexpr const char* fn = "CBOInstance::getActivation";
  const CBOFrameInst::Gate gate{.checkData = false};
  const ComFrame<CBOFrameInst::Gate> frame{.function = fn, .result = pdwRet, .inputs = {pbActivate}, .gate = gate};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    BaseObjectInstance* base = getBOFrameBaseInst();
    if (base == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      return E_FAIL;
    }
    if (base->loadData(kLoadMaskActivation, 0, nullptr) != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      *pdwRet = kRetInstInternal;
    }
    // On this path *pbActivate is not written by the body, so a caller must check *pdwRet before
    // using the flag.
    if ((versionConstantBits() & kVcActivation) == 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "activation not supported");
      *pdwRet = kRetNoActivation;
      return S_OK;
    }
    *pbActivate = base->getActivation() ? 1 : 0;
    doAction(GA_Use);
    return S_OK;
  });
}

// ---- IMC_PhysDimUnits: the unit part answers ----

STDMETHODIMP CBOInstance::getUnitStrings(DWORD dwCount, LONG* plIdx, DWORD* pdwCount, BSTR** ppTexts,
                                         DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBOInstance::getUnitStrings",
                         .result = pdwRet,
                         .inputs = {pdwCount, ppTexts},
                         .guardMemory = false,
                         .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    // BoUnitDimensions counts in LONG while the interface uses DWORD, hence the local. It starts
    // at 0, so *pdwCount gets 0 if the call fails without setting a count. The next two queries
    // work the same way.
    LONG count = 0;
    const HRESULT hr = BoUnitDimensions::getUnitStrings(static_cast<LONG>(dwCount), plIdx, &count, ppTexts, pdwRet);
    *pdwCount = static_cast<DWORD>(count);
    return hr;
  });
}

STDMETHODIMP CBOInstance::getPossibleUnits(LONG lPhysDim, DWORD* pdwCount, LONG** ppUnits, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBOInstance::getPossibleUnits",
                         .result = pdwRet,
                         .inputs = {pdwCount, ppUnits},
                         .guardMemory = false,
                         .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    LONG count = 0;
    // The codes and the array go straight from BoUnitDimensions to the caller; just the count
    // takes the detour through the local.
    const HRESULT hr = BoUnitDimensions::getPossibleUnits(lPhysDim, &count, ppUnits, pdwRet);
    *pdwCount = static_cast<DWORD>(count);
    return hr;
  });
}

STDMETHODIMP CBOInstance::getPossiblePhysDimensions(DWORD* pdwCount, LONG** ppDims, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBOInstance::getPossiblePhysDimensions",
                         .result = pdwRet,
                         .inputs = {pdwCount, ppDims},
                         .guardMemory = false,
                         .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    LONG count = 0;
    // Both results are passed on as they come: hr as the return value, the code through pdwRet.
    const HRESULT hr = BoUnitDimensions::getPossiblePhysDimensions(&count, ppDims, pdwRet);
    *pdwCount = static_cast<DWORD>(count);
    return hr;
  });
}

STDMETHODIMP CBOInstance::getConversionFactor(LONG lFrom, LONG lTo, double* pdFactor, double* pdOffset,
                                              DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBOInstance::getConversionFactor",
                         .result = pdwRet,
                         .inputs = {pdFactor},
                         .guardMemory = false,
                         .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    // The class name in front is essential: this method has the same name and parameters, so an
    // unqualified call would call itself without end.
    return BoUnitDimensions::getConversionFactor(lFrom, lTo, pdFactor, pdOffset, pdwRet);
  });
}

// ---- IMC_OnlineXMLExImport ----

STDMETHODIMP CBOInstance::importOnlineData(const char* pszFile, DWORD dwArg1, DWORD dwArg2, IMC_ProcessProgress* pICB,
                                           DWORD* pdwRet) {
  // The bool selects the direction inside onlineDataJob: true imports, false exports. Everything
  // else is common to both.
  return onlineDataJob("CBOInstance::importOnlineData", true, pszFile, dwArg1, dwArg2, pICB, pdwRet);
}

STDMETHODIMP CBOInstance::exportOnlineData(const char* pszFile, DWORD dwArg1, DWORD dwArg2, IMC_ProcessProgress* pICB,
                                           DWORD* pdwRet) {
  return onlineDataJob("CBOInstance::exportOnlineData", false, pszFile, dwArg1, dwArg2, pICB, pdwRet);
}

// Runs as a chain of steps that each require *pdwRet to be 0. The body never sets it to 0 itself,
// so it relies on the frame's default zeroing, unlike startJob, which asks for ComZero::None and
// clears the result by hand.
HRESULT CBOInstance::onlineDataJob(const char* fn, bool import, const char* pszFile, DWORD a, DWORD b,
                                   IMC_ProcessProgress* callback, DWORD* pdwRet) {
  return comFrame(static_cast<CBOFrameInst*>(this), {.function = fn, .result = pdwRet}, [&](TraceCtx& ctx) {
    // Built ahead of the first check so that it covers the state and thread failures too. It holds
    // pdwRet rather than a value, so the code assigned later is the one it can see.
    CProcessFinishedCaller finished(callback, pdwRet, kOnlineDataComponentPart);
    if (!canDo(GA_Use)) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "state error");
      *pdwRet = kOnlineDataState;
    }
    // The thread is not fetched once the state check has failed; the following test then leaves
    // that earlier code alone.
    CBOThread* thread = *pdwRet == 0 ? getBOThread() : nullptr;
    if (*pdwRet == 0 && thread == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "getBOThread failed");
      *pdwRet = kInstInternal;
    }
    if (*pdwRet == 0) {
      // A null path reaches the thread as an empty String.
      const String file(pszFile != nullptr ? pszFile : "");
      *pdwRet = import ? thread->importOnlineData(callback, file, a, b) : thread->exportOnlineData(callback, file, a, b);
      // A started job reports its own end, so the guard must let go here; without this the
      // callback would be told of the end while the job is still running.
      if (*pdwRet == 0) finished.detach();
    }
    return S_OK;
  });
}

// ---- IMC_HMIVersionInfo ----

STDMETHODIMP CBOInstance::getHMIVersionInfo(DWORD* pdwCount, ESHMIVersionInfo** ppInfo, DWORD* pdwRet) {
  constexpr const char* fn = "CBOInstance::getHMIVersionInfo";
  const CBOFrameInst::Gate gate{.checkData = false};
  const ComFrame<CBOFrameInst::Gate> frame{
      .function = fn, .result = pdwRet, .outputs = {pdwCount, ppInfo}, .gate = gate};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    BaseObjectInstance* base = getBOFrameBaseInst();
    if (base == nullptr) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      return E_FAIL;
    }
    // Without a logical address no record is built: the code goes to *pdwRet, the call returns
    // S_OK, and the body leaves the count and the pointer alone.
    CLogAddr address;
    *pdwRet = getObjLogAddr(address);
    if (*pdwRet != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "getObjLogAddr");
      return S_OK;
    }
    const CVersionStamp stamp = base->getVersion(KIND_CFGVAR, VF_ONLINE | VF_VERSION | VF_STRUCT);
    // The braces zero the members, so any that are not assigned below go out as 0 rather than as
    // stack contents.
    ESHMIVersionInfo record{};
    record.stampId = stamp.guid;
    record.major = stamp.major;
    record.minor = stamp.minor;
    // Narrowed to a signed 16-bit value: an address of 40000 would come out as -25536, so a reader
    // that wants the full range has to take it as unsigned.
    record.logAddr = static_cast<SHORT>(address.getSecond());
    record.marker = kHMIVersionMarker;
    HRESULT hr = S_OK;
    // COM task memory, because ownership passes to the caller, who frees it with CoTaskMemFree.
    // Count and pointer are set only once the block exists.
    auto* block = static_cast<ESHMIVersionInfo*>(CoTaskMemAlloc(sizeof(ESHMIVersionInfo)));
    if (block == nullptr) {
      hr = E_OUTOFMEMORY;
    } else {
      std::memcpy(block, &record, sizeof record);
      *pdwCount = 1;
      *ppInfo = block;
    }
    doAction(GA_Use);
    return hr;
  });
}

// ---- IMC_InternalBO ----

STDMETHODIMP CBOInstance::getUsedIOdata(DWORD dwProtect, DWORD* pdwCount, ESIOData** ppData, DWORD* pdwRet) {
  constexpr const char* fn = "CBOInstance::getUsedIOdata";
  const CBOFrameInst::Gate gate{.token = dwProtect, .rule = TokenRule::BuildOnly, .checkData = false};
  const ComFrame<CBOFrameInst::Gate> frame{
      .function = fn, .result = pdwRet, .outputs = {pdwCount, ppData}, .gate = gate};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    BaseObjectInstance* base = getBOFrameBaseInst();
    // The null test must stay on the left, as loadData is called through base. The configuration
    // variables are loaded before getIOList is asked for the entries.
    if (base == nullptr || base->loadData(kLoadMaskCfgVar, 0, nullptr) != 0) {
      traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
      return E_FAIL;
    }
    std::list<BoIODataEntry> entries;
    if (!base->getIOList(entries)) {
      traceObj(TRACE_ERROR, __LINE__, fn, "getIOList failed");
      *pdwRet = kRetInstInternal;
      return S_OK;
    }
    const HRESULT hr = handOutIORecords(fn, entries, pdwCount, ppData, pdwRet);
    // The use is recorded only when the array was really handed out.
    if (hr == S_OK) doAction(GA_Use);
    return hr;
  });
}

// Turns the list into one task-memory array that the caller then owns. Count and pointer are
// written after the last record succeeded, so the caller gets a complete array or neither value.
HRESULT CBOInstance::handOutIORecords(const char* fn, const std::list<BoIODataEntry>& entries, DWORD* pdwCount,
                                      ESIOData** ppData, DWORD* pdwRet) {
  const DWORD count = static_cast<DWORD>(entries.size());
  // For an empty list the size is 0; CoTaskMemAlloc still returns a valid pointer then, so the
  // caller gets count 0 with a block that must be freed as usual.
  auto* records = static_cast<ESIOData*>(CoTaskMemAlloc(count * sizeof(ESIOData)));
  if (records == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "out of memory");
    *pdwRet = kRetInstInternal;
    return E_OUTOFMEMORY;
  }
  // Gives makeIORecord slots whose pointers and counts start at zero.
  std::memset(records, 0, count * sizeof(ESIOData));
  DWORD filled = 0;
  for (const BoIODataEntry& entry : entries) {
    const HRESULT hr = makeIORecord(entry, &records[filled]);
    if (hr != S_OK) {
      // The caller gets nothing of a half-filled array: the records made so far and the array
      // are freed here.
      traceObj(TRACE_ERROR, __LINE__, fn, "makeOutParam failed");
      // filled counts finished records and is also the index of the one in work. If the third
      // entry fails it is 2, so records 0 and 1 are released with their names and exceptions, then
      // the array.
      freeIORecords(records, filled);
      *pdwRet = kRetInstInternal;
      return hr;
    }
    ++filled;
  }
  *pdwCount = count;
  *ppData = records;
  return S_OK;
}

// ---- IMC_InternalShadow ----

STDMETHODIMP CBOInstance::loadESDataContents(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                             DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBOInstance::loadESDataContents",
                         .result = pdwRet,
                         .inputs = {pStg},
                         .guardMemory = false,
                         .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    // Qualified for the same reason as in getConversionFactor: the signature matches this method,
    // and a plain call would recurse. saveESDataContents needs it too.
    return CBOFrameInst::loadESDataContents(pStg, dwContents, dwMode, dwProtect, pdwRet);
  });
}

STDMETHODIMP CBOInstance::saveESDataContents(IStorage* pStg, DWORD dwContents, DWORD dwMode, DWORD dwProtect,
                                             DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CBOInstance::saveESDataContents",
                         .result = pdwRet,
                         .inputs = {pStg},
                         .guardMemory = false,
                         .zero = ComZero::None};
  return comFrame(static_cast<CBOFrameInst*>(this), frame, [&]() -> HRESULT {
    return CBOFrameInst::saveESDataContents(pStg, dwContents, dwMode, dwProtect, pdwRet);
  });
}

// Second stage of startJob. A ret that is already non-zero passes through unchanged; otherwise
// online state, thread and data are checked in this order, and the first failure sets ret.
CBOThread* CBOInstance::readyForJob(const char* fn, BaseObjectInstance* base, DWORD& ret) {
  if (ret == 0 && getOnline() == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "not online");
    ret = kRetNotOnline;
  }
  CBOThread* thread = ret == 0 ? getBOThread() : nullptr;
  if (ret == 0 && thread == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_thread is invalid");
    ret = kRetInstInternal;
  }
  // Loads all parts before the job starts. getActivationStream depends on this, since it writes
  // the flag from memory without loading anything.
  if (ret == 0 && (base == nullptr || base->loadData(kInstDataAllParts, 0, nullptr) != 0)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "m_pBOFrameBaseInst is invalid");
    ret = kRetInstInternal;
  }
  // Non-null exactly when ret is 0, which is what startJob relies on when it dereferences the
  // result.
  return ret == 0 ? thread : nullptr;
}
