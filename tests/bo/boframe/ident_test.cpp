/*
 * Checks the two identity objects, one for a type and one for an instance, against a small test
 * project that plays the host. The instance takes its name from the project through its context,
 * and its type name, type id and version comparison from the type identity it holds. Its questions
 * need a state that permits use, and a refusal clears the caller's output. Fixture tests build a
 * complete instance with makeInstance and often take one part away, such as the context or the
 * type, to see what the answer falls back to.
 */
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <string>

#include "ident_probe.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "testhost/inner_objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;

// Key of the one object in the test project. makeInstance gives the identity the same id, which is
// how the project finds its name.
constexpr GUID kObject = platform::makeGuid("2A8C1E70-5B3D-4F21-9C64-7E0D13A5B901");
constexpr GUID kType = platform::makeGuid("00000003-1111-2222-3333-444455556666");
// Stands for an id that was not set yet. It differs from g_guidNull, which is what a refused
// question leaves in the output.
constexpr GUID kAllBits = g_guidInvalid;

// Takes a task-memory text handed out by a method.
std::string take(LPSTR text) {
  // Null becomes a marker text: a std::string cannot be built from a null pointer, and the tests
  // can then tell no text from an empty one. The copy is made before the memory is freed.
  std::string result = text != nullptr ? text : "<null>";
  CoTaskMemFree(text);
  return result;
}

// Gives an empty pointer when creation fails; otherwise the returned smart pointer owns the
// object.
template <class T>
CComPtr<CComObject<T>> makeProbe() {
  CComObject<T>* p = nullptr;
  if (FAILED(CComObject<T>::CreateInstance(&p))) return {};
  return CComPtr<CComObject<T>>(p);
}

// The id is the same for each name, so types made here differ in the name alone.
CComPtr<CComObject<CTypeIdentProbe>> makeType(const char* name) {
  auto type = makeProbe<CTypeIdentProbe>();
  type->setTypeName(name);
  type->setTypeID(kType);
  return type;
}

class BoIdentTest : public ::testing::Test {
 protected:
  BoIdentTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    project_ = testhost::make<CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    object.type = kType;
    project_->setObject(kObject, object);
  }
  ~BoIdentTest() override {
    // Released by hand because members are destroyed after this body, which would be after
    // CoUninitialize.
    project_.Release();
    CoUninitialize();
  }

  // An identified instance of a "TOTemperatureControllerType.3.2" in the project, opened shared.
  CComPtr<CComObject<CIdentProbe>> makeInstance(GlobState state = GS_Shared) {
    auto ident = makeProbe<CIdentProbe>();
    // Comes before the other setup calls because the start state must be in place before anything
    // reads the state.
    ident->startIn(state);
    ident->init(kObject);
    ident->setContext(project_->contextOf(kObject));
    ident->setTypeIdent(makeType("TOTemperatureControllerType.3.2"));
    return ident;
  }

  CComPtr<CHostProject> project_;
};

// The name is cut at the first dot, so 3.2 goes in one piece. A dot in first place is no cut, as
// nothing would be left: .3.2 comes back whole. getName gives the full text in each case.
TEST(BoTypeIdentTest, VidNameIsTheNameBeforeTheFirstDot) {
  struct Case {
    const char* name;
    const char* typeName;
    const char* vidName;
  };
  constexpr std::array cases{
      Case{"versioned 2.1", "TOTemperatureControllerType.2.1", "TOTemperatureControllerType"},
      Case{"versioned 3.2", "TOTemperatureControllerType.3.2", "TOTemperatureControllerType"},
      Case{"no dot", "TOTemperatureControllerType", "TOTemperatureControllerType"},
      Case{"leading dot", ".3.2", ".3.2"},
      Case{"trailing dot", "Type.", "Type"},
      Case{"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto type = makeType(c.typeName);
    LPSTR text = nullptr;
    ASSERT_EQ(type->getVIDName(&text), S_OK);
    EXPECT_EQ(take(text), c.vidName);
    ASSERT_EQ(type->getName(&text), S_OK);
    EXPECT_EQ(take(text), c.typeName);
  }
}

// The variable starts as a null id, so the invalid id read first must have been written by the
// call.
TEST(BoTypeIdentTest, TypeIdIsInvalidUntilSet) {
  auto type = makeProbe<CTypeIdentProbe>();
  GUID id{};
  ASSERT_EQ(type->getTypeId(&id), S_OK);
  EXPECT_EQ(id, kAllBits);
  type->setTypeID(kType);
  ASSERT_EQ(type->getTypeId(&id), S_OK);
  EXPECT_EQ(id, kType);
}

TEST(BoTypeIdentTest, NullOutPointersGiveEPointer) {
  auto type = makeType("TOTemperatureControllerType.3.2");
  EXPECT_EQ(type->getName(nullptr), E_POINTER);
  EXPECT_EQ(type->getVIDName(nullptr), E_POINTER);
  EXPECT_EQ(type->getTypeId(nullptr), E_POINTER);
}

TEST(BoTypeIdentTest, ComparesVersionedNamesByNumber) {
  auto type = makeType("TOTemperatureControllerType.3.2");
  EXPECT_LT(type->compareTypeVersion("TOTemperatureControllerType.3.1"), 0);
  EXPECT_LT(type->compareTypeVersion("TOTemperatureControllerType.2.1"), 0);
  EXPECT_GT(type->compareTypeVersion("TOTemperatureControllerType.3.10"), 0);
  EXPECT_EQ(type->compareTypeVersion("TOTemperatureControllerType.3.2.0.0"), 0);
}

TEST_F(BoIdentTest, TypeCreatesHostObjectsThroughTheProjectHandle) {
  testhost::CHostClassRegistration classes;
  ASSERT_TRUE(classes.ok());
  auto type = makeType("TOTemperatureControllerType.3.2");
  CComPtr<IUnknown> created;
  // Creation goes through the project handle, so without one it fails with the type's own code and
  // leaves the output empty.
  EXPECT_EQ(type->createInterfaceByCLSID(CLSID_CExtensionObj, &created), TYPEIDENT_RET_FAILED) << "no handle yet";
  EXPECT_FALSE(created);

  CComPtr<IUnknown> handle;
  DWORD ret = 1;
  // The handle is reached in two steps: the context gives it as IUnknown, and it is then asked for
  // the holder interface that setPrjHdlHolder takes.
  ASSERT_EQ(project_->contextOf(kObject)->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &handle, &ret), S_OK);
  CComPtr<IMC_ProjectHdlHolder> holder;
  ASSERT_EQ(handle->QueryInterface(uuidof<IMC_ProjectHdlHolder>(), reinterpret_cast<void**>(&holder)), S_OK);
  type->setPrjHdlHolder(holder);

  ASSERT_EQ(type->createInterfaceByCLSID(CLSID_CExtensionObj, &created), 0u);
  CComPtr<IMC_ExtensionInit> extension;
  EXPECT_EQ(created->QueryInterface(uuidof<IMC_ExtensionInit>(), reinterpret_cast<void**>(&extension)), S_OK);

  // A class the host cannot create: the host's own code comes back, and no object.
  constexpr CLSID kUnknownClass = platform::makeGuid("0BADC1A5-0000-0000-0000-000000000001");
  CComPtr<IUnknown> none;
  EXPECT_EQ(type->createInterfaceByCLSID(kUnknownClass, &none), testhost::kNoComponent);
  EXPECT_FALSE(none);
  // The handle is set and the class can be created, so this failure comes from the null output
  // pointer.
  EXPECT_EQ(type->createInterfaceByCLSID(CLSID_CExtensionObj, nullptr), TYPEIDENT_RET_FAILED);
}

TEST_F(BoIdentTest, InstanceAnswersNameIdAndTypeThroughTheProject) {
  auto ident = makeInstance();
  LPSTR text = nullptr;
  ASSERT_EQ(ident->getName(&text), S_OK);
  EXPECT_EQ(take(text), "Heater_1");
  GUID id{};
  ASSERT_EQ(ident->getID(&id), S_OK);
  EXPECT_EQ(id, kObject);
  ASSERT_EQ(ident->getTypeName(&text), S_OK);
  EXPECT_EQ(take(text), "TOTemperatureControllerType.3.2");
  ASSERT_EQ(ident->getTypeId(&id), S_OK);
  EXPECT_EQ(id, kType);
}

// setObject puts a new record under the same id. The identity shows the new name without being
// told, so it must not keep a copy of the old one.
TEST_F(BoIdentTest, NameIsAskedFromTheProjectEachTime) {
  auto ident = makeInstance();
  testhost::ProjectObject renamed;
  renamed.name = "Heater_renamed";
  project_->setObject(kObject, renamed);
  EXPECT_STREQ(ident->getObjectName(), "Heater_renamed");
}

TEST_F(BoIdentTest, NameWithoutProjectNavigationIsEmpty) {
  auto ident = makeInstance();
  ident->setContext(nullptr);
  LPSTR text = nullptr;
  ASSERT_EQ(ident->getName(&text), S_OK);
  // An empty text and not null: a missing name is no error here, and the caller still gets a text
  // to free.
  EXPECT_EQ(take(text), "");
}

TEST_F(BoIdentTest, NameOfAnObjectTheProjectDoesNotKnowIsEmpty) {
  auto ident = makeInstance();
  // The context stays in place, so the project is asked and finds nothing under the new id.
  ident->init(platform::makeGuid("99999999-0000-0000-0000-000000000000"));
  EXPECT_STREQ(ident->getObjectName(), "");
}

TEST_F(BoIdentTest, ObjectIdIsInvalidUntilInit) {
  auto ident = makeProbe<CIdentProbe>();
  // Without a usable state getID would be refused, and the missing id could not be seen.
  ident->startIn(GS_Shared);
  GUID id{};
  ASSERT_EQ(ident->getID(&id), S_OK);
  EXPECT_EQ(id, kAllBits);
}

TEST_F(BoIdentTest, TypeQuestionsFailWithoutTypeIdentity) {
  auto ident = makeInstance(GS_New);  // the state would refuse too: the type is asked first
  ident->setTypeIdent(nullptr);
  // Nothing reads through this pointer; it has to differ from null so that the clearing shows.
  auto* const stale = reinterpret_cast<LPSTR>(0x1);
  LPSTR text = stale;
  EXPECT_EQ(ident->getTypeName(&text), E_FAIL);
  EXPECT_EQ(text, nullptr);
  GUID id = kAllBits;
  EXPECT_EQ(ident->getTypeId(&id), E_FAIL);
  EXPECT_EQ(id, g_guidNull);
}

// A refused question hands out no stale value: the caller's text pointer is null, the id null.
TEST_F(BoIdentTest, RefusedStateFailsWithOutValuesCleared) {
  using Text = HRESULT (CBoIdentImpl::*)(LPSTR*);
  using Id = HRESULT (CBoIdentImpl::*)(GUID*);
  // Member pointers let one loop put the same question to several methods; the two lists are split
  // by the type of the output.
  const std::pair<const char*, Text> texts[] = {{"getName", &CBoIdentImpl::getName},
                                                {"getTypeName", &CBoIdentImpl::getTypeName},
                                                {"getInitObjName", &CBoIdentImpl::getInitObjName}};
  const std::pair<const char*, Id> ids[] = {{"getID", &CBoIdentImpl::getID}, {"getTypeId", &CBoIdentImpl::getTypeId}};
  for (GlobState state : {GS_New, GS_ShutDown, GS_Closing}) {
    SCOPED_TRACE(state);
    auto ident = makeInstance(state);
    CBoIdentImpl& asked = *ident;
    for (const auto& [name, method] : texts) {
      SCOPED_TRACE(name);
      LPSTR text = reinterpret_cast<LPSTR>(0x1);
      EXPECT_EQ((asked.*method)(&text), E_FAIL);
      EXPECT_EQ(text, nullptr);
    }
    for (const auto& [name, method] : ids) {
      SCOPED_TRACE(name);
      GUID id = kAllBits;
      EXPECT_EQ((asked.*method)(&id), E_FAIL);
      EXPECT_EQ(id, g_guidNull);
    }
    EXPECT_EQ(ident->getState(), state) << "no action after a refusal";
  }
}

TEST_F(BoIdentTest, NullOutPointersGiveEPointer) {
  auto ident = makeInstance();
  EXPECT_EQ(ident->getName(nullptr), E_POINTER);
  EXPECT_EQ(ident->getID(nullptr), E_POINTER);
  EXPECT_EQ(ident->getTypeName(nullptr), E_POINTER);
  EXPECT_EQ(ident->getTypeId(nullptr), E_POINTER);
  EXPECT_EQ(ident->getInitObjName(nullptr), E_POINTER);
}

// Kept apart from the project's name: the object is called Heater_1 there, yet this text stays
// empty until setInitObjName.
TEST_F(BoIdentTest, InitialNameIsEmptyUntilSet) {
  auto ident = makeInstance();
  LPSTR text = nullptr;
  ASSERT_EQ(ident->getInitObjName(&text), S_OK);
  EXPECT_EQ(take(text), "");
  ident->setInitObjName("TemperatureController_1");
  ASSERT_EQ(ident->getInitObjName(&text), S_OK);
  EXPECT_EQ(take(text), "TemperatureController_1");
}

// The call itself succeeds and the refusal is told twice, in ret and through the progress
// callback, so a host that waits for the callback gets its answer. With a null argument the call
// fails without using the callback, and the count of results stays 1.
TEST_F(BoIdentTest, EnableOnlineIsNotSupportedAndTellsTheCallback) {
  auto ident = makeInstance();
  auto sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  ASSERT_EQ(ident->enableOnline(TRUE, ESProtectProject, sink, &ret), S_OK);
  EXPECT_EQ(ret, IDENT_RET_NOT_SUPPORTED);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{IDENT_RET_NOT_SUPPORTED});

  EXPECT_EQ(ident->enableOnline(TRUE, ESProtectProject, nullptr, &ret), E_POINTER);
  EXPECT_EQ(ident->enableOnline(TRUE, ESProtectProject, sink, nullptr), E_POINTER);
  EXPECT_EQ(sink->finishedResults().size(), 1u);
}

// The three numbers are accepted with S_OK; reading the state before and after shows that it did
// not move.
TEST_F(BoIdentTest, FlashOnlineChangesNothing) {
  auto ident = makeInstance();
  const DWORD before = [&] {
    DWORD state = 0;
    ident->getObjectState(&state);
    return state;
  }();
  EXPECT_EQ(ident->flashOnline(1, 2, 3), S_OK);
  DWORD after = 0;
  ident->getObjectState(&after);
  EXPECT_EQ(after, before);
}

// Kinds 1 to 3 have one hook each. The other numbers tried, 0 and the largest DWORD included,
// return S_OK and reach no hook. Each case gets a new identity because the recorded hooks add up.
TEST_F(BoIdentTest, ProjectInfoKindsReachTheirHooks) {
  struct Case {
    DWORD kind;
    std::vector<std::string> hooks;
  };
  const std::array cases{
      Case{0, {}},
      Case{1, {"onPrjInfoChanged1"}},
      Case{2, {"onLinkDeleted"}},
      Case{3, {"onObjLogAddrChanged"}},
      Case{4, {}},
      Case{0xFFFFFFFF, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto ident = makeInstance();
    EXPECT_EQ(ident->prjInfoChanged(c.kind), S_OK);
    EXPECT_EQ(ident->hooks(), c.hooks);
  }
}

// The question goes on to the type identity; the sign means the same as there.
TEST_F(BoIdentTest, IdentityComparesWithItsTypesVersion) {
  auto ident = makeInstance();
  EXPECT_LT(ident->compareTypeVersion("TOTemperatureControllerType.2.1"), 0);
  EXPECT_EQ(ident->compareTypeVersion("TOTemperatureControllerType.3.2"), 0);
  EXPECT_GT(ident->compareTypeVersion("TOTemperatureControllerType.3.10"), 0);
}

TEST_F(BoIdentTest, ReplacingTheTypeReleasesTheOldOne) {
  auto ident = makeInstance();
  auto first = makeType("TOTemperatureControllerType.3.1");
  ident->setTypeIdent(first);
  // AddRef returns the count after its own increment, so one less is the count before it. The
  // Release that follows puts it back.
  const ULONG held = first->AddRef() - 1;
  first->Release();
  // The local pointer still holds a reference, so the old type outlives its replacement and can be
  // counted again. The drop by one is the reference the identity gave up.
  ident->setTypeIdent(makeType("TOTemperatureControllerType.3.2"));
  const ULONG after = first->AddRef() - 1;
  first->Release();
  EXPECT_EQ(after, held - 1);
}

}  // namespace
