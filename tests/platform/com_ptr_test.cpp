/*
 * Checks the exact reference counts that CComPtr and CComQIPtr leave behind. The pointers are
 * aimed at a stack object that counts AddRef, Release and QueryInterface calls but never deletes
 * itself, so its numbers can still be read after the last reference is gone. The inner scopes in
 * the tests destroy the smart pointers first and let the checks after them see the final count.
 */
#include "platform/com_ptr.h"

#include <array>
#include <utility>

#include <gtest/gtest.h>

namespace {

struct DECLSPEC_NOVTABLE IPtrTestA : IUnknown {
  STDMETHOD_(int, WhoA)() PURE;

 protected:
  ~IPtrTestA() = default;
};
struct DECLSPEC_NOVTABLE IPtrTestB : IUnknown {
  STDMETHOD_(int, WhoB)() PURE;

 protected:
  ~IPtrTestB() = default;
};
// Counted does not implement this one; it serves for queries that must fail.
struct DECLSPEC_NOVTABLE IPtrTestC : IUnknown {
 protected:
  ~IPtrTestC() = default;
};

}  // namespace

QVX_DECLARE_UUID(IPtrTestA, "3D2C1B0A-5F4E-4D3C-9B2A-1F0E0D0C0B01");
QVX_DECLARE_UUID(IPtrTestB, "3D2C1B0A-5F4E-4D3C-9B2A-1F0E0D0C0B02");
QVX_DECLARE_UUID(IPtrTestC, "3D2C1B0A-5F4E-4D3C-9B2A-1F0E0D0C0B03");

namespace {

// A stack object that records its count instead of deleting itself, so every AddRef and
// Release the smart pointers make can be checked exactly.
class Counted final : public IPtrTestA, public IPtrTestB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Counted before any check, so failed queries show up as well.
    ++queries;
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the IPtrTestA side, whichever interface the query came through, so
    // there is one identity to compare with.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, uuidof<IPtrTestA>()))
      *ppv = static_cast<IPtrTestA*>(this);
    else if (IsEqualIID(riid, uuidof<IPtrTestB>()))
      *ppv = static_cast<IPtrTestB*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++count); }
  STDMETHODIMP_(ULONG) Release() override {
    EXPECT_GT(count, 0) << "over-release";
    // Tells a count that dipped to 0 and came back from one that never fell. A real object would
    // have been destroyed at the dip, though the final count looks the same.
    if (--count == 0) ++reachedZero;
    return static_cast<ULONG>(count);
  }
  STDMETHODIMP_(int) WhoA() override { return 'A'; }
  STDMETHODIMP_(int) WhoB() override { return 'B'; }

  int count = 0;
  int reachedZero = 0;
  int queries = 0;
};

TEST(ComPtr, ConstructionCopyAndMoveCountReferences) {
  Counted obj;
  {
    CComPtr<IPtrTestA> a(&obj);
    EXPECT_EQ(obj.count, 1);
    CComPtr<IPtrTestA> copy(a);
    EXPECT_EQ(obj.count, 2);
    CComPtr<IPtrTestA> moved(std::move(copy));
    EXPECT_EQ(obj.count, 2);
    EXPECT_EQ(copy.p, nullptr);
    EXPECT_EQ(moved.p, static_cast<IPtrTestA*>(&obj));
    EXPECT_EQ(moved->WhoA(), 'A');
  }
  // The scope ends with two live references, in `moved` and `a`, while `copy` is empty after the
  // move. They bring the count from 2 to 0, passing zero once.
  EXPECT_EQ(obj.count, 0);
  EXPECT_EQ(obj.reachedZero, 1);
}

TEST(ComPtr, AssignmentReleasesOldAndKeepsSoleReferenceAlive) {
  Counted one, two;
  CComPtr<IPtrTestA> sp(&one);
  struct Case {
    const char* name;
    IPtrTestA* assign;
    int oneCount;
    int twoCount;
    int oneReachedZero;  // how often the count of `one` has fallen to 0 so far
  };
  // The cases build on each other and must run in this order. In the first, releasing before
  // adding would take `one` from 1 to 0 and back to 1; the count would still match, but
  // oneReachedZero would be 1.
  const std::array<Case, 4> cases{{
      {"same pointer while it is the only reference", &one, 1, 0, 0},
      {"another object", &two, 0, 1, 1},
      {"back again", &one, 1, 0, 1},
      {"null", nullptr, 0, 0, 2},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sp = c.assign, c.assign);
    EXPECT_EQ(one.count, c.oneCount);
    EXPECT_EQ(two.count, c.twoCount);
    EXPECT_EQ(one.reachedZero, c.oneReachedZero);
  }

  CComPtr<IPtrTestA> other(&two);
  sp = other;
  EXPECT_EQ(two.count, 2);
  // Both pointers already hold `two`. The move hands over the reference of `other` and drops the
  // one `sp` had, so the count goes from 2 to 1.
  sp = std::move(other);
  EXPECT_EQ(two.count, 1);
  EXPECT_EQ(other.p, nullptr);
}

TEST(ComPtr, OwnershipTransfers) {
  Counted obj;
  CComPtr<IPtrTestA> sp;
  EXPECT_TRUE(!sp);
  EXPECT_TRUE(sp == nullptr);

  sp.Attach(&obj);  // takes a reference the caller already counted
  obj.AddRef();
  EXPECT_EQ(obj.count, 1);
  EXPECT_TRUE(sp == static_cast<IPtrTestA*>(&obj));

  IPtrTestA* copied = nullptr;
  EXPECT_EQ(sp.CopyTo(&copied), S_OK);
  EXPECT_EQ(copied, sp.p);
  EXPECT_EQ(obj.count, 2);
  copied->Release();
  EXPECT_EQ(sp.CopyTo(nullptr), E_POINTER);

  // Detach gives the reference to the caller without releasing it, so the count stays at 1 and the
  // later Attach takes it over without adding one.
  IPtrTestA* detached = sp.Detach();
  EXPECT_EQ(sp.p, nullptr);
  EXPECT_EQ(obj.count, 1);
  sp.Attach(detached);
  sp.Release();
  EXPECT_EQ(sp.p, nullptr);
  EXPECT_EQ(obj.count, 0);
  sp.Release();  // empty: nothing happens
  EXPECT_EQ(obj.reachedZero, 1);
}

TEST(ComPtr, AddressAndQueryInterfaceFillOutParameters) {
  Counted obj;
  CComPtr<IPtrTestA> a(&obj);
  CComPtr<IPtrTestB> b;
  // Taking the address of an empty pointer exposes the raw pointer inside. The reference added by
  // the query then belongs to `b`, which releases it.
  ASSERT_EQ(a->QueryInterface(uuidof<IPtrTestB>(), reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(b->WhoB(), 'B');
  CComPtr<IPtrTestB> b2;
  ASSERT_EQ(a.QueryInterface(&b2), S_OK);
  EXPECT_EQ(b2.p, b.p);
  CComPtr<IPtrTestC> c;
  EXPECT_EQ(a.QueryInterface(&c), E_NOINTERFACE);
  EXPECT_EQ(c.p, nullptr);
  // One reference each for `a`, `b` and `b2`; the failed query for `c` added none.
  EXPECT_EQ(obj.count, 3);
}

TEST(ComQIPtr, QueriesForeignInterfacesAndAddRefsItsOwn) {
  Counted obj;
  IUnknown* unk = static_cast<IPtrTestA*>(&obj);
  {
    CComQIPtr<IPtrTestB> b(unk);
    ASSERT_NE(b.p, nullptr);
    EXPECT_EQ(b->WhoB(), 'B');
    EXPECT_EQ(obj.count, 1);
    CComQIPtr<IPtrTestC> c(unk);
    EXPECT_EQ(c.p, nullptr) << "an object that does not answer leaves it empty";
    EXPECT_EQ(obj.count, 1);
    // Compared before and after, since the count alone cannot show whether the reference came from
    // a query or a plain AddRef.
    const int queries = obj.queries;
    CComQIPtr<IPtrTestA> a(static_cast<IPtrTestA*>(&obj));
    EXPECT_EQ(obj.queries, queries) << "its own type is only AddRef'd";
    EXPECT_EQ(obj.count, 2);
    CComQIPtr<IPtrTestB> none(static_cast<IUnknown*>(nullptr));
    EXPECT_EQ(none.p, nullptr);
  }
  EXPECT_EQ(obj.count, 0);

  Counted other;
  CComQIPtr<IPtrTestB> b(static_cast<IUnknown*>(static_cast<IPtrTestA*>(&obj)));
  // Assigning queries the new object and lets go of the old one: `obj` falls to 0 and `other`
  // rises to 1.
  b = static_cast<IUnknown*>(static_cast<IPtrTestA*>(&other));
  EXPECT_EQ(obj.count, 0);
  EXPECT_EQ(other.count, 1);
  b = static_cast<IUnknown*>(nullptr);
  EXPECT_EQ(other.count, 0);
}

TEST(ComQIPtr, OfIUnknownHoldsTheIdentity) {
  Counted obj;
  {
    // The IPtrTestB pointer converts to IUnknown without a query, but that would give the second
    // base's address. Expecting the IPtrTestA side shows that the object was really asked for its
    // identity.
    CComQIPtr<IUnknown> identity(static_cast<IPtrTestB*>(&obj));
    EXPECT_EQ(identity.p, static_cast<IUnknown*>(static_cast<IPtrTestA*>(&obj)));
    EXPECT_EQ(obj.count, 1);
  }
  EXPECT_EQ(obj.count, 0);
}

}  // namespace
