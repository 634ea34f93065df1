// The instance facade's host interfaces besides IMC_Symbol: HMI addresses, high-priority
// accessors, stream persistence, internal symbol services and drive parameters.
#include <cstring>

#include "base/st/symacc/engine/sy_drive_params.h"
#include "base/st/symacc/facade/sy_inst_access.h"
#include "base/st/symacc/engine/sy_online_segment.h"
#include "base/st/symacc/engine/sy_poe_online_values.h"
#include "base/st/symacc/engine/sy_poe_value_transfer.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/engine/sy_taskmem_list.h"
#include "co/trace/trace.h"
#include "hostif/symbol.h"
#include "platform/variant.h"

namespace {

// The parameter descriptor a host passes as one word.
ESDriveParam paramOfWord(DWORD word) {
  // The braces zero the descriptor before the copy, and memcpy takes the word's bytes in memory
  // order without shifting or masking. The copy reads sizeof(param) bytes from a four-byte word,
  // so ESDriveParam has to stay within four bytes and be plain data; a larger struct would read
  // past the word.
  ESDriveParam param{};
  std::memcpy(&param, &word, sizeof(param));
  return param;
}

}  // namespace

// ---- IMC_Symbol: asynchronous reads ----

void SymbolAccessBase::warnOnUpDownLoad(const char* method) const {
  // The test comes before the trace context is made, so a read outside an up- or download sets up
  // no tracing. The flag changes only through setUpDownLoadFlag; whoever raises it must also lower
  // it, or later reads keep warning.
  if (!m_upDownLoad) return;
  TraceCtx ctx(kSymSource, method);
  // The warning goes to the trace alone: no result word is touched, so the client cannot tell from
  // its answer that the object was being loaded.
  traceAt(ctx, TRACE_WARNING, __LINE__, "client on Up- or DownLoad - actually not allowed");
}

STDMETHODIMP SymbolAccessBase::readAsynchByName(DWORD dwCount, LPCSTR* names, DWORD dwOption, DWORD dwPeriod,
                                                DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  // The warning precedes the type facade's call and does not depend on it, so it is traced even
  // when that call then refuses the request.
  warnOnUpDownLoad("SymbolAccessBase::readAsynchByName");
  // The class qualifier is needed: an unqualified call would dispatch to this override again and
  // recurse without end.
  return SymbolTypeAccessBase::readAsynchByName(dwCount, names, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
}

STDMETHODIMP SymbolAccessBase::readAsynchByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwOption, DWORD dwPeriod,
                                               DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  warnOnUpDownLoad("SymbolAccessBase::readAsynchByHdl");
  // Qualified for the same reason as in readAsynchByName; all arguments, the client cookie
  // included, pass through unchanged.
  return SymbolTypeAccessBase::readAsynchByHdl(dwCount, pHdl, dwOption, dwPeriod, dwClient, pdwJobId, pdwRet);
}

// ---- IMC_HMISymbol ----

// The name's handle first: a name no table holds answers 0xBE04000D. Then the handle's table is
// readied and the engine builds the address.
STDMETHODIMP SymbolAccessBase::getAddrByName(LPCSTR name, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                             DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  // All three outputs are listed because the address comes in two parts: the fixed block in pAddr
  // and a list of further words, whose count goes to pdwWords.
  const auto frame =
      symFrame("SymbolAccessBase::getAddrByName", pdwRet, {pAddr, pdwWords, ppWords}, symGate(kActionUse));
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // The handles live until the lambda ends. That matters because addrOfHandle takes the first
    // one by reference and still uses it while the engine builds the address.
    SyReceivedHandles handles;
    const char* names[] = {name};
    HRESULT hr = engine()->getHdlByName(1, names, handles.count(), handles.array(), pdwRet);
    // Failure can show in either place: a failing HRESULT, or S_OK with a code in *pdwRet. Both
    // have to be tested before the handle is used.
    if (FAILED(hr) || *pdwRet != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error calling m_pBase->getHdlByName hr = 0x%X, ret=0x%X",
              static_cast<unsigned>(hr), *pdwRet);
      if (*pdwRet == 0) *pdwRet = kSyRetNoOperand;
    }
    // Anything other than S_OK, even a success code such as S_FALSE, replaces the engine's code.
    // With S_FALSE and result 0 nothing is traced above, yet the result becomes kRetSymBase here
    // and the method ends without an address.
    if (hr != S_OK) *pdwRet = kRetSymBase;
    // The engine's incomplete answer is turned into the code a host expects for an unknown name.
    // The comparison uses the short code, so this must run on the engine's full code before the
    // test for 0 below.
    if (syShortCode(*pdwRet) == kSyShortIncomplete) *pdwRet = kSyRetNameNotFound;
    // This keeps data()[0] below valid: an engine that reports success but delivers no handle
    // counts as name not found instead of being indexed.
    if (*pdwRet == 0 && handles.size() == 0) *pdwRet = kSyRetNameNotFound;
    // hr is passed on as it came, so a name that is not found normally reaches the host as S_OK
    // with the code in *pdwRet. A host has to look at both.
    if (*pdwRet != 0) return hr;
    // One name was asked for, so only the first handle counts.
    return addrOfHandle(handles.data()[0], dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet);
  });
}

STDMETHODIMP SymbolAccessBase::getAddrByHdl(VARIANT hdl, DWORD dwSelector, DWORD dwOption, ESBubAddr* pAddr,
                                            DWORD* pdwWords, DWORD** ppWords, DWORD* pdwRet) {
  // Nothing is looked up here: the caller's handle goes straight to the step that getAddrByName
  // reaches after its name search, so both methods share the table set-up and its error codes.
  return comFrame(this,
                  symFrame("SymbolAccessBase::getAddrByHdl", pdwRet, {pAddr, pdwWords, ppWords}, symGate(kActionUse)),
                  [&] { return addrOfHandle(hdl, dwSelector, dwOption, pAddr, pdwWords, ppWords, pdwRet); });
}

// The handle's table takes the object's address context first; a set-up that fails is the
// result and no address is built.
HRESULT SymbolAccessBase::addrOfHandle(const VARIANT& handle, DWORD selector, DWORD option, ESBubAddr* address,
                                       DWORD* wordCount, DWORD** words, DWORD* result) {
  *result = setAddressAndContext(getHdlStabNo(handle));
  // A set-up failure is reported in the result word, not as a failing HRESULT. For example, a
  // handle whose stab number has no table gives S_OK with 0xBE04FFFF, and the engine is not
  // called.
  if (*result != 0) return S_OK;
  // address must not be null here, since its bytes are taken without a test; both callers list it
  // among their frame's outputs. The set-up has to come first because the engine builds the
  // address from the table's context.
  return engine()->getAddrByHdl(handle, selector, option, address->bytes, wordCount, words, result);
}

STDMETHODIMP SymbolAccessBase::getAddrListByHdl(DWORD dwCount, VARIANT* pHdl, DWORD dwSelector, DWORD dwOption,
                                                DWORD* pdwCount, ESBubAddress** ppList, DWORD* pdwRet) {
  return comFrame(this,
                  symFrame("SymbolAccessBase::getAddrListByHdl", pdwRet, {pdwCount, ppList}, symGate(kActionUse)),
                  [&] {
                    // dwCount is the number of handles passed in, while *pdwCount is the length of
                    // the list handed back; the host must walk ppList by the latter.
                    return engine()->getAddrListByHdl(dwCount, pHdl, dwSelector, dwOption, pdwCount, ppList,
                                                      pdwRet);
                  });
}

STDMETHODIMP SymbolAccessBase::setActValByAddr(ESBubAddr* pAddr, DWORD dwMode, VARIANT value, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolAccessBase::setActValByAddr", pdwRet, {}, symGate(kActionUse)), [&] {
    // A null pAddr is handed on as null instead of reaching for a member through it, which leaves
    // the answer to the engine. The other methods that take an ESBubAddr from the host do the
    // same.
    return engine()->setActValByAddr(pAddr != nullptr ? pAddr->bytes : nullptr, dwMode, value, pdwRet);
  });
}

STDMETHODIMP SymbolAccessBase::setActValByAddrList(DWORD dwCount, ESBubAddr* pAddr, DWORD dwMode, VARIANT values,
                                                   DWORD* pdwRet) {
  // Gated as a use, not as a modification: writes by HMI address count among the address services,
  // unlike value writes by name or handle.
  return comFrame(this, symFrame("SymbolAccessBase::setActValByAddrList", pdwRet, {}, symGate(kActionUse)), [&] {
    // The engine receives only the bytes of the first address and the count, and has to reach the
    // other entries from there. The host's addresses must therefore lie in one contiguous array of
    // dwCount elements.
    return engine()->setActValByAddListr(dwCount, pAddr != nullptr ? pAddr->bytes : nullptr, dwMode, values, pdwRet);
  });
}

STDMETHODIMP SymbolAccessBase::getActValByAddr(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwMode,
                                               VARIANT* pValue, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolAccessBase::getActValByAddr", pdwRet, {pValue}, symGate(kActionUse)), [&] {
    // The address, word count and words have the same form in which getAddrByName and getAddrByHdl
    // hand them out. They belong together: words from one address must not be combined with
    // another.
    return engine()->getActValByAddr(pAddr != nullptr ? pAddr->bytes : nullptr, dwWords, pWords, dwMode, pValue,
                                     pdwRet);
  });
}

STDMETHODIMP SymbolAccessBase::getActValByAddrList(DWORD dwCount, ESBubAddress* pList, DWORD dwMode, VARIANT* pValues,
                                                   DWORD* pdwRet) {
  // The entries are of the type getAddrListByHdl returns and go to the engine without conversion,
  // so a list obtained there can be passed back here.
  return comFrame(this,
                  symFrame("SymbolAccessBase::getActValByAddrList", pdwRet, {pValues}, symGate(kActionUse)),
                  [&] { return engine()->getActValByAddrList(dwCount, pList, dwMode, pValues, pdwRet); });
}

// The client handle as for readAsynchByHdl: a cookie of the global interface table.
STDMETHODIMP SymbolAccessBase::getActValByAddrAsync(ESBubAddr* pAddr, DWORD dwWords, DWORD* pWords, DWORD dwPeriod,
                                                    DWORD dwMode, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolAccessBase::getActValByAddrAsync", pdwRet, {pdwJobId}, symGate(kActionUse)),
                  [&] {
                    // The engine wants an interface pointer, not the cookie, so readForClient
                    // supplies it and the engine call has to sit inside the inner lambda. Job
                    // number and result are dereferenced there, which is why pdwJobId is named as
                    // an output of the frame.
                    return readForClient(dwClient, pdwRet, [&](IUnknown* client) {
                      return engine()->getActValByAddrAsync(pAddr != nullptr ? pAddr->bytes : nullptr, dwWords,
                                                            pWords, dwPeriod, dwMode, client, *pdwJobId, *pdwRet);
                    });
                  });
}

STDMETHODIMP SymbolAccessBase::getActValByAddrListAsync(DWORD dwCount, ESBubAddress* pList, DWORD dwPeriod,
                                                        DWORD dwMode, DWORD dwClient, DWORD* pdwJobId, DWORD* pdwRet) {
  return comFrame(this,
                  symFrame("SymbolAccessBase::getActValByAddrListAsync", pdwRet, {pdwJobId}, symGate(kActionUse)),
                  [&] {
                    // Same client path as in getActValByAddrAsync. One job number stands for the
                    // whole list, so the host gets no separate job for a single address.
                    return readForClient(dwClient, pdwRet, [&](IUnknown* client) {
                      return engine()->getActValByAddrListAsync(dwCount, pList, dwPeriod, dwMode, client, *pdwJobId,
                                                                *pdwRet);
                    });
                  });
}

// ---- IMC_HighPrioProvider ----

HRESULT SymbolAccessBase::notSupported(const char* method, IUnknown** ppAccessor, bool needsAccessor, DWORD* pdwRet) {
  // The frame is filled by hand because it carries no state gate: the refusal is the same in every
  // object state. needsAccessor tells a required output from one the method does not have, so the
  // null passed by the release, mode and stream methods is not taken for a missing argument.
  const ComFrame<> frame{.function = method,
                         .result = pdwRet,
                         .outputs = {{ppAccessor, needsAccessor}},
                         .source = kSymSource,
                         .zero = ComZero::Given};
  return comFrame(this, frame, [&] {
    *pdwRet = kRetSymNotSupported;
    // The call itself succeeds; a host that tests only the HRESULT would take the refusal for
    // success.
    return S_OK;
  });
}

STDMETHODIMP SymbolAccessBase::getHighPrioSymAcc(IUnknown** ppAccessor, DWORD* pdwRet) {
  return notSupported("SymbolAccessBase::getHighPrioSymAcc", ppAccessor, true, pdwRet);
}

STDMETHODIMP SymbolAccessBase::initHighPrioSymAcc(LPCSTR name, IUnknown* pAccessor, DWORD* pdwRet) {
  // Unlike its neighbours this one reaches the engine, so it uses the gated frame and depends on
  // the object state.
  return comFrame(this, symFrame("SymbolAccessBase::initHighPrioSymAcc", pdwRet, {}, symGate(kActionUse)),
                  [&] { return engine()->initHighPrioSymAcc(name, pAccessor, pdwRet); });
}

STDMETHODIMP SymbolAccessBase::initHighPrioPZDAcc(DWORD dwCount, LPCSTR* names, IUnknown* pAccessor, DWORD* pdwRet) {
  // The counterpart of initHighPrioSymAcc for a list: dwCount names are set up with one accessor
  // in a single call.
  return comFrame(this, symFrame("SymbolAccessBase::initHighPrioPZDAcc", pdwRet, {}, symGate(kActionUse)),
                  [&] { return engine()->initHighPrioPZDAcc(dwCount, names, pAccessor, pdwRet); });
}

STDMETHODIMP SymbolAccessBase::releaseHighPrioSymAcc(DWORD* pdwRet) {
  // getHighPrioSymAcc hands out no accessor, so there is nothing to release. The answer is still
  // the not-supported code and not 0, which a host's clean-up has to expect.
  return notSupported("SymbolAccessBase::releaseHighPrioSymAcc", nullptr, false, pdwRet);
}

STDMETHODIMP SymbolAccessBase::getHighPrioPZDAcc(DWORD, DWORD, IUnknown** ppAccessor, DWORD* pdwRet) {
  // Both words are ignored, so no combination of them yields an accessor.
  return notSupported("SymbolAccessBase::getHighPrioPZDAcc", ppAccessor, true, pdwRet);
}

STDMETHODIMP SymbolAccessBase::getHighPrioPZDAccExt(DWORD, DWORD, DWORD, IUnknown** ppAccessor, DWORD* pdwRet) {
  return notSupported("SymbolAccessBase::getHighPrioPZDAccExt", ppAccessor, true, pdwRet);
}

STDMETHODIMP SymbolAccessBase::setHighPrioPZDAccMode(DWORD, DWORD* pdwRet) {
  // The mode is dropped, not stored; a later call sees no effect of it.
  return notSupported("SymbolAccessBase::setHighPrioPZDAccMode", nullptr, false, pdwRet);
}

STDMETHODIMP SymbolAccessBase::releaseHighPrioPZDAcc(DWORD* pdwRet) {
  return notSupported("SymbolAccessBase::releaseHighPrioPZDAcc", nullptr, false, pdwRet);
}

// ---- IMC_StoreStream: the symbol part is not stored as a stream ----

STDMETHODIMP SymbolAccessBase::save(IUnknown*, DWORD, DWORD, DWORD* pdwRet) {
  // The stream is not touched, so its position stays where the host left it and nothing has to be
  // skipped on reading.
  return notSupported("SymbolAccessBase::save", nullptr, false, pdwRet);
}

STDMETHODIMP SymbolAccessBase::load(IUnknown*, DWORD, DWORD, DWORD* pdwRet) {
  return notSupported("SymbolAccessBase::load", nullptr, false, pdwRet);
}

// ---- IMC_InternalSymbol ----

STDMETHODIMP SymbolAccessBase::getSysvarNameByAddr(DWORD dwAddr, LPSTR* pszName, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolAccessBase::getSysvarNameByAddr", pdwRet, {pszName}, symGate(kActionUse)),
                  [&] { return engine()->getSysvarNameByAddr(dwAddr, pszName, pdwRet); });
}

STDMETHODIMP SymbolAccessBase::getVarAddressesInScope(LPCSTR scope, DWORD dwCount, LPCSTR* names, DWORD* pdwCount,
                                                      ESVarAddress** ppList, DWORD* pdwRet) {
  // dwCount counts the names passed in and *pdwCount the addresses handed back, so the two must
  // not be mixed up when the list is walked.
  return comFrame(this,
                  symFrame("SymbolAccessBase::getVarAddressesInScope", pdwRet, {pdwCount, ppList},
                            symGate(kActionUse)),
                  [&] { return engine()->getVarAddressesInScope(scope, dwCount, names, pdwCount, ppList, pdwRet); });
}

// Memory segments and program-unit values online are the engine's, over the instance's
// online back-ends.
STDMETHODIMP SymbolAccessBase::getSegmentLayout(DWORD dwFlags, ESSegment segment, DWORD* pdwCount,
                                                ESSegmentLayout** ppList, DWORD* pdwRet) {
  // The segment operations are a temporary made on the engine for this one call, so nothing is
  // kept between calls. Binding it dereferences engine(), which makes an existing engine a
  // precondition of the lambda.
  return comFrame(
      this, symFrame("SymbolAccessBase::getSegmentLayout", pdwRet, {pdwCount, ppList}, symGate(kActionUse)),
      [&] { return SySegmentOperations(*engine()).getSegmentLayout(dwFlags, segment, pdwCount, ppList, pdwRet); });
}

STDMETHODIMP SymbolAccessBase::readSegment(DWORD dwFlags, ESSegment segment, DWORD* pdwLength, BYTE** ppData,
                                           DWORD* pdwRet) {
  return comFrame(
      this, symFrame("SymbolAccessBase::readSegment", pdwRet, {pdwLength, ppData}, symGate(kActionUse)),
      [&] { return SySegmentOperations(*engine()).readSegment(dwFlags, segment, pdwLength, ppData, pdwRet); });
}

// The start and size words are the caller's signed values: a negative one is refused below.
STDMETHODIMP SymbolAccessBase::writeSegment(DWORD dwFlags, ESSegment segment, DWORD dwStart, DWORD dwSize, BYTE* pData,
                                            DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolAccessBase::writeSegment", pdwRet, {}, symGate(kActionUse)), [&] {
    // The casts keep the bit pattern and restore the sign: a dwStart of 0xFFFFFFF0 arrives as -16
    // and can be refused. Passed on unsigned, it would look like a very large offset instead.
    return SySegmentOperations(*engine()).writeSegment(dwFlags, segment, static_cast<LONG>(dwStart),
                                                       static_cast<LONG>(dwSize), pData, pdwRet);
  });
}

STDMETHODIMP SymbolAccessBase::setPOEOnlValByHdlList(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl,
                                                     VARIANT values, DWORD* pdwRet) {
  return comFrame(this, symFrame("SymbolAccessBase::setPOEOnlValByHdlList", pdwRet, {}, symGate(kActionUse)), [&] {
    // The transfer is a named local so that it outlives the temporary that works with it: it is
    // destroyed only after the engine's result has been returned.
    SyEnginePoeTransfer transfer(*engine());
    return SyPoeOnlineValues(*engine(), transfer)
        .setPOEOnlValByHdlList(dwTask, dwTaskData, dwCount, pHdl, values, pdwRet);
  });
}

STDMETHODIMP SymbolAccessBase::getPOEOnlValByHdlList(DWORD dwTask, DWORD dwTaskData, DWORD dwCount, VARIANT* pHdl,
                                                     VARIANT* pValues, DWORD* pdwRet) {
  // Here the values are an output and so are named in the frame, whereas setPOEOnlValByHdlList
  // takes them by value and names none.
  return comFrame(this, symFrame("SymbolAccessBase::getPOEOnlValByHdlList", pdwRet, {pValues}, symGate(kActionUse)),
                  [&] {
                    SyEnginePoeTransfer transfer(*engine());
                    return SyPoeOnlineValues(*engine(), transfer)
                        .getPOEOnlValByHdlList(dwTask, dwTaskData, dwCount, pHdl, pValues, pdwRet);
                  });
}

// No state test: the name of a symbol ID is asked in any state. Without engine E_FAIL, untraced.
STDMETHODIMP SymbolAccessBase::getSymbolNameForSymID(DWORD dwSymId, LPSTR* pszName, DWORD* pdwRet) {
  // The empty Gate switches off the frame's state handling, so the body has to do for itself what
  // the gated methods leave to the frame.
  return comFrame(this, symFrame("SymbolAccessBase::getSymbolNameForSymID", pdwRet, {pszName}, Gate{}), [&] {
    // This test must stay ahead of the call, as the line below dereferences the engine. On this
    // path the HRESULT carries the failure and the action is not performed.
    if (engine() == nullptr) return E_FAIL;
    const HRESULT hr = engine()->getSymbolNameForSymID(dwSymId, pszName, pdwRet);
    // Performed by hand after the engine's work, whatever hr says. hr is kept in a local so that
    // the action can run between the call and the return.
    doSymAction(kActionUse);
    return hr;
  });
}

STDMETHODIMP SymbolAccessBase::getVarAddressByName(LPCSTR name, ESTisAddress* pAddr, DWORD* pdwRet) {
  // The address is a structure the caller provides, so the frame is given its size in bytes as
  // well as the pointer. The size has to follow the type if the type changes.
  return comFrame(this,
                  symFrame("SymbolAccessBase::getVarAddressByName", pdwRet,
                            {ComOut::block(pAddr, sizeof(ESTisAddress))}, symGate(kActionUse)),
                  [&] { return engine()->getVarAddressByName(name, pAddr, pdwRet); });
}

// ---- IMC_DriveSymbol ----

STDMETHODIMP SymbolAccessBase::getHdlByParam(DWORD dwCount, ESDriveParam* pParams, DWORD* pdwCount, VARIANT** ppHdl,
                                             DWORD* pdwRet) {
  // pParams is passed apart from the outputs because it is only input. The drive-parameter service
  // gets this facade besides the engine and is made anew for each call; *pdwCount, not dwCount, is
  // the length of the returned handle list.
  return comFrame(this,
                  symFrame("SymbolAccessBase::getHdlByParam", pdwRet, {pdwCount, ppHdl}, symGate(kActionUse),
                            {pParams}),
                  [&] { return SyDriveParams(*engine(), this).getHdlByParam(dwCount, pParams, pdwCount, ppHdl, pdwRet); });
}

STDMETHODIMP SymbolAccessBase::getDscByParam(DWORD dwMask, DWORD dwCount, ESDriveParam* pParams, DWORD* pdwCount,
                                             ESSymDsc** ppDsc, DWORD* pdwRet) {
  return comFrame(this,
                  symFrame("SymbolAccessBase::getDscByParam", pdwRet, {pdwCount, ppDsc}, symGate(kActionUse),
                            {pParams}),
                  [&] {
                    // dwMask goes to the service unchecked; nothing in this method limits which
                    // descriptor fields a host may ask for.
                    return SyDriveParams(*engine(), this).getDscByParam(dwMask, dwCount, pParams, pdwCount, ppDsc,
                                                                        pdwRet);
                  });
}

STDMETHODIMP SymbolAccessBase::getArrayBoundsByParam(DWORD dwParam, LONG* plLower, LONG* plUpper, DWORD* pdwRet) {
  return comFrame(this,
                  symFrame("SymbolAccessBase::getArrayBoundsByParam", pdwRet, {plLower, plUpper},
                            symGate(kActionUse)),
                  [&] {
                    // The host passes a single descriptor packed in a word, not a pointer as in
                    // getHdlByParam, so it is unpacked first. Any bit pattern converts, which
                    // leaves judging the parameter to the service.
                    return SyDriveParams(*engine(), this).getArrayBoundsByParam(paramOfWord(dwParam), plLower,
                                                                                plUpper, pdwRet);
                  });
}

// The list is zeroed before the count.
STDMETHODIMP SymbolAccessBase::getGlobalParams(DWORD dwFlags, DWORD* pdwCount, ESDriveParam** ppParams,
                                               DWORD* pdwRet) {
  // The order inside the braces is what sets the zeroing order, so keep ppParams first here
  // although the other list methods name the count first.
  return comFrame(this,
                  symFrame("SymbolAccessBase::getGlobalParams", pdwRet, {ppParams, pdwCount}, symGate(kActionUse)),
                  [&] {
                    // The service takes signed flags; the cast changes the type and not the bits,
                    // so 0xFFFFFFFF arrives as -1 with every flag still set.
                    return SyDriveParams(*engine(), this).getGlobalParams(static_cast<LONG>(dwFlags), pdwCount,
                                                                          ppParams, pdwRet);
                  });
}
