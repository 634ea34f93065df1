// The host's symbol interfaces on the type and instance facades: which methods answer in full,
// which go to the symbol engine and which wait for it, the frame's exception barrier, and that
// IMC_SymbolExt passes on to the facade.
#include "base/st/symacc/facade/sy_access_base.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "testhost/host_context.h"
#include "testhost/objects.h"

namespace {

class TestTypeAccess : public CComObjectRootEx<CComSingleThreadModel>, public SymbolTypeAccessBase {
 public:
  BEGIN_COM_MAP(TestTypeAccess)
    COM_INTERFACE_ENTRY(IMC_Symbol)
    COM_INTERFACE_ENTRY(IMC_PeSymbol)
  END_COM_MAP()
};

class TestInstAccess : public CComObjectRootEx<CComSingleThreadModel>, public SymbolExtAccessBase {
 public:
  BEGIN_COM_MAP(TestInstAccess)
    COM_INTERFACE_ENTRY(IMC_SymbolExt)
    COM_INTERFACE_ENTRY2(IMC_Symbol, IMC_SymbolExt)
    COM_INTERFACE_ENTRY(IMC_PeSymbol)
    COM_INTERFACE_ENTRY(IMC_HMISymbol)
    COM_INTERFACE_ENTRY(IMC_HighPrioProvider)
    COM_INTERFACE_ENTRY(IMC_InternalSymbol)
  END_COM_MAP()
};

template <class T, class I>
CComPtr<I> make() {
  CComObject<T>* object = nullptr;
  EXPECT_EQ(CComObject<T>::CreateInstance(&object), S_OK);
  CComPtr<IUnknown> unk(object->GetUnknown());
  CComPtr<I> itf;
  EXPECT_EQ(unk->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&itf)), S_OK);
  return itf;
}

constexpr DWORD kDirty = 0xDEADBEEF;

TEST(SymbolAccessBase, TypeOffersItsDescriptionMasksAndNoMore) {
  CComPtr<IMC_Symbol> sym = make<TestTypeAccess, IMC_Symbol>();
  DWORD masks = kDirty, ret = kDirty;
  EXPECT_EQ(sym->getAvailableSymbDscMasks(&masks, &ret), S_OK);
  EXPECT_EQ(masks, 0x7Fu);
  EXPECT_EQ(ret, 0u);
}

TEST(SymbolAccessBase, NullPointerClearsTheOtherOutput) {
  CComPtr<IMC_Symbol> sym = make<TestTypeAccess, IMC_Symbol>();
  DWORD value = kDirty;
  EXPECT_EQ(sym->getAvailableSymbDscMasks(&value, nullptr), E_POINTER);
  EXPECT_EQ(value, 0u);
  value = kDirty;
  EXPECT_EQ(sym->getAvailableSymbDscMasks(nullptr, &value), E_POINTER);
  EXPECT_EQ(value, 0u);
}

TEST(SymbolAccessBase, InstanceAnswersItsWiderMaskThroughBothInterfaces) {
  CComPtr<IMC_SymbolExt> ext = make<TestInstAccess, IMC_SymbolExt>();
  CComPtr<IMC_Symbol> sym;
  ASSERT_EQ(ext->QueryInterface(uuidof<IMC_Symbol>(), reinterpret_cast<void**>(&sym)), S_OK);
  EXPECT_EQ(static_cast<IMC_Symbol*>(ext.p), sym.p);  // IMC_Symbol is the IMC_SymbolExt pointer
  DWORD masks = 0, ret = kDirty;
  EXPECT_EQ(sym->getAvailableSymbDscMasks(&masks, &ret), S_OK);
  EXPECT_EQ(masks, 0x7FFFu);
  EXPECT_EQ(ret, 0u);
}

// An object state that throws while it is asked: the frame's barrier answers E_FAIL.
class ThrowingStateAccess : public TestInstAccess {
 protected:
  bool canDoSymAction(DWORD) override { throw std::runtime_error("state machine broken"); }
};

TEST(SymbolAccessBase, AnExceptionInTheFrameAnswersEFail) {
  CComPtr<IMC_SymbolExt> ext = make<ThrowingStateAccess, IMC_SymbolExt>();
  DWORD count = kDirty, ret = kDirty;
  VARIANT* handles = nullptr;
  EXPECT_EQ(ext->getGlobalSymbHdl(0xFFFFFFFF, &count, &handles, &ret), E_FAIL);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(handles, nullptr);
}

// Without a table the engine answers the lists: nothing found, no state to refuse.
TEST(SymbolAccessBase, TheFacadeForwardsToItsEngine) {
  CComPtr<IMC_SymbolExt> ext = make<TestInstAccess, IMC_SymbolExt>();
  DWORD count = kDirty, ret = kDirty;
  VARIANT* handles = nullptr;
  EXPECT_EQ(ext->getGlobalSymbHdl(0xFFFFFFFF, &count, &handles, &ret), S_OK);
  EXPECT_EQ(count, 0u);
  CoTaskMemFree(handles);
  ESBubAddr addr{};
  VARIANT value{};
  ret = kDirty;
  // Values by address are the engine's: an unconnected instance is not online.
  EXPECT_EQ(ext->getActValByAddr(&addr, 0, nullptr, 0, &value, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE040018u);
}

// Online values, segments and program-unit values are the engine's answers, not refusals of
// the facade: an unconnected instance without tables gets the engine's result codes.
TEST(SymbolAccessBase, OnlineValuesAndSegmentsAreTheEnginesAnswers) {
  CComPtr<IMC_SymbolExt> ext = make<TestInstAccess, IMC_SymbolExt>();
  constexpr DWORD kOnlineOption = 0x1;
  VARIANT value;
  VariantInit(&value);
  DWORD ret = kDirty;
  EXPECT_EQ(ext->getActValByName("x", kOnlineOption, &value, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  VariantClear(&value);

  CComPtr<IMC_InternalSymbol> internal;
  ASSERT_EQ(ext->QueryInterface(uuidof<IMC_InternalSymbol>(), reinterpret_cast<void**>(&internal)), S_OK);
  ESSegment segment{};
  DWORD length = kDirty;
  BYTE* data = nullptr;
  ret = kDirty;
  EXPECT_EQ(internal->readSegment(0, segment, &length, &data, &ret), S_OK);
  EXPECT_EQ(ret, 0xFFFFu);  // no table to take the segment from
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data, nullptr);
  ret = kDirty;
  EXPECT_EQ(internal->writeSegment(0, segment, 0, 0, nullptr, &ret), S_OK);
  EXPECT_EQ(ret, 0xFFFFu);
  VARIANT handle;
  VariantInit(&handle);
  handle.vt = VT_UI4;
  ret = kDirty;
  EXPECT_EQ(internal->getPOEOnlValByHdlList(0, 0, 1, &handle, &value, &ret), S_OK);
  EXPECT_NE(ret, 0u);
  VariantClear(&value);
}

TEST(SymbolAccessBase, BaseTypeNamesAreAnEmptyList) {
  CComPtr<IMC_Symbol> sym = make<TestTypeAccess, IMC_Symbol>();
  DWORD count = kDirty;
  LPSTR* names = reinterpret_cast<LPSTR*>(&count);
  EXPECT_EQ(sym->getBaseTypeNames(&count, &names), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(names, nullptr);
}

TEST(SymbolAccessBase, HighPriorityAccessorsAreNotSupportedInAnyState) {
  CComPtr<IMC_HighPrioProvider> prio = make<TestInstAccess, IMC_HighPrioProvider>();
  IUnknown* accessor = prio.p;  // any non-null value
  DWORD ret = 0;
  EXPECT_EQ(prio->getHighPrioSymAcc(&accessor, &ret), S_OK);
  EXPECT_EQ(accessor, nullptr);
  EXPECT_EQ(ret, kRetSymNotSupported);
  EXPECT_EQ(prio->getHighPrioPZDAcc(1, 2, nullptr, &ret), E_POINTER);
  ret = 0;
  EXPECT_EQ(prio->releaseHighPrioPZDAcc(&ret), S_OK);
  EXPECT_EQ(ret, kRetSymNotSupported);
}

// The facade's drive-parameter map, each way: a parameter without index sits just below its
// element 0.
class MapProbe : public TestInstAccess {
 public:
  using SymbolTypeAccessBase::memAddrToParamAddr;
  using SymbolTypeAccessBase::paramAddrToMemAddr;
};

TEST(SymbolAccessBase, DriveParametersMapToAddressesAndBack) {
  CComObject<MapProbe>* probe = nullptr;
  ASSERT_EQ(CComObject<MapProbe>::CreateInstance(&probe), S_OK);
  CComPtr<IUnknown> keep(probe->GetUnknown());
  const struct {
    ESDriveParam param;
    DWORD address;
  } cases[] = {
      {{5, 3}, 0x00050003},
      {{5, 0xFFFF}, 0x0004FFFF},
      {{1, 0xFFFF}, 0x0000FFFF},
      {{0, 0}, 0x00000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(probe->paramAddrToMemAddr(c.param), c.address);
    const ESDriveParam back = probe->memAddrToParamAddr(c.address);
    EXPECT_EQ(back.number, c.param.number);
    EXPECT_EQ(back.index, c.param.index);
  }
}

// The scope and the names are required although they are inputs.
TEST(SymbolAccessBase, ScopeQueriesNeedTheirScopeName) {
  const char* names[] = {"x"};
  DWORD count = kDirty, ret = kDirty;
  ESVarScopeInfo* list = nullptr;
  CComPtr<IMC_Symbol> type = make<TestTypeAccess, IMC_Symbol>();
  EXPECT_EQ(type->getVarScopeInfoByName(nullptr, 1, names, &count, &list, &ret), E_POINTER);
  CComPtr<IMC_SymbolExt> inst = make<TestInstAccess, IMC_SymbolExt>();
  EXPECT_EQ(inst->getVarScopeInfoByName(nullptr, 1, names, &count, &list, &ret), E_POINTER);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ret, 0u);
  // With a scope the type refuses with the bare 9.
  EXPECT_EQ(type->getVarScopeInfoByName("", 1, names, &count, &list, &ret), S_OK);
  EXPECT_EQ(ret, 9u);
}

// An instance facade of a business object: the context holder is one virtual base beside the
// facade, as on the component's instances.
class HeldInstAccess : public TestInstAccess, public virtual CContextHolder {};

// Every host call is bracketed by the host's memory checker of the object's context, also
// after the first call, when the facade has found its context holder.
TEST(SymbolAccessBase, EachCallIsBracketedByTheMemoryCheckerOfTheObjectsContext) {
  CComObject<HeldInstAccess>* object = nullptr;
  ASSERT_EQ(CComObject<HeldInstAccess>::CreateInstance(&object), S_OK);
  CComPtr<IUnknown> unk(object->GetUnknown());
  CComPtr<testhost::CHostContext> context = testhost::make<testhost::CHostContext>();
  object->setContext(context);
  CComPtr<IMC_Symbol> sym;
  ASSERT_EQ(unk->QueryInterface(uuidof<IMC_Symbol>(), reinterpret_cast<void**>(&sym)), S_OK);
  constexpr unsigned kCalls = 3;
  for (unsigned i = 0; i < kCalls; ++i) {
    LPCSTR name = "nosuch";
    DWORD count = 0, ret = kDirty;
    VARIANT* handles = nullptr;
    EXPECT_EQ(sym->getHdlByName(1, &name, &count, &handles, &ret), S_OK);
    for (DWORD h = 0; h < count; ++h) VariantClear(&handles[h]);
    CoTaskMemFree(handles);
  }
  EXPECT_EQ(context->checkMemoryCalls(), kCalls);
  EXPECT_EQ(context->endCheckingFrameCalls(), kCalls);
  object->setContext(nullptr);
}

// The job bookkeeping of an instance reads the object's context where the object keeps it, so
// callback threads made after a new context was set decode names with the new one. Like a real
// instance, the object binds its context to its jobs once, when it is initialised.
class AsyncHeldInstAccess : public HeldInstAccess {
 public:
  HRESULT FinalConstruct() {
    bindAsyncServiceContext();
    return S_OK;
  }
  CSyAsyncServiceHandler* jobs() { return instanceAccess()->getAsyncServiceHandler(); }
};

TEST(SymbolAccessBase, TheJobBookkeepingReadsTheObjectsContextWhereTheObjectKeepsIt) {
  CComObject<AsyncHeldInstAccess>* object = nullptr;
  ASSERT_EQ(CComObject<AsyncHeldInstAccess>::CreateInstance(&object), S_OK);
  CComPtr<IUnknown> unk(object->GetUnknown());
  CSyAsyncServiceHandler* jobs = object->jobs();
  ASSERT_NE(jobs, nullptr);
  IMC_Context* const* location = jobs->asyncContextLocation();
  ASSERT_NE(location, nullptr);
  EXPECT_EQ(*location, nullptr);
  CComPtr<testhost::CHostContext> context = testhost::make<testhost::CHostContext>();
  object->setContext(context);
  EXPECT_EQ(*location, static_cast<IMC_Context*>(context));
  object->setContext(nullptr);
}

}  // namespace
