/*
 * Checks how a type object creates its aggregated inner object, passes the project handle holder
 * on to it and leaves the host's type cache on its final release. makeType runs the construction,
 * and two static switches change what happens during it. A CHostClassRegistration in scope makes
 * the inner object creatable; without one the construction fails. The test host records calls to
 * the inner object and removals from the cache, and the tests read those records afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bo/boframe/shared_base_type.h"
#include "hostif/installation.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "testhost/project_handle.h"

namespace {

constexpr GUID kSharedTypeObject = platform::makeGuid("6B0F3E2A-1C9D-4A7E-B5F4-0D8C2E1A3B57");
constexpr GUID kSharedType = platform::makeGuid("00000003-AAAA-BBBB-CCCC-DDDDEEEEFFFF");

// A type object on the shared type object. What it does before the base's final construction
// is set per test: hand over a holder first, or skip the final construction.
class CSharedTypeProbe : public CComObjectRootEx<CComSingleThreadModel>, public CSharedBaseObjectType {
 public:
  BEGIN_COM_MAP(CSharedTypeProbe)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  // Static because CreateInstance takes no arguments and runs FinalConstruct at once, which leaves
  // no moment to set a member. The pointer is borrowed and holds no reference.
  static inline IUnknown* s_holderFirst = nullptr;
  static inline bool s_finalConstruct = true;

  HRESULT FinalConstruct() {
    setTypeID(kSharedType);
    // At this point the base has not created its inner object, so the holder can only be kept for
    // later. A failure here fails the whole creation.
    if (s_holderFirst != nullptr && FAILED(initPrjHdl(s_holderFirst))) return E_FAIL;
    return s_finalConstruct ? CSharedBaseObjectType::FinalConstruct() : S_OK;
  }
  void FinalRelease() { CSharedBaseObjectType::FinalRelease(); }

  // Borrowed: the caller gets no reference, and the pointer is valid only until the final release.
  IUnknown* inner() const { return m_spIInnerUnkOEM; }
};

using TypePtr = CComPtr<CComObject<CSharedTypeProbe>>;

// CreateInstance returns an object with a reference count of zero, and the assignment takes the
// first reference. After a failure p is still null, so out ends up empty.
HRESULT makeType(TypePtr& out) {
  CComObject<CSharedTypeProbe>* p = nullptr;
  const HRESULT hr = CComObject<CSharedTypeProbe>::CreateInstance(&p);
  out = p;
  return hr;
}

// Keeps the recorded order, which lets tests tell the first hand-over from the second.
std::vector<testhost::InnerObjectCall> prjHdlCalls() {
  std::vector<testhost::InnerObjectCall> calls;
  for (const testhost::InnerObjectCall& call : testhost::innerObjectCalls())
    if (call.method == "initPrjHdl") calls.push_back(call);
  return calls;
}

class SharedBaseTypeTest : public ::testing::Test {
 protected:
  SharedBaseTypeTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.type = kSharedType;
    project_->setObject(kSharedTypeObject, object);
    DWORD ret = 1;
    project_->contextOf(kSharedTypeObject)->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &handle_, &ret);
    // Drops whatever the set-up caused, so that call counts start at zero.
    testhost::clearInnerObjectCalls();
  }
  // The switches outlive a test and would change the next one if not reset. The borrowed holder is
  // cleared before the handle it points to is released.
  ~SharedBaseTypeTest() override {
    CSharedTypeProbe::s_holderFirst = nullptr;
    CSharedTypeProbe::s_finalConstruct = true;
    handle_.Release();
    project_.Release();
    CoUninitialize();
  }

  CComPtr<testhost::CHostProject> project_;
  CComPtr<IUnknown> handle_;  // the project handle, which is also its own holder
};

TEST_F(SharedBaseTypeTest, AggregatesTheInnerObjectOnce) {
  // Declared before the type, so it is destroyed after it and covers the type's whole life.
  testhost::CHostClassRegistration classes;
  TypePtr type;
  ASSERT_EQ(makeType(type), S_OK);
  IUnknown* inner = type->inner();
  ASSERT_NE(inner, nullptr);
  // Called a second time by hand; CreateInstance has already run it once.
  EXPECT_EQ(type->FinalConstruct(), S_OK);
  EXPECT_EQ(type->inner(), inner) << "a second final construction creates nothing";
  // The inner object answers for the type object: its interfaces lead back to the outer identity.
  CComPtr<IMC_InternalPrjHdlInit> innerInit;
  // The inner unknown answers for itself, but an interface obtained from it delegates to the outer
  // object. That is why the next query for IUnknown gives the type's identity.
  ASSERT_EQ(inner->QueryInterface(uuidof<IMC_InternalPrjHdlInit>(), reinterpret_cast<void**>(&innerInit)), S_OK);
  CComPtr<IUnknown> identity;
  ASSERT_EQ(innerInit->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity.p, type->GetControllingUnknown());
}

TEST_F(SharedBaseTypeTest, HolderGivenBeforeFinalConstructionReachesTheInnerObject) {
  testhost::CHostClassRegistration classes;
  CSharedTypeProbe::s_holderFirst = handle_;
  TypePtr type;
  ASSERT_EQ(makeType(type), S_OK);
  EXPECT_NE(type->prjHdlHolder(), nullptr);
  const auto calls = prjHdlCalls();
  // The inner object did not exist when the holder was given, so this one call must come from the
  // base's final construction.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].hadArgument);
}

TEST_F(SharedBaseTypeTest, InitPrjHdlKeepsAndPassesOnTheHolderAndNullClearsIt) {
  testhost::CHostClassRegistration classes;
  TypePtr type;
  ASSERT_EQ(makeType(type), S_OK);
  EXPECT_EQ(type->initPrjHdl(handle_), S_OK);
  EXPECT_NE(type->prjHdlHolder(), nullptr);
  EXPECT_EQ(type->initPrjHdl(nullptr), S_OK);
  EXPECT_EQ(type->prjHdlHolder(), nullptr);
  const auto calls = prjHdlCalls();
  // Construction without a holder passes nothing on, so the two calls are exactly the two made
  // above.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].hadArgument);
  EXPECT_FALSE(calls[1].hadArgument) << "the null holder is passed on as well";
}

TEST_F(SharedBaseTypeTest, FinalReleaseDropsTheTypeFromTheHostsCache) {
  testhost::CHostClassRegistration classes;
  TypePtr type;
  ASSERT_EQ(makeType(type), S_OK);
  // Gives the type its way to the project; the removal on release goes through this holder.
  type->initPrjHdl(handle_);
  type.Release();
  const auto removals = project_->typeCacheRemovals();
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].first, kSharedType);
  EXPECT_EQ(removals[0].second, ESProtectType);
}

TEST_F(SharedBaseTypeTest, ClosedProjectMeansNoCacheCall) {
  testhost::CHostClassRegistration classes;
  TypePtr type;
  ASSERT_EQ(makeType(type), S_OK);
  type->initPrjHdl(handle_);
  CComPtr<IMC_InternalProjectHdl> internal;
  ASSERT_EQ(handle_->QueryInterface(uuidof<IMC_InternalProjectHdl>(), reinterpret_cast<void**>(&internal)), S_OK);
  // The cast relies on the handle being the test host's own class, the only one that offers
  // closeProject here.
  static_cast<testhost::CProjectHandle*>(internal.p)->closeProject();
  // Called directly so that the type object still exists afterwards and its inner pointer can be
  // read.
  type->FinalRelease();
  EXPECT_TRUE(project_->typeCacheRemovals().empty());
  EXPECT_EQ(type->inner(), nullptr) << "the inner object goes all the same";
}

TEST_F(SharedBaseTypeTest, InnerObjectNotCreatableFailsTheCreationButStillLeavesTheCache) {
  // No class registration: the inner object cannot be created.
  CSharedTypeProbe::s_holderFirst = handle_;
  TypePtr type;
  const HRESULT hr = makeType(type);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_FALSE(type);
  // The holder was given before the inner object failed, so the release of the half-built object
  // could still reach the project.
  EXPECT_EQ(project_->typeCacheRemovals().size(), 1u) << "the final release still ran";
}

TEST_F(SharedBaseTypeTest, FinalReleaseWithoutFinalConstructionDoesNothing) {
  CSharedTypeProbe::s_holderFirst = handle_;
  // The creation succeeds and a holder is present, but the base's final construction never runs. A
  // holder alone must not lead to a removal from the cache.
  CSharedTypeProbe::s_finalConstruct = false;
  TypePtr type;
  ASSERT_EQ(makeType(type), S_OK);
  type.Release();
  EXPECT_TRUE(project_->typeCacheRemovals().empty());
}

}  // namespace
