// Doubles of the host's memory checker and of a business object that holds a context, shared by
// the diagnostics and method-frame tests.
#pragma once

#include <stdexcept>

#include "co/trace/context_holder.h"
#include "hostif/memory_checker.h"

namespace {

// Context and memory checker of the host, recording the calls they receive.
class FakeChecker final : public IMemoryChecker {
 public:
  DWORD checkResult = 0;
  HRESULT checkHr = S_OK;
  HRESULT endHr = S_OK;
  bool endThrows = false;
  int checks = 0;
  int ends = 0;
  ULONG refs = 1;

  STDMETHODIMP QueryInterface(REFIID riid, void** pp) override {
    if (riid == uuidof<IMemoryChecker>() || riid == uuidof<IUnknown>()) {
      *pp = static_cast<IMemoryChecker*>(this);
      AddRef();
      return S_OK;
    }
    *pp = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP checkMemory(DWORD* pdwRet) override {
    ++checks;
    *pdwRet = checkResult;
    return checkHr;
  }
  STDMETHODIMP endCheckingFrame() override {
    ++ends;
    if (endThrows) throw std::runtime_error("checker broke");
    return endHr;
  }
};

class FakeContext final : public IUnknown {
 public:
  explicit FakeContext(FakeChecker* checker) : m_checker(checker) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** pp) override {
    if (riid == uuidof<IMemoryChecker>() && m_checker) return m_checker->QueryInterface(riid, pp);
    *pp = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

 private:
  FakeChecker* m_checker;
};

// A business object double: a context holder beside other bases.
struct OtherBase {
  virtual ~OtherBase() = default;
};
struct BusinessObject : OtherBase, CContextHolder {
  IUnknown* context = nullptr;
  IUnknown* getContext() const override { return context; }
};
struct NotAHolder : OtherBase {};

}  // namespace
