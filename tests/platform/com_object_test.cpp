/*
 * Checks how COM objects built from interface maps are created, queried, counted, aggregated and
 * destroyed. Small classes supply the maps and hooks, a wrapper or creator makes the object and
 * runs FinalConstruct, and the tests follow the count through AddRef, Release and QueryInterface.
 * CComObject::CreateInstance hands out a count of 0, so a test takes a reference before it
 * releases one, while _CreatorClass returns a pointer that already owns a reference. Classes
 * derived from Tracked report to the global g_life, which SetUp clears and TearDown checks for
 * balance, so a test body must end with its references dropped.
 */
#include "platform/com_object.h"

#include <array>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "platform/com_module.h"
#include "platform/com_ptr.h"

namespace {

struct DECLSPEC_NOVTABLE ITestA : IUnknown {
  STDMETHOD_(int, WhoA)() PURE;

 protected:
  // The protected, non-virtual destructor stops callers from deleting through the interface and
  // keeps a destructor out of the vtable, whose slots are the three of IUnknown followed by WhoA.
  ~ITestA() = default;
};
struct DECLSPEC_NOVTABLE ITestB : IUnknown {
  STDMETHOD_(int, WhoB)() PURE;

 protected:
  ~ITestB() = default;
};
struct DECLSPEC_NOVTABLE ITestC : IUnknown {
  STDMETHOD_(int, WhoC)() PURE;

 protected:
  ~ITestC() = default;
};
struct DECLSPEC_NOVTABLE ITestD : IUnknown {
  STDMETHOD_(int, WhoD)() PURE;

 protected:
  ~ITestD() = default;
};

}  // namespace

// The IDs must differ from each other, because a map row is chosen by comparing IIDs; two
// interfaces sharing one would be answered by the same row.
QVX_DECLARE_UUID(ITestA, "6F1B2C10-3A4D-4E5F-8A9B-0C1D2E3F4A01");
QVX_DECLARE_UUID(ITestB, "6F1B2C10-3A4D-4E5F-8A9B-0C1D2E3F4A02");
QVX_DECLARE_UUID(ITestC, "6F1B2C10-3A4D-4E5F-8A9B-0C1D2E3F4A03");
QVX_DECLARE_UUID(ITestD, "6F1B2C10-3A4D-4E5F-8A9B-0C1D2E3F4A04");

namespace {

// What happened to the objects of one test.
struct Lifecycle {
  // Constructed and destroyed are counted in Tracked, so an aggregate of two tracked objects adds
  // 2 to each. FinalRelease is counted only by the classes that increment it themselves.
  int constructed = 0;
  int finalReleased = 0;
  int destroyed = 0;
};
Lifecycle g_life;

// Installs a fresh module for one test so lock counts start at 0.
class ComObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_life = {};
    m_module.Init(nullptr, nullptr);
  }
  void TearDown() override {
    m_module.Term();
    // Locals of the test body are gone by now, so a smart pointer that was still holding an object
    // there has already released it.
    EXPECT_EQ(g_life.constructed, g_life.destroyed) << "objects leaked or destroyed twice";
  }
  CComModule m_module;
};

class Tracked {
 protected:
  Tracked() { ++g_life.constructed; }
  ~Tracked() { ++g_life.destroyed; }
};

// ITestA is the first row, so its pointer also serves as the object's IUnknown identity. The
// letters returned by WhoA and WhoB show which method a vtable call really reached.
class CTwo : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public ITestB, public Tracked {
 public:
  BEGIN_COM_MAP(CTwo)
    COM_INTERFACE_ENTRY(ITestA)
    COM_INTERFACE_ENTRY(ITestB)
  END_COM_MAP()

  STDMETHODIMP_(int) WhoA() override { return 'A'; }
  STDMETHODIMP_(int) WhoB() override { return 'B'; }
  void FinalRelease() { ++g_life.finalReleased; }
};

// Traces one life: created at 0, up to 1 and 2, down to 1 with the object still alive, then down
// to 0, where FinalRelease and the destructor have each run once.
TEST_F(ComObjectTest, CreateInstanceHandsOutCountZeroAndLastReleaseDestroysOnce) {
  CComObject<CTwo>* p = nullptr;
  ASSERT_EQ(CComObject<CTwo>::CreateInstance(&p), S_OK);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->AddRef(), 1u);
  EXPECT_EQ(p->AddRef(), 2u);
  EXPECT_EQ(p->Release(), 1u);
  EXPECT_EQ(g_life.destroyed, 0);
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(g_life.finalReleased, 1);
  EXPECT_EQ(g_life.destroyed, 1);
  EXPECT_EQ(CComObject<CTwo>::CreateInstance(nullptr), E_POINTER);
}

TEST_F(ComObjectTest, QueryInterfaceAnswersMappedInterfacesWithOneReference) {
  CComObject<CTwo>* p = nullptr;
  ASSERT_EQ(CComObject<CTwo>::CreateInstance(&p), S_OK);
  p->AddRef();
  // CTwo contains two IUnknown subobjects, one per interface, at different addresses. A direct
  // cast to IUnknown would be ambiguous, so the expected pointers go through the interface.
  IUnknown* const asA = static_cast<ITestA*>(p);
  IUnknown* const asB = static_cast<ITestB*>(p);
  struct Case {
    const char* name;
    const IID* iid;
    HRESULT hr;
    IUnknown* expected;
  };
  const std::array<Case, 4> cases{{
      {"IUnknown is the first entry", &IID_IUnknown, S_OK, asA},
      {"first entry", &uuidof<ITestA>(), S_OK, asA},
      {"second entry", &uuidof<ITestB>(), S_OK, asB},
      {"not in the map", &uuidof<ITestC>(), E_NOINTERFACE, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = reinterpret_cast<void*>(0x1);  // must be overwritten, also on failure
    EXPECT_EQ(p->QueryInterface(*c.iid, &out), c.hr);
    EXPECT_EQ(out, static_cast<void*>(c.expected));
    if (out != nullptr) {
      // The test's own reference is 1, the query makes 2 and this AddRef 3. The two releases that
      // follow bring the count back to 1 for the next case.
      EXPECT_EQ(p->AddRef(), 3u) << "the query added exactly one reference";
      p->Release();
      static_cast<IUnknown*>(out)->Release();
    }
  }
  // Whatever interface the query starts from, IUnknown gives the same identity.
  IUnknown* unk = nullptr;
  ASSERT_EQ(static_cast<ITestB*>(p)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, asA);
  unk->Release();
  // The null out pointer is refused without taking a reference, as the Release on the next line
  // still reaches 0.
  EXPECT_EQ(p->QueryInterface(uuidof<ITestA>(), nullptr), E_POINTER);
  EXPECT_EQ(p->Release(), 0u);
}

// Two rows for ITestC: the first one in the map answers.
class CShadowed : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public ITestC, public Tracked {
 public:
  BEGIN_COM_MAP(CShadowed)
    COM_INTERFACE_ENTRY(ITestA)
    COM_INTERFACE_ENTRY_IID(uuidof<ITestC>(), ITestA)
    COM_INTERFACE_ENTRY(ITestC)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'A'; }
  STDMETHODIMP_(int) WhoC() override { return 'C'; }
};

// The second row answers ITestC with the ITestA pointer, so the address tells which row won. That
// pointer has ITestA's vtable in spite of the IID asked for, which is why it is used only as
// IUnknown.
TEST_F(ComObjectTest, MapIsWalkedInDeclaredOrder) {
  CComPtr<ITestA> a;
  CComObject<CShadowed>* p = nullptr;
  ASSERT_EQ(CComObject<CShadowed>::CreateInstance(&p), S_OK);
  a = p;
  void* c = nullptr;
  ASSERT_EQ(a->QueryInterface(uuidof<ITestC>(), &c), S_OK);
  EXPECT_EQ(c, static_cast<void*>(static_cast<ITestA*>(p)));
  static_cast<IUnknown*>(c)->Release();
}

// A row delegating to an inner object decides for its IID, also when it fails.
class CDelegating : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public ITestB, public Tracked {
 public:
  BEGIN_COM_MAP(CDelegating)
    COM_INTERFACE_ENTRY(ITestA)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<ITestB>(), m_spInner.p)
    COM_INTERFACE_ENTRY(ITestB)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'A'; }
  // Lower case on purpose: 'b' would mean this object's own row answered, 'B' that the inner CTwo
  // did.
  STDMETHODIMP_(int) WhoB() override { return 'b'; }
  // Drops the inner object as the holder dies, so that both are destroyed before TearDown compares
  // the counts.
  void FinalRelease() { m_spInner.Release(); }
  CComPtr<IUnknown> m_spInner;
};

TEST_F(ComObjectTest, DelegatingRowAnswersFromInnerObjectOrEndsTheWalk) {
  CComObject<CDelegating>* p = nullptr;
  ASSERT_EQ(CComObject<CDelegating>::CreateInstance(&p), S_OK);
  CComPtr<ITestA> holder(p);

  void* out = nullptr;
  EXPECT_EQ(p->QueryInterface(uuidof<ITestB>(), &out), E_NOINTERFACE) << "no inner object: the later row is not tried";
  EXPECT_EQ(out, nullptr);

  CComObject<CTwo>* inner = nullptr;
  ASSERT_EQ(CComObject<CTwo>::CreateInstance(&inner), S_OK);
  // The inner object was handed out with a count of 0; this assignment takes its first reference,
  // and FinalRelease of the holder gives it back. Without an owner here it would never be
  // destroyed.
  p->m_spInner = static_cast<ITestA*>(inner);
  ASSERT_EQ(p->QueryInterface(uuidof<ITestB>(), &out), S_OK);
  EXPECT_EQ(static_cast<ITestB*>(out)->WhoB(), 'B') << "answered by the inner object";
  // The inner object is not aggregated, so the reference taken by the query sits on it and not on
  // the outer object.
  static_cast<IUnknown*>(out)->Release();
}

// Chaining to a base class's map, from the middle and from the first row.
class CBaseAB : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public ITestB, public Tracked {
 public:
  BEGIN_COM_MAP(CBaseAB)
    COM_INTERFACE_ENTRY(ITestA)
    COM_INTERFACE_ENTRY(ITestB)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'A'; }
  STDMETHODIMP_(int) WhoB() override { return 'B'; }
};

// The base's map stands between two own rows. ITestC is first and gives the identity, ITestA and
// ITestB come from the chain, and ITestD is found only if the walk goes on after the chain has no
// match.
class CChainMiddle : public CBaseAB, public ITestC, public ITestD {
 public:
  BEGIN_COM_MAP(CChainMiddle)
    COM_INTERFACE_ENTRY(ITestC)
    COM_INTERFACE_ENTRY_CHAIN(CBaseAB)
    COM_INTERFACE_ENTRY(ITestD)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoC() override { return 'C'; }
  STDMETHODIMP_(int) WhoD() override { return 'D'; }
};

// Here the chain is the first row, so IUnknown must be answered by the first row of CBaseAB, which
// is ITestA, although ITestC is an interface of this class itself.
class CChainFirst : public CBaseAB, public ITestC {
 public:
  BEGIN_COM_MAP(CChainFirst)
    COM_INTERFACE_ENTRY_CHAIN(CBaseAB)
    COM_INTERFACE_ENTRY(ITestC)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoC() override { return 'C'; }
};

// Queries for Q, calls its one method and drops the reference again, so the count is unchanged
// afterwards. It returns 0 when the interface is not answered, which no letter returned in this
// file equals.
template <class Q>
int who(IUnknown* unk) {
  Q* q = nullptr;
  if (FAILED(unk->QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(&q)))) return 0;
  int r = 0;
  // The branches must be `if constexpr`: Q has only one of the four methods, and a plain `if`
  // would have to compile the calls to the others too.
  if constexpr (std::is_same_v<Q, ITestA>) r = q->WhoA();
  if constexpr (std::is_same_v<Q, ITestB>) r = q->WhoB();
  if constexpr (std::is_same_v<Q, ITestC>) r = q->WhoC();
  if constexpr (std::is_same_v<Q, ITestD>) r = q->WhoD();
  q->Release();
  return r;
}

TEST_F(ComObjectTest, ChainedMapIsWalkedAtItsPlace) {
  CComObject<CChainMiddle>* p = nullptr;
  ASSERT_EQ(CComObject<CChainMiddle>::CreateInstance(&p), S_OK);
  CComPtr<ITestC> c(p);
  EXPECT_EQ(who<ITestA>(c), 'A');
  EXPECT_EQ(who<ITestB>(c), 'B');
  EXPECT_EQ(who<ITestC>(c), 'C');
  EXPECT_EQ(who<ITestD>(c), 'D') << "rows after a failed chain are still tried";
  // The identity follows the map and not the order of base classes: CBaseAB comes first in the
  // class, yet the ITestC row comes first in the map.
  EXPECT_EQ(p->GetUnknown(), static_cast<IUnknown*>(static_cast<ITestC*>(p)));

  CComObject<CChainFirst>* q = nullptr;
  ASSERT_EQ(CComObject<CChainFirst>::CreateInstance(&q), S_OK);
  CComPtr<ITestC> qc(q);
  IUnknown* unk = nullptr;
  ASSERT_EQ(qc->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, static_cast<IUnknown*>(static_cast<ITestA*>(q))) << "identity from the base's first row";
  unk->Release();
  EXPECT_EQ(who<ITestB>(qc), 'B');
  EXPECT_EQ(who<ITestD>(qc), 0);
}

// An interface implemented in a virtual base: the row casts through the class, not by offset.
class CPartB : public ITestB {
 public:
  // The default argument makes this a default constructor, which the most derived class needs for
  // a virtual base it does not name.
  explicit CPartB(int v = 0) : m_value(v) {}
  STDMETHODIMP_(int) WhoB() override { return m_value; }
  int m_value;
};

// Inheriting virtually in both middle classes leaves CVirtual with a single CPartB. With two
// copies the conversion to ITestB would be ambiguous.
class CMiddle1 : public virtual CPartB {};
class CMiddle2 : public virtual CPartB {};

// The value 42 is assigned in the constructor body because an initializer for CPartB would be
// ignored: C++ lets only the most derived class initialise a virtual base, and that is the
// wrapper.
class CVirtual : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public CMiddle1, public CMiddle2, public Tracked {
 public:
  // The wrapper, as most derived class, builds the virtual base with its default constructor.
  CVirtual() { m_value = 42; }
  BEGIN_COM_MAP(CVirtual)
    COM_INTERFACE_ENTRY(ITestA)
    COM_INTERFACE_ENTRY(ITestB)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'A'; }
};

TEST_F(ComObjectTest, InterfaceOfVirtualBaseIsReached) {
  CComObject<CVirtual>* p = nullptr;
  ASSERT_EQ(CComObject<CVirtual>::CreateInstance(&p), S_OK);
  CComPtr<ITestA> a(p);
  EXPECT_EQ(who<ITestB>(a), 42);
  // AddRef through the virtual base's interface reaches the one count.
  CComQIPtr<ITestB> b(a);
  ASSERT_NE(b.p, nullptr);
  // References so far: `a` holds 1, `b` holds 1, and this call makes 3.
  EXPECT_EQ(b->AddRef(), 3u);
  b->Release();
}

// FinalConstruct outcomes.
class CFinal : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public Tracked {
 public:
  BEGIN_COM_MAP(CFinal)
    COM_INTERFACE_ENTRY(ITestA)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'A'; }

  // With the protecting reference the count is 1 on entry. The query makes it 2 and AddRef 3,
  // which is recorded, and the two releases return it to 1. Without that protection the last
  // Release here would reach 0 and destroy the object in the middle of its construction.
  HRESULT FinalConstruct() {
    // A reference taken and dropped here must not destroy the object.
    ITestA* self = nullptr;
    if (FAILED(QueryInterface(&self))) return E_UNEXPECTED;
    s_countSeen = self->AddRef();
    self->Release();
    self->Release();
    if (s_throw) throw std::runtime_error("FinalConstruct");
    return s_result;
  }
  void FinalRelease() { ++g_life.finalReleased; }

  // Static because FinalConstruct runs inside CreateInstance, before the test has a pointer to set
  // anything on. The values outlive a test, so each test sets them before it creates an object.
  static inline HRESULT s_result = S_OK;
  static inline bool s_throw = false;
  static inline ULONG s_countSeen = 0;
};

TEST_F(ComObjectTest, FinalConstructRunsUnderATemporaryReference) {
  CFinal::s_result = S_FALSE;
  CFinal::s_throw = false;
  CComObject<CFinal>* p = nullptr;
  ASSERT_EQ(CComObject<CFinal>::CreateInstance(&p), S_FALSE) << "a success code is passed on";
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(CFinal::s_countSeen, 3u) << "protecting reference + query + AddRef";
  EXPECT_EQ(g_life.destroyed, 0);
  EXPECT_EQ(p->AddRef(), 1u) << "handed out with a count of 0";
  p->Release();
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObject) {
  struct Case {
    const char* name;
    HRESULT result;
    bool throws;
  };
  const std::array<Case, 2> cases{{
      {"failure code", E_ACCESSDENIED, false},
      {"exception", S_OK, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case because the expected counts are absolute; otherwise the second case would
    // see 2 destructions in place of 1.
    g_life = {};
    CFinal::s_result = c.result;
    CFinal::s_throw = c.throws;
    // A non-null start value shows that CreateInstance itself writes null, for the returned
    // failure and for the exception alike.
    CComObject<CFinal>* p = reinterpret_cast<CComObject<CFinal>*>(0x1);
    if (c.throws) {
      EXPECT_THROW(CComObject<CFinal>::CreateInstance(&p), std::runtime_error);
    } else {
      EXPECT_EQ(CComObject<CFinal>::CreateInstance(&p), c.result);
    }
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_life.destroyed, 1);
    EXPECT_EQ(g_life.finalReleased, 1) << "FinalRelease runs on destruction, as after a failed FinalConstruct in ATL";
    // The failed object must also give back its lock on the module, or the module would look in
    // use for good.
    EXPECT_EQ(m_module.GetLockCount(), 0);
  }
  CFinal::s_throw = false;
  CFinal::s_result = S_OK;
}

// A FinalRelease that takes and drops a reference must not destroy the object again.
class CReentrant : public CComObjectRootEx<CComMultiThreadModel>, public ITestA, public Tracked {
 public:
  BEGIN_COM_MAP(CReentrant)
    COM_INTERFACE_ENTRY(ITestA)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'A'; }
  // On a count of plain 0 the local pointer would go to 1 and back to 0, which looks like a second
  // last release. The test expects FinalRelease and the destructor to run once all the same.
  void FinalRelease() {
    ++g_life.finalReleased;
    CComPtr<ITestA> self(this);  // AddRef and Release on a dying object
  }
};

TEST_F(ComObjectTest, ReleaseInsideFinalReleaseDoesNotDestroyTwice) {
  CComObject<CReentrant>* p = nullptr;
  ASSERT_EQ(CComObject<CReentrant>::CreateInstance(&p), S_OK);
  p->AddRef();
  EXPECT_EQ(p->Release(), 0u);
  EXPECT_EQ(g_life.finalReleased, 1);
  EXPECT_EQ(g_life.destroyed, 1);
}

TEST_F(ComObjectTest, ReleaseOfUnreferencedObjectAsserts) {
#ifdef NDEBUG
  GTEST_SKIP() << "the over-release check is an assertion";
#endif
  // The threadsafe style starts the test program anew for the death statement instead of only
  // forking, at the price of running the test body up to that point again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CComObject<CTwo>* p = nullptr;
  ASSERT_EQ(CComObject<CTwo>::CreateInstance(&p), S_OK);
  EXPECT_DEATH(p->Release(), "count is already 0");
  // The fatal Release happened in the child process, so the object here still exists with a count
  // of 0. Taking and dropping one reference destroys it and keeps TearDown's balance.
  p->AddRef();
  p->Release();
}

TEST_F(ComObjectTest, NoLockObjectLeavesModuleCountAlone) {
  CComObjectNoLock<CTwo>* p = nullptr;
  ASSERT_EQ(CComObjectNoLock<CTwo>::CreateInstance(&p), S_OK);
  CComPtr<ITestA> a(p);
  // Read while `a` still holds the object, so 0 means that it never locked the module, not that it
  // has already gone. The CComObject made next brings the count to 1.
  EXPECT_EQ(m_module.GetLockCount(), 0);
  CComObject<CTwo>* q = nullptr;
  ASSERT_EQ(CComObject<CTwo>::CreateInstance(&q), S_OK);
  CComPtr<ITestA> b(q);
  EXPECT_EQ(m_module.GetLockCount(), 1);
}

// Aggregation: COuter aggregates CInner and answers ITestB from it.
class CInner : public CComObjectRootEx<CComSingleThreadModel>, public ITestB, public Tracked {
 public:
  DECLARE_AGGREGATABLE(CInner)
  BEGIN_COM_MAP(CInner)
    COM_INTERFACE_ENTRY(ITestB)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()
  STDMETHODIMP_(int) WhoB() override { return 'I'; }
  HRESULT FinalConstruct() {
    s_controlling = GetControllingUnknown();
    return S_OK;
  }
  // Plain record of the pointer seen during FinalConstruct. It owns no reference and is used only
  // for comparison.
  static inline IUnknown* s_controlling = nullptr;
};

class COuter : public CComObjectRootEx<CComSingleThreadModel>, public ITestA, public Tracked {
 public:
  BEGIN_COM_MAP(COuter)
    COM_INTERFACE_ENTRY(ITestA)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<ITestB>(), m_spInner.p)
  END_COM_MAP()
  DECLARE_GET_CONTROLLING_UNKNOWN()
  STDMETHODIMP_(int) WhoA() override { return 'O'; }
  // Passes this object as the controlling unknown and asks for IID_IUnknown, since under COM's
  // aggregation rules that is how the outer gets the inner's own, non-delegating IUnknown. A
  // failure of the inner becomes the result of the outer's construction.
  HRESULT FinalConstruct() {
    return CInner::_CreatorClass::CreateInstance(GetControllingUnknown(), IID_IUnknown,
                                                 reinterpret_cast<void**>(&m_spInner));
  }
  // The outer owns the inner through this one reference; releasing it ends the inner together with
  // the outer.
  void FinalRelease() { m_spInner.Release(); }
  CComPtr<IUnknown> m_spInner;
};

TEST_F(ComObjectTest, AggregatedInnerDelegatesToOuter) {
  CComObject<COuter>* outer = nullptr;
  ASSERT_EQ(CComObject<COuter>::CreateInstance(&outer), S_OK);
  EXPECT_EQ(g_life.constructed, 2);
  EXPECT_EQ(m_module.GetLockCount(), 2) << "outer and inner each lock the module";
  CComPtr<ITestA> a(outer);
  IUnknown* const identity = outer->GetUnknown();
  EXPECT_EQ(CInner::s_controlling, identity) << "the inner sees the outer as its controlling unknown";

  // Through the outer to the inner's interface.
  ITestB* b = nullptr;
  // `a` holds 1 and this query makes 2. The next two AddRefs give 3 and 4, and their releases
  // return to 2. Each later query through `b` is paired with a Release, so 2 remains until the end
  // of the test.
  ASSERT_EQ(a->QueryInterface(&b), S_OK);
  EXPECT_EQ(b->WhoB(), 'I');
  // The inner's interface delegates all of IUnknown to the outer: one count for the aggregate.
  EXPECT_EQ(b->AddRef(), 3u);
  EXPECT_EQ(a->AddRef(), 4u);
  a->Release();
  b->Release();
  ITestA* back = nullptr;
  ASSERT_EQ(b->QueryInterface(&back), S_OK);
  EXPECT_EQ(back, a.p);
  back->Release();
  IUnknown* unk = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(unk, identity);
  unk->Release();

  // The inner's own IUnknown does not delegate: it is the one object that is different.
  IUnknown* innerSelf = nullptr;
  ASSERT_EQ(outer->m_spInner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&innerSelf)), S_OK);
  EXPECT_EQ(innerSelf, outer->m_spInner.p);
  EXPECT_NE(innerSelf, identity);
  // The inner keeps a separate count for its own IUnknown: 1 held by the outer, 2 after the query,
  // and 1 again here.
  EXPECT_EQ(innerSelf->Release(), 1u) << "the outer's reference is the only one on the inner";

  // Goes through the inner's interface but lowers the outer's count from 2 to 1. Only the release
  // of `a` then reaches 0, so `b` must not be used after that.
  b->Release();
  a.Release();
  EXPECT_EQ(g_life.destroyed, 2) << "releasing the outer destroys the inner with it";
  EXPECT_EQ(m_module.GetLockCount(), 0);
}

// Not derived from Tracked, so its objects do not appear in g_life and TearDown does not check
// them.
class CSolo : public CComObjectRootEx<CComSingleThreadModel>, public ITestA {
 public:
  DECLARE_NOT_AGGREGATABLE(CSolo)
  BEGIN_COM_MAP(CSolo)
    COM_INTERFACE_ENTRY(ITestA)
  END_COM_MAP()
  STDMETHODIMP_(int) WhoA() override { return 'S'; }
};

TEST_F(ComObjectTest, NotAggregatableClassRefusesOuter) {
  CComObject<CTwo>* outer = nullptr;
  ASSERT_EQ(CComObject<CTwo>::CreateInstance(&outer), S_OK);
  CComPtr<ITestA> holder(outer);
  void* out = reinterpret_cast<void*>(0x1);
  // The outer is a real, live object, so the refusal comes from the class and not from a bad
  // argument. The out pointer, preset to a non-null value, must come back null.
  EXPECT_EQ(CSolo::_CreatorClass::CreateInstance(static_cast<IUnknown*>(static_cast<ITestA*>(outer)), IID_IUnknown, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // Without an outer the same creator succeeds. The pointer it returns already owns a reference,
  // so a single Release ends the object.
  ASSERT_EQ(CSolo::_CreatorClass::CreateInstance(nullptr, uuidof<ITestA>(), &out), S_OK);
  EXPECT_EQ(static_cast<ITestA*>(out)->WhoA(), 'S');
  static_cast<IUnknown*>(out)->Release();
}

TEST_F(ComObjectTest, ObjectLockIsRecursiveOnOneThread) {
  // CReentrant is the one class in these tests built on CComMultiThreadModel, which is why the
  // lock test borrows it.
  CComObject<CReentrant>* p = nullptr;
  ASSERT_EQ(CComObject<CReentrant>::CreateInstance(&p), S_OK);
  CComPtr<ITestA> holder(p);
  {
    CReentrant::ObjectLock outerLock(p);
    CReentrant::ObjectLock innerLock(p);  // would deadlock on a plain mutex
    SUCCEED();
  }
}

}  // namespace
