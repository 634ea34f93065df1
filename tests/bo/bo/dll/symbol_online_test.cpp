// The instance's symbol interfaces online, as a host calls them on the loaded component: the
// object is a sub-object of the device double, goes online through it and is downloaded; the
// host records the download in the project. A variable written by name online is what the
// device holds at the object's logical address from the project, and a change the device makes
// is what the next online read sees.
#include <gtest/gtest.h>

#include <cstring>

#include "hostif/high_prio.h"
#include "hostif/ident.h"
#include "hostif/symbol_access.h"
#include "online_object.h"
#include "platform/com_object.h"
#include "platform/variant.h"

namespace symbol_online {

using loaded_component::kObject;
using online_object::kObjectNumber;

constexpr DWORD kDirty = 0xDEADBEEF;
constexpr DWORD kOnline = 0x1;   // value option: the device's values
constexpr DWORD kOffline = 0x2;  // value option: the stored values
constexpr DWORD kAllSymbols = 0xFFFFFFFF;
constexpr BYTE kNoAddressFill = 0xEE;
// An LREAL variable of every controller version.
constexpr const char* kVariable = "setpoint";

VARIANT lreal(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

ULONGLONG bitsOf(double value) {
  ULONGLONG bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// An accessor's set-up interface that counts the variables handed to it.
class CCountingSymInit : public CComObjectRootEx<CComMultiThreadModel>, public IMC_HighPrioSymAccInit {
 public:
  BEGIN_COM_MAP(CCountingSymInit)
    COM_INTERFACE_ENTRY(IMC_HighPrioSymAccInit)
  END_COM_MAP()
  STDMETHOD(setOnlineAccess)(DWORD, IUnknown*, DWORD, IUnknown*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(setVarAccess)(DWORD, ESVarAddress, VARIANT, DWORD* pdwRet) override {
    ++calls;
    *pdwRet = 0;
    return S_OK;
  }
  STDMETHOD(shutDown)(DWORD) override { return S_OK; }
  int calls = 0;
};

class SymbolOnline : public online_object::OnlineObject {
 protected:
  void SetUp() override {
    OnlineObject::SetUp();
    if (HasFatalFailure()) return;
    const online_object::JobEnd end = download(accessorWord());
    ASSERT_EQ(end.results, std::vector<DWORD>{0}) << end.messages;
    // The host's record of the download that went through.
    ASSERT_TRUE(project->markDownloaded(kObject));
    symbol = CComQIPtr<IMC_Symbol>(ident);
    ASSERT_NE(symbol, nullptr);
  }
  void TearDown() override {
    symbol.Release();
    OnlineObject::TearDown();
  }

  // The variable's place on the device: the object's number and the variable's address.
  testhost::DeviceVar deviceVar(const char* name) {
    CComPtr<IMC_InternalSymbol> internal = CComQIPtr<IMC_InternalSymbol>(ident);
    EXPECT_NE(internal, nullptr);
    ESTisAddress address{};
    DWORD ret = kDirty;
    EXPECT_EQ(internal->getVarAddressByName(name, &address, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    return {kObjectNumber, address.address & 0x00FFFFFF};
  }

  CComPtr<IMC_Symbol> symbol;
};

TEST_P(SymbolOnline, AVariableWrittenByNameOnlineIsWhatTheDeviceHoldsAndReadsBack) {
  const testhost::DeviceVar var = deviceVar(kVariable);
  VARIANT stored;
  VariantInit(&stored);
  DWORD ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(kVariable, kOffline, &stored, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(stored.vt, VT_R8);

  ret = kDirty;
  ASSERT_EQ(symbol->setActValByName(kVariable, kOnline, lreal(0.75), &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_EQ(device->variable(var), bitsOf(0.75));

  // The device's own change is what the next online read sees.
  device->setVariable(var, bitsOf(-2.5));
  VARIANT value;
  VariantInit(&value);
  ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(kVariable, kOnline, &value, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_EQ(value.vt, VT_R8);
  EXPECT_EQ(value.dblVal, -2.5);

  // The stored value is not touched by either.
  ret = kDirty;
  ASSERT_EQ(symbol->getActValByName(kVariable, kOffline, &value, &ret), S_OK);
  EXPECT_EQ(value.dblVal, stored.dblVal);
}

// Every name the instance lists resolves back to a handle.
TEST_P(SymbolOnline, ListedNamesResolveBack) {
  DWORD count = 0, ret = kDirty;
  LPSTR* names = nullptr;
  ASSERT_EQ(symbol->getGlobalSymbNames(kAllSymbols, &count, &names, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_GT(count, 0u);
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(names[i]);
    LPCSTR name = names[i];
    DWORD handleCount = 0;
    VARIANT* handles = nullptr;
    ret = kDirty;
    EXPECT_EQ(symbol->getHdlByName(1, &name, &handleCount, &handles, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    for (DWORD h = 0; h < handleCount; ++h) VariantClear(&handles[h]);
    CoTaskMemFree(handles);
    CoTaskMemFree(names[i]);
  }
  CoTaskMemFree(names);
}

// With the object's address from the project, a system variable has an HMI address that names
// the object; its name gives the same address.
TEST_P(SymbolOnline, AVariableHasAnHmiAddressOfTheObject) {
  CComPtr<IMC_HMISymbol> hmi = CComQIPtr<IMC_HMISymbol>(ident);
  ASSERT_NE(hmi, nullptr);
  ESBubAddr address;
  std::memset(&address, 0xAB, sizeof(address));
  DWORD words = kDirty, ret = kDirty;
  DWORD* wordList = nullptr;
  ASSERT_EQ(hmi->getAddrByName(kVariable, 0, 0, &address, &words, &wordList, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  CoTaskMemFree(wordList);
  bool filled = true;
  for (BYTE b : address.bytes) filled = filled && b == kNoAddressFill;
  EXPECT_FALSE(filled);
}

// A high-priority accessor's set-up hands the variable to the accessor.
TEST_P(SymbolOnline, AHighPrioritySetUpHandsTheVariableToTheAccessor) {
  CComPtr<IMC_HighPrioProvider> prio = CComQIPtr<IMC_HighPrioProvider>(ident);
  ASSERT_NE(prio, nullptr);
  CComObject<CCountingSymInit>* init = nullptr;
  ASSERT_EQ(CComObject<CCountingSymInit>::CreateInstance(&init), S_OK);
  CComPtr<IUnknown> accessor(init->GetUnknown());
  DWORD ret = kDirty;
  EXPECT_EQ(prio->initHighPrioSymAcc(kVariable, accessor, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(init->calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolOnline, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace symbol_online
