// The checker's context object: it answers all eleven interfaces, passes calls on to the host
// context while attached, answers E_FAIL detached without touching outputs, keeps the host's
// E_NOTIMPL methods, and holds exactly one reference per interface however often it attaches.
#include "sc/context_symchk.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

const GUID kObj{0x20, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// Holds a host project and the context under test, which starts detached; a test that needs the
// host calls setContext itself. The members are counted pointers, so the references taken in SetUp
// are released with the fixture.
class ContextSymChkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    // A class other than 0 and 77, the presets used by the tests, so that a getObjClass result of
    // 2 can only come from the project.
    object.objClass = 2;
    project->setObject(kObj, object);
    CComObject<CContextSymChk>* raw = nullptr;
    ASSERT_EQ(CComObject<CContextSymChk>::CreateInstance(&raw), S_OK);
    // CreateInstance follows ATL in handing out an object without a reference; this assignment
    // takes the first one and from then on owns the object.
    context = raw;
  }
  template <class I>
  CComPtr<I> face() {
    // QueryInterface stores a pointer that is already counted, so p takes it over without another
    // AddRef. In calls such as face<I>()->method() the temporary lives to the end of the full
    // expression, which covers the call.
    CComPtr<I> p;
    EXPECT_EQ(context->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&p)), S_OK);
    return p;
  }
  // Release returns the count that remains, so the pair reads the count without changing it: 3
  // goes to 4 and Release reports 3.
  ULONG projectRefs() {
    project->AddRef();
    return project->Release();
  }
  IMC_Context* hostContext() { return static_cast<IMC_Context*>(project.p); }

  CComPtr<testhost::CHostProject> project;
  CComPtr<CComObject<CContextSymChk>> context;
};

TEST_F(ContextSymChkTest, AnswersElevenInterfacesAttachedOrNotAndNothingElse) {
  const std::array<IID, 11> iids = {uuidof<IMC_Context>(),           uuidof<IMC_PmCreateObjectAccessor>(),
                                    uuidof<IMC_ProjectNavigate>(),   uuidof<IMC_Notify>(),
                                    uuidof<IMC_NotifySubscribe>(),   uuidof<IMC_Link>(),
                                    uuidof<IMC_InstallNavigate>(),   uuidof<IMC_InstallationDetails>(),
                                    uuidof<IMC_InternalInstallation>(), uuidof<IMC_InternalSignalSubscribe>(),
                                    uuidof<IMC_InternalSignal>()};
  // The detached pass has to come first, because nothing in the loop detaches the context again.
  for (bool attached : {false, true}) {
    SCOPED_TRACE(attached ? "attached" : "detached");
    if (attached) context->setContext(hostContext());
    for (const IID& iid : iids) {
      CComPtr<IUnknown> p;
      EXPECT_EQ(context->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
      EXPECT_NE(p, nullptr);
    }
    CComPtr<IUnknown> unknown;
    EXPECT_EQ(context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    CComPtr<IUnknown> other;
    // An interface outside the list must be refused with a null result, and a null output address
    // must be caught before anything is written through it.
    EXPECT_EQ(context->QueryInterface(uuidof<IMC_PmObjectData>(), reinterpret_cast<void**>(&other)), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(context->QueryInterface(uuidof<IMC_Notify>(), nullptr), E_POINTER);
  }
}

TEST_F(ContextSymChkTest, DetachedCallsAnswerFailAndLeaveOutputsAlone) {
  // The second pass attaches and detaches first, so it would show any host pointer that
  // setContext(nullptr) failed to drop.
  for (bool everAttached : {false, true}) {
    SCOPED_TRACE(everAttached ? "after setContext(null)" : "never attached");
    if (everAttached) {
      context->setContext(hostContext());
      context->setContext(nullptr);
    }
    // The outputs start at 77, a value that no call here should produce. Since ret is passed to
    // most of the calls below and never reset, its last check also covers the calls made after the
    // first one.
    LONG cls = 77;
    DWORD ret = 77;
    EXPECT_EQ(face<IMC_ProjectNavigate>()->getObjClass(kObj, &cls, &ret), E_FAIL);
    EXPECT_EQ(cls, 77);
    EXPECT_EQ(ret, 77u);
    CComPtr<IUnknown> tool;
    EXPECT_EQ(face<IMC_InstallNavigate>()->getToolByToolTypeID(kObj, &tool, &ret), E_FAIL);
    EXPECT_EQ(tool, nullptr);
    EXPECT_EQ(face<IMC_Notify>()->onNotifyEvent(0, 1, 1, &kObj), E_FAIL);
    DWORD cookie = 77;
    EXPECT_EQ(face<IMC_NotifySubscribe>()->unsubscribe(1, &ret), E_FAIL);
    EXPECT_EQ(face<IMC_InternalSignalSubscribe>()->subscribeByIDList(57, 1, &kObj, 0, nullptr, 0, &cookie, &ret),
              E_FAIL);
    EXPECT_EQ(cookie, 77u);
    EXPECT_EQ(face<IMC_InternalSignal>()->raiseSignal(57, 1, &kObj), E_FAIL);
    EXPECT_EQ(face<IMC_InternalSignal>()->raiseSignalFrom(57, kObj, 1, &kObj), E_FAIL);
    EXPECT_EQ(face<IMC_PmCreateObjectAccessor>()->createAsyncObjectAccessor(nullptr, &ret), E_FAIL);
    EXPECT_EQ(face<IMC_InstallationDetails>()->getAttributeByTypeID(kObj, nullptr, nullptr, &ret), E_FAIL);
    EXPECT_EQ(face<IMC_InternalInstallation>()->getClsidByToolTypeID(kObj, 0, nullptr, &ret), E_FAIL);
    EXPECT_EQ(face<IMC_Context>()->getInterfaceByCLSID(kObj, nullptr, &ret), E_FAIL);
    EXPECT_EQ(face<IMC_Context>()->reservedMethod5(&ret), E_FAIL);
    EXPECT_EQ(ret, 77u);
  }
}

TEST_F(ContextSymChkTest, TheHostsUnofferedMethodsAnswerNotImplementedEvenAttached) {
  context->setContext(hostContext());
  // The three interfaces are fetched once and kept, so the same pointers serve both before and
  // after the context is detached.
  CComPtr<IMC_InstallationDetails> details = face<IMC_InstallationDetails>();
  CComPtr<IMC_InternalInstallation> internal = face<IMC_InternalInstallation>();
  CComPtr<IMC_Context> ctx = face<IMC_Context>();
  DWORD ret = 0;
  // The calls go to three interfaces and differ in their parameters; std::function gives them one
  // type, so a single loop can run them. The lambdas capture locals by reference and must not
  // outlive this test.
  const std::array<std::function<HRESULT()>, 10> calls = {
      [&] { return details->reservedDetails1(&ret); },  [&] { return details->reservedDetails2(&ret); },
      [&] { return details->reservedDetails6(&ret); },  [&] { return details->reservedDetails7(&ret); },
      [&] { return details->reservedDetails12(&ret); }, [&] { return details->reservedDetails13(&ret); },
      [&] { return internal->reservedMethod5(&ret); },  [&] { return ctx->getObjectStorage(nullptr, &ret); },
      [&] { return ctx->reservedMethod2(&ret); },       [&] { return ctx->reservedMethod3(&ret); }};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i](), E_NOTIMPL);
  }
  // The host's own answer of a passed-on reserved method reaches the caller (the project: E_NOTIMPL
  // too), so a method of the list above is told apart by the detached answer.
  context->setContext(nullptr);
  // Detached, a passed-on method changes its answer to E_FAIL, while one the context answers by
  // itself keeps E_NOTIMPL.
  EXPECT_EQ(details->reservedDetails4(&ret), E_FAIL);
  EXPECT_EQ(details->reservedDetails1(&ret), E_NOTIMPL);
}

TEST_F(ContextSymChkTest, AttachingTwiceHoldsOneReferencePerInterface) {
  // The count already includes the fixture's own reference, so the checks below compare
  // differences and not absolute values.
  const ULONG before = projectRefs();
  context->setContext(hostContext());
  const ULONG once = projectRefs();
  // The host context and the six project services the project offers: IMC_ProjectNavigate,
  // IMC_Link, IMC_InstallNavigate, IMC_InstallationDetails, IMC_Notify, IMC_PmCreateObjectAccessor.
  EXPECT_EQ(once - before, 7u);
  // Attaching the same host again must give back or keep the seven references already held; taking
  // seven more without a release would leave the difference at 14.
  context->setContext(hostContext());
  EXPECT_EQ(projectRefs(), once);
  // Detaching returns all seven, so the context no longer keeps the project alive.
  context->setContext(nullptr);
  EXPECT_EQ(projectRefs(), before);
}

TEST_F(ContextSymChkTest, HostAnswersPassThroughUnchanged) {
  context->setContext(hostContext());
  CComPtr<IMC_ProjectNavigate> nav = face<IMC_ProjectNavigate>();
  LONG cls = 0;
  // Preset to 7, so the 0 expected below has to be written by the call.
  DWORD ret = 7;
  EXPECT_EQ(nav->getObjClass(kObj, &cls, &ret), S_OK);
  EXPECT_EQ(cls, 2);
  EXPECT_EQ(ret, 0u);
  // Sets both the HRESULT and the ret value for the named call. S_OK with a non-zero ret shows
  // that the two travel separately and that the context does not turn one into the other.
  project->failCall("getObjClass", S_OK, 0x1234);
  EXPECT_EQ(nav->getObjClass(kObj, &cls, &ret), S_OK);
  EXPECT_EQ(ret, 0x1234u);
  // A failing host call must still deliver its ret value along with the error code.
  project->failCall("getObjClass", E_ACCESSDENIED, 0x55);
  EXPECT_EQ(nav->getObjClass(kObj, &cls, &ret), E_ACCESSDENIED);
  EXPECT_EQ(ret, 0x55u);
  // A service the host context does not offer answers E_FAIL while attached.
  DWORD cookie = 0;
  EXPECT_EQ(face<IMC_NotifySubscribe>()->unsubscribe(cookie, &ret), E_FAIL);
}

}  // namespace
