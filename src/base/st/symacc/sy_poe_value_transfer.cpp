/*
 * Runs the engine's value transfer over a narrower, synchronous back-end. For a read,
 * SynchronousBackEnd wraps the caller's ISyOnlineBackEnd as an OnlVarServices for the length of
 * one engine call, initialises the outputs that the narrow interface cannot fill and forwards the
 * rest. Writes through setActValOnline go to the engine without this adapter.
 */
#include "base/st/symacc/sy_poe_value_transfer.h"

namespace {

// A synchronous back-end in the place of the engine's full one: reads and writes pass through;
// it reports neither qualities nor error texts, and has no exclusive access of its own.
class SynchronousBackEnd final : public OnlVarServices {
 public:
  // Keeps a reference only, so the wrapped back-end must outlive the adapter.
  explicit SynchronousBackEnd(ISyOnlineBackEnd& backEnd) : m_backEnd(backEnd) {}

  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT* qualities, VARIANT* valuesOut) override {
    // VariantInit overwrites without freeing, so the VARIANTs passed in must not own anything.
    if (qualities != nullptr) VariantInit(qualities);
    if (valuesOut != nullptr) VariantInit(valuesOut);
    return m_backEnd.getSynchValOnline(addr, values, pRet, curr, currLast);
  }
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                            IUnknown* /*display*/) override {
    // Set before the write is forwarded, so after a failed call the caller still finds VT_EMPTY, 0
    // and null here.
    if (results != nullptr) VariantInit(results);
    if (textCount != nullptr) *textCount = 0;
    if (texts != nullptr) *texts = nullptr;
    return m_backEnd.setSynchValOnline(addr, values, pRet, curr, currLast);
  }
  HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                DWORD currLast, VARIANT* results, DWORD* textCount, LPSTR** texts,
                                IUnknown* display) override {
    return setSynchValOnline(addr, values, pRet, curr, currLast, results, textCount, texts, display);
  }

 private:
  ISyOnlineBackEnd& m_backEnd;
};

}  // namespace

HRESULT SyEnginePoeTransfer::setActValOnline(const std::vector<OperandEntryAuto>& list, const VARIANT& values,
                                             const SyPouAddrList& references, DWORD& result) {
  return m_engine.setActValOnline(list, SymbolAccessImpl::kOptionOnline, values, true, true, &references, result,
                                  {}, nullptr, {}, false);
}

HRESULT SyEnginePoeTransfer::getActValOnline(const std::vector<OperandEntryAuto>& list, VARIANT* values,
                                             ISyOnlineBackEnd* backEnd, const SyPouAddrList& references,
                                             DWORD& result) {
  if (values == nullptr) return E_POINTER;
  SyOwnedVariant read;
  // A null back-end leaves adapted null, and the engine is then called without one. The adapter
  // dies with this function, so its pointer is good only during the call below.
  std::unique_ptr<SynchronousBackEnd> adapted = backEnd != nullptr ? std::make_unique<SynchronousBackEnd>(*backEnd) : nullptr;
  const HRESULT hr = m_engine.getActValOnline(list, SymbolAccessImpl::kOptionOnline, read.get(), true, true,
                                              adapted.get(), &references, result, 0, nullptr, nullptr);
  *values = read.get();
  // The content of read now belongs to values; emptying read keeps its destructor from releasing
  // the same content again. This runs for a failed hr too, and the old content of values is
  // overwritten, not freed.
  VariantInit(&read.get());
  return hr;
}
