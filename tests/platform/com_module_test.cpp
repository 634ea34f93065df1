/*
 * Runs a COM module with three small classes through class lookup, object creation, aggregation,
 * lock counting and registration. Init connects the module to the object map, GetClassObject finds
 * a class factory there, and the factory makes the objects. The map and the counters are globals
 * shared by the tests, so the fixture resets the counters, calls Init before each test and Term
 * after it. A test that calls Term itself calls Init again to leave the fixture as it found it.
 * Locks and living objects are counted to show that nothing is left behind.
 */
#include "platform/com_module.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com_ptr.h"

namespace {

// The destructor is protected and not virtual, so clients can't delete an object through the
// interface; they give it up with Release.
struct DECLSPEC_NOVTABLE IModTestA : IUnknown {
  STDMETHOD_(int, WhoA)() PURE;

 protected:
  ~IModTestA() = default;
};
struct DECLSPEC_NOVTABLE IModTestB : IUnknown {
  STDMETHOD_(int, WhoB)() PURE;

 protected:
  ~IModTestB() = default;
};

}  // namespace

QVX_DECLARE_UUID(IModTestA, "0B7E5A40-91C2-4D3E-A1F0-6C5D4E3B2A01");
QVX_DECLARE_UUID(IModTestB, "0B7E5A40-91C2-4D3E-A1F0-6C5D4E3B2A02");

namespace {

inline constexpr CLSID CLSID_ModThing = platform::makeGuid("0B7E5A40-91C2-4D3E-A1F0-6C5D4E3B2A11");
inline constexpr CLSID CLSID_ModAgg = platform::makeGuid("0B7E5A40-91C2-4D3E-A1F0-6C5D4E3B2A12");
inline constexpr CLSID CLSID_ModFailing = platform::makeGuid("0B7E5A40-91C2-4D3E-A1F0-6C5D4E3B2A13");
// Has no entry in the object map and stands for a class the module doesn't know.
inline constexpr CLSID CLSID_ModUnknown = platform::makeGuid("0B7E5A40-91C2-4D3E-A1F0-6C5D4E3B2A14");

// Living objects of the three test classes, raised in their constructors and lowered in their
// destructors.
int g_alive = 0;

struct RegistryCall {
  // Points to one of the constants above, and the tests compare the pointers, not the GUIDs behind
  // them.
  const CLSID* clsid;
  BOOL bRegister;
};
std::vector<RegistryCall> g_registryCalls;
// What CModThing's hook returns; a test sets a failure code here to make registration stop.
HRESULT g_registryResult = S_OK;

// Not aggregatable, with a registration hook.
class CModThing : public CComObjectRootEx<CComSingleThreadModel>,
                  public CComCoClass<CModThing, &CLSID_ModThing>,
                  public IModTestA {
 public:
  DECLARE_NOT_AGGREGATABLE(CModThing)
  BEGIN_COM_MAP(CModThing)
    COM_INTERFACE_ENTRY(IModTestA)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'T'; }
  static HRESULT UpdateRegistry(BOOL bRegister) {
    g_registryCalls.push_back({&CLSID_ModThing, bRegister});
    return g_registryResult;
  }
  CModThing() { ++g_alive; }

 protected:
  ~CModThing() { --g_alive; }
};

// Aggregatable (the CComCoClass default), without a registration hook.
class CModAgg : public CComObjectRootEx<CComMultiThreadModel>,
                public CComCoClass<CModAgg, &CLSID_ModAgg>,
                public IModTestB {
 public:
  BEGIN_COM_MAP(CModAgg)
    COM_INTERFACE_ENTRY(IModTestB)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoB() override { return 'G'; }
  CModAgg() { ++g_alive; }

 protected:
  ~CModAgg() { --g_alive; }
};

// Its constructor succeeds and FinalConstruct then refuses. By that time g_alive has been raised,
// so the count returns to its old value only if the half-made object is destroyed.
class CModFailing : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CModFailing, &CLSID_ModFailing>,
                    public IModTestA {
 public:
  DECLARE_NOT_AGGREGATABLE(CModFailing)
  BEGIN_COM_MAP(CModFailing)
    COM_INTERFACE_ENTRY(IModTestA)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'F'; }
  HRESULT FinalConstruct() { return E_ACCESSDENIED; }
  static HRESULT UpdateRegistry(BOOL bRegister) {
    g_registryCalls.push_back({&CLSID_ModFailing, bRegister});
    return S_OK;
  }
  CModFailing() { ++g_alive; }

 protected:
  ~CModFailing() { --g_alive; }
};

// The order matters to the tests: they use index 0 for CModThing and index 1 for CModAgg, and
// expect registration to run from the top down.
BEGIN_OBJECT_MAP(g_objectMap)
  OBJECT_ENTRY(CLSID_ModThing, CModThing)
  OBJECT_ENTRY(CLSID_ModAgg, CModAgg)
  OBJECT_ENTRY(CLSID_ModFailing, CModFailing)
END_OBJECT_MAP()

// The library's module: counts through the base, records that the virtual functions are
// the ones every lock goes through.
class CComModuleVirtLocking : public CComModule {
 public:
  // Counts the call and leaves the real work to the base class. Two separate totals show how often
  // the module was locked and unlocked, which the current lock count alone can't tell.
  LONG Lock() override {
    ++m_locks;
    return CComModule::Lock();
  }
  LONG Unlock() override {
    ++m_unlocks;
    return CComModule::Unlock();
  }
  int m_locks = 0;
  int m_unlocks = 0;
};

class ComModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_alive = 0;
    g_registryCalls.clear();
    g_registryResult = S_OK;
    ASSERT_EQ(m_module.Init(g_objectMap, nullptr), S_OK);
  }
  void TearDown() override {
    // Term comes before the check, so that the factories cached in the map are released as well
    // before the living objects are counted.
    m_module.Term();
    EXPECT_EQ(g_alive, 0);
  }

  // The caller gets a reference of its own on the factory, and that reference counts as a module
  // lock for as long as it is held.
  CComPtr<IClassFactory> factory(REFCLSID clsid) {
    CComPtr<IClassFactory> cf;
    EXPECT_EQ(m_module.GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    return cf;
  }

  CComModuleVirtLocking m_module;
};

TEST_F(ComModuleTest, InitInstallsTheModuleAndTermRestoresTheBuiltinOne) {
  EXPECT_EQ(_pAtlModule, &m_module);
  m_module.Term();
  EXPECT_NE(_pAtlModule, &m_module);
  // A value other than null, so that the check below proves the failing call has cleared the
  // pointer.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(m_module.GetClassObject(CLSID_ModThing, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  // Puts the module back in place for TearDown, which calls Term once more.
  ASSERT_EQ(m_module.Init(g_objectMap, nullptr), S_OK);
}

TEST_F(ComModuleTest, GetClassObjectLooksUpTheObjectMap) {
  struct Case {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT hr;
  };
  // The last case finds the class but asks its factory for an interface of the objects it makes.
  // The factory doesn't pass the question on, so the error is E_NOINTERFACE and not a missing
  // class.
  const std::array<Case, 4> cases{{
      {"class factory", &CLSID_ModThing, &IID_IClassFactory, S_OK},
      {"factory as IUnknown", &CLSID_ModAgg, &IID_IUnknown, S_OK},
      {"CLSID not in the map", &CLSID_ModUnknown, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
      {"factory does not answer the IID", &CLSID_ModThing, &uuidof<IModTestA>(), E_NOINTERFACE},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(m_module.GetClassObject(*c.clsid, *c.iid, &out), c.hr);
    EXPECT_EQ(out != nullptr, SUCCEEDED(c.hr));
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(m_module.GetClassObject(CLSID_ModThing, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(m_module.DllCanUnloadNow(), S_OK) << "released factories hold no lock";
}

TEST_F(ComModuleTest, ClassFactoryIsCachedPerEntry) {
  CComPtr<IClassFactory> first = factory(CLSID_ModThing);
  CComPtr<IClassFactory> second = factory(CLSID_ModThing);
  CComPtr<IClassFactory> other = factory(CLSID_ModAgg);
  EXPECT_EQ(first.p, second.p);
  EXPECT_NE(first.p, other.p);
  // The map entry itself holds the factory, which is why the second request returns the same
  // pointer.
  EXPECT_NE(g_objectMap[0].pCF, nullptr);
  first.Release();
  second.Release();
  other.Release();
  // If the cached reference counted as well, the module could never be unloaded once a factory had
  // been asked for.
  EXPECT_EQ(m_module.GetLockCount(), 0) << "the cache's own reference does not lock";
  m_module.Term();
  EXPECT_EQ(g_objectMap[0].pCF, nullptr) << "Term releases the cached factories";
  EXPECT_EQ(g_objectMap[1].pCF, nullptr);
  ASSERT_EQ(m_module.Init(g_objectMap, nullptr), S_OK);
}

TEST_F(ComModuleTest, LockCountFollowsObjectsFactoriesAndLockServer) {
  EXPECT_EQ(m_module.GetLockCount(), 0);
  EXPECT_EQ(m_module.DllCanUnloadNow(), S_OK);

  CComPtr<IClassFactory> cf = factory(CLSID_ModThing);
  EXPECT_EQ(m_module.GetLockCount(), 1) << "a client's reference on the cached factory locks";
  CComPtr<IModTestA> a1, a2;
  ASSERT_EQ(cf->CreateInstance(nullptr, uuidof<IModTestA>(), reinterpret_cast<void**>(&a1)), S_OK);
  ASSERT_EQ(cf->CreateInstance(nullptr, uuidof<IModTestA>(), reinterpret_cast<void**>(&a2)), S_OK);
  // One for the factory reference and one for each of the two objects, 1 + 2 = 3; LockServer then
  // adds the fourth.
  EXPECT_EQ(m_module.GetLockCount(), 3) << "one lock per object";
  EXPECT_EQ(cf->LockServer(TRUE), S_OK);
  EXPECT_EQ(m_module.GetLockCount(), 4);

  cf.Release();
  a1.Release();
  // Of the four locks, the factory reference and a1 are gone; a2 and LockServer remain.
  EXPECT_EQ(m_module.GetLockCount(), 2);
  EXPECT_EQ(m_module.DllCanUnloadNow(), S_FALSE);
  a2.Release();
  EXPECT_EQ(m_module.DllCanUnloadNow(), S_FALSE) << "LockServer(TRUE) not yet matched";
  // A fresh reference to the factory is needed to undo LockServer, which raises the count from 1
  // to 2. LockServer(FALSE) and the release then bring it down to 0.
  cf = factory(CLSID_ModThing);
  EXPECT_EQ(cf->LockServer(FALSE), S_OK);
  cf.Release();
  EXPECT_EQ(m_module.GetLockCount(), 0);
  EXPECT_EQ(m_module.DllCanUnloadNow(), S_OK);
  // Every change went through the virtual functions.
  EXPECT_EQ(m_module.m_locks, 5);
  EXPECT_EQ(m_module.m_unlocks, 5);
}

TEST_F(ComModuleTest, ClassFactoryCreateInstance) {
  CComObject<CModAgg>* outerObj = nullptr;  // any object will do as the outer unknown
  ASSERT_EQ(CComObject<CModAgg>::CreateInstance(&outerObj), S_OK);
  CComPtr<IModTestB> outer(outerObj);
  IUnknown* const punkOuter = outer;
  // Taken after the outer object exists, because that object holds a lock and counts as alive
  // itself. The loop then measures only what a case adds.
  const LONG baseline = m_module.GetLockCount();
  const int aliveBefore = g_alive;

  struct Case {
    const char* name;
    const CLSID* clsid;
    IUnknown* outer;
    const IID* iid;
    HRESULT hr;
  };
  // Aggregation needs both a class that allows it and a request for IUnknown. The second and third
  // cases for an outer object each break one of these conditions, and the fifth case meets both.
  const std::array<Case, 6> cases{{
      {"plain object", &CLSID_ModThing, nullptr, &uuidof<IModTestA>(), S_OK},
      {"IID the object lacks: object destroyed", &CLSID_ModThing, nullptr, &uuidof<IModTestB>(), E_NOINTERFACE},
      {"outer with an IID other than IUnknown", &CLSID_ModAgg, punkOuter, &uuidof<IModTestB>(), CLASS_E_NOAGGREGATION},
      {"outer for a class that does not aggregate", &CLSID_ModThing, punkOuter, &IID_IUnknown, CLASS_E_NOAGGREGATION},
      {"outer for an aggregatable class", &CLSID_ModAgg, punkOuter, &IID_IUnknown, S_OK},
      {"FinalConstruct fails", &CLSID_ModFailing, nullptr, &uuidof<IModTestA>(), E_ACCESSDENIED},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IClassFactory> cf = factory(*c.clsid);
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(cf->CreateInstance(c.outer, *c.iid, &out), c.hr);
    EXPECT_EQ(out != nullptr, SUCCEEDED(c.hr));
    if (out != nullptr) static_cast<IUnknown*>(out)->Release();
    // Holds after success as well as failure: a created object has been released by now, and a
    // refused one must have been destroyed by the factory.
    EXPECT_EQ(g_alive, aliveBefore) << "nothing left behind";
    EXPECT_EQ(m_module.GetLockCount(), baseline + 1) << "only the factory reference";
    // A null result pointer is refused before anything else matters, even for the class whose
    // objects can't be finished.
    EXPECT_EQ(cf->CreateInstance(nullptr, *c.iid, nullptr), E_POINTER);
  }
}

TEST_F(ComModuleTest, AggregateMadeByFactoryDelegatesToOuter) {
  CComObject<CModThing>* outerObj = nullptr;
  ASSERT_EQ(CComObject<CModThing>::CreateInstance(&outerObj), S_OK);
  CComPtr<IModTestA> outer(outerObj);
  CComPtr<IUnknown> inner;
  // Only IUnknown may be asked for when aggregating. The result is the inner object's own
  // IUnknown, whose references are counted apart from those of the outer object.
  ASSERT_EQ(factory(CLSID_ModAgg)->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  CComQIPtr<IModTestB> b(inner);
  ASSERT_NE(b.p, nullptr);
  EXPECT_EQ(b->WhoB(), 'G');
  // The outer pointer holds one reference, b the second, and this AddRef makes three. The
  // reference held by inner is missing from the count because it doesn't go to the outer object.
  EXPECT_EQ(outer->AddRef(), 3u) << "b's reference is on the outer object";
  outer->Release();
  IUnknown* identity = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // Asking through b for IUnknown gives the outer object, so both parts look like a single object
  // to a client.
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer.p));
  identity->Release();
  // b points into the inner object, so it is released while inner still keeps that object alive.
  b.Release();
  inner.Release();
}

TEST_F(ComModuleTest, CoClassCreatesAndNamesItsClass) {
  EXPECT_EQ(CModThing::GetObjectCLSID(), CLSID_ModThing);
  CComPtr<IModTestA> a;
  ASSERT_EQ(CModThing::CreateInstance(&a), S_OK);
  EXPECT_EQ(a->WhoA(), 'T');
  CComPtr<IModTestA> refused;
  // Passing any outer object is refused, since CModThing is declared not aggregatable; the result
  // stays null.
  EXPECT_EQ(CModThing::CreateInstance(a.p, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused.p, nullptr);
}

TEST_F(ComModuleTest, RegistrationRunsTheHooksInMapOrder) {
  EXPECT_EQ(g_objectMap[1].pfnUpdateRegistry, nullptr) << "a class without UpdateRegistry has no hook";
  ASSERT_EQ(m_module.RegisterServer(), S_OK);
  // With a CLSID given, only the hook of that class runs. Together with the two hooks called by
  // RegisterServer this makes three calls. CModFailing takes part although its objects can't be
  // created, because the hook is static and needs no object.
  ASSERT_EQ(m_module.UnregisterServer(FALSE, &CLSID_ModFailing), S_OK);
  ASSERT_EQ(g_registryCalls.size(), 3u);
  EXPECT_EQ(g_registryCalls[0].clsid, &CLSID_ModThing);
  EXPECT_EQ(g_registryCalls[0].bRegister, TRUE);
  EXPECT_EQ(g_registryCalls[1].clsid, &CLSID_ModFailing);
  EXPECT_EQ(g_registryCalls[2].clsid, &CLSID_ModFailing);
  EXPECT_EQ(g_registryCalls[2].bRegister, FALSE);

  g_registryCalls.clear();
  // CModThing comes first in the map, so its failure is returned at once and the hook of
  // CModFailing isn't reached.
  g_registryResult = E_ACCESSDENIED;
  EXPECT_EQ(m_module.RegisterServer(), E_ACCESSDENIED);
  EXPECT_EQ(g_registryCalls.size(), 1u) << "the first failure stops registration";
}

}  // namespace
