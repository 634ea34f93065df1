// Doubles of the engine's online side: a device memory behind the synchronous back-end that
// records every call, and the identity of an instance with a name.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "hostif/ident.h"
#include "platform/hresult.h"

namespace sytest {

// The device as the back-end sees it: bytes by address, and the pointers (value class 12) that
// pointer reads answer. Each call is recorded; a call can be made to fail.
class DeviceMemory {
 public:
  struct Call {
    bool write;
    SyAddrDescr addr;
    DWORD curr;
    DWORD currLast;
    DWORD length;  // of a block item; 0 for others
  };

  HRESULT read(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr, DWORD currLast) {
    record(false, addr, values, curr, currLast);
    if (failing()) return fail(pRet);
    for (MCVarVariant& item : values) {
      if (item.getTypeCode() == MCVarVariant::kBlock) {
        for (size_t i = 0; i < item.buffer().size(); ++i) item.buffer()[i] = bytes[addr.address + i];
        item.setAccessResult(MCVarVariant::kAccessed);
      } else if (item.getTypeCode() == MCVarVariant::kTwoWords) {
        const auto it = pointers.find(addr.address);
        if (it != pointers.end()) {
          item.setValueBits(it->second.first | (static_cast<ULONGLONG>(it->second.second) << 32));
          item.setAccessResult(MCVarVariant::kAccessed);
        }
      }
      m_pending.push_back(item);
    }
    if (pRet != nullptr) *pRet = 0;
    if (curr == currLast) values = std::move(m_pending), m_pending.clear();
    return S_OK;
  }
  HRESULT write(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr, DWORD currLast) {
    record(true, addr, values, curr, currLast);
    if (failing()) return fail(pRet);
    for (const MCVarVariant& item : values) {
      for (size_t i = 0; i < item.buffer().size(); ++i) bytes[addr.address + i] = item.buffer()[i];
    }
    if (pRet != nullptr) *pRet = 0;
    return S_OK;
  }

  std::vector<Call> calls;
  std::map<DWORD, BYTE> bytes;
  // Address read -> {converted address, second word}.
  std::map<DWORD, std::pair<DWORD, DWORD>> pointers;
  // The call (1-based) that fails with failResult and failHr; 0: none.
  size_t failAt = 0;
  DWORD failResult = 0;
  HRESULT failHr = S_OK;

 private:
  void record(bool write, const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr, DWORD currLast) {
    const DWORD length = !values.empty() && values.front().getTypeCode() == MCVarVariant::kBlock
                             ? static_cast<DWORD>(values.front().buffer().size())
                             : 0;
    calls.push_back({write, addr, curr, currLast, length});
  }
  bool failing() const { return failAt != 0 && calls.size() == failAt; }
  HRESULT fail(DWORD* pRet) {
    if (pRet != nullptr) *pRet = failResult;
    return failHr;
  }
  MCVarVariantList m_pending;
};

// One request's back-end over the shared device memory.
class MemoryBackEnd : public OnlVarServices {
 public:
  explicit MemoryBackEnd(DeviceMemory& device) : m_device(device) {}
  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT*, VARIANT*) override {
    return m_device.read(addr, values, pRet, curr, currLast);
  }
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT*, DWORD*, LPSTR**, IUnknown*) override {
    return m_device.write(addr, values, pRet, curr, currLast);
  }
  HRESULT setSynchValOnlineExcl(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                                DWORD currLast, VARIANT*, DWORD*, LPSTR**, IUnknown*) override {
    return m_device.write(addr, values, pRet, curr, currLast);
  }

 private:
  DeviceMemory& m_device;
};

// An identity that answers its name (or a failure); lives on the test's stack.
class NamedIdent : public IMC_Ident {
 public:
  explicit NamedIdent(const char* name) : m_name(name) {}
  STDMETHOD(QueryInterface)(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(getName)(LPSTR* name) override {
    if (FAILED(failure)) return failure;
    *name = taskMemCopy(String(m_name.c_str()));
    return S_OK;
  }
  STDMETHOD(getID)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }
  HRESULT failure = S_OK;

 private:
  std::string m_name;
};

}  // namespace sytest
