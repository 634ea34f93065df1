// CRecordingReadVarCallback: a client of asynchronous value jobs. Records every
// IReadVarAsyncCallback::OnDataChanged with the values as numbers, their VARIANT types, the
// qualities, the client handle and the calling thread; waitForCalls waits for a count,
// waitForCallsDispatching the same while serving calls into the waiting thread's
// single-threaded apartment (a job's thread may reach the host's objects through it).
// makeFreeThreaded lets every apartment call it directly (a client that a single-threaded
// apartment makes but does not pump for while it waits).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "hostif/symbol.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/safearray.h"
#include "platform/sync.h"
#include "platform/wintime.h"
#include "platform/variant.h"

namespace testhost {

struct ReadVarCall {
  std::vector<VARTYPE> types;    // of each value
  std::vector<double> numbers;   // each value as VT_R8 (0 when it does not convert)
  std::vector<std::vector<double>> elements;  // of each value that is an array of VARIANTs, as numbers
  std::vector<SHORT> qualities;  // empty when the qualities are no array
  VARTYPE valuesType = VT_EMPTY;
  VARTYPE qualitiesType = VT_EMPTY;
  SHORT scalarQuality = 0;       // when the qualities are a VT_I2
  DWORD handle = 0;              // the client handle (VT_UI4)
  DWORD thread = 0;
};

// A job's end notice as its client hears it: values empty, quality 28 as one VT_I2.
inline bool isEndNotice(const ReadVarCall& call) {
  return call.qualitiesType == VT_I2 && call.scalarQuality == kQualityJobEnded;
}

// The end notices of job among the calls.
inline int endsOf(const std::vector<ReadVarCall>& calls, DWORD job) {
  int ends = 0;
  for (const ReadVarCall& call : calls) ends += call.handle == job && isEndNotice(call) ? 1 : 0;
  return ends;
}

class CRecordingReadVarCallback : public CComObjectRootEx<CComMultiThreadModel>, public IReadVarAsyncCallback {
 public:
  BEGIN_COM_MAP(CRecordingReadVarCallback)
    COM_INTERFACE_ENTRY(IReadVarAsyncCallback)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY_AGGREGATE(IID_IMarshal, m_spUnkMarshaler.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()

  HRESULT makeFreeThreaded() {
    if (m_spUnkMarshaler) return S_FALSE;
    return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &m_spUnkMarshaler.p);
  }
  void FinalRelease() { m_spUnkMarshaler.Release(); }

  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override {
    if (pctinfo != nullptr) *pctinfo = 0;
    return E_NOTIMPL;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    ReadVarCall call;
    call.valuesType = vValues.vt;
    call.qualitiesType = vQualities.vt;
    call.thread = GetCurrentThreadId();
    if (vClientHandles.vt == VT_UI4) call.handle = vClientHandles.ulVal;
    if (vValues.vt == (VT_ARRAY | VT_VARIANT)) readValues(vValues.parray, call);
    if (vQualities.vt == (VT_ARRAY | VT_I2)) readQualities(vQualities.parray, call);
    if (vQualities.vt == VT_I2) call.scalarQuality = vQualities.iVal;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_calls.push_back(call);
    }
    m_changed.notify_all();
    SetEvent(m_called.get());
    return S_OK;
  }

  std::vector<ReadVarCall> calls() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  // True when count calls arrived within ms.
  bool waitForCalls(size_t count, int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_calls.size() >= count; });
  }
  bool waitForCallsDispatching(size_t count, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (ULONGLONG now = GetTickCount64(); calls().size() < count; now = GetTickCount64()) {
      HANDLE called = m_called.get();
      DWORD index = 0;
      // Each wake is a call (auto-reset event) or the end of the time.
      if (now >= end || CoWaitForMultipleHandles(0, static_cast<DWORD>(end - now), 1, &called, &index) != S_OK)
        return calls().size() >= count;
    }
    return true;
  }

 private:
  static void readValues(SAFEARRAY* values, ReadVarCall& call) {
    LONG upper = -1;
    SafeArrayGetUBound(values, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      VARIANT element;
      VariantInit(&element);
      SafeArrayGetElement(values, &i, &element);
      call.types.push_back(element.vt);
      call.numbers.push_back(asNumber(element));
      call.elements.emplace_back();
      if (element.vt == (VT_ARRAY | VT_VARIANT)) readElements(element.parray, call.elements.back());
      VariantClear(&element);
    }
  }
  static void readElements(SAFEARRAY* array, std::vector<double>& out) {
    LONG upper = -1;
    SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      VARIANT element;
      VariantInit(&element);
      SafeArrayGetElement(array, &i, &element);
      out.push_back(asNumber(element));
      VariantClear(&element);
    }
  }
  static double asNumber(const VARIANT& value) {
    VARIANT number;
    VariantInit(&number);
    const double result = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_R8)) ? number.dblVal : 0.0;
    VariantClear(&number);
    return result;
  }
  static void readQualities(SAFEARRAY* qualities, ReadVarCall& call) {
    LONG upper = -1;
    SafeArrayGetUBound(qualities, 1, &upper);
    for (LONG i = 0; i <= upper; ++i) {
      SHORT quality = 0;
      SafeArrayGetElement(qualities, &i, &quality);
      call.qualities.push_back(quality);
    }
  }

  CComPtr<IUnknown> m_spUnkMarshaler;
  UniqueHandle m_called{CreateEventA(nullptr, FALSE, FALSE, nullptr)};  // auto-reset
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<ReadVarCall> m_calls;
};

}  // namespace testhost
