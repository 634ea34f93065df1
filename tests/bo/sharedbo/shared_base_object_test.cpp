/*
 * Takes a shared object through its life: aggregating two inner objects, counted binding to a
 * type, id and context, saving and loading, notifications, shutting shadows down and setting the
 * online flag. The inner objects record what reaches them in a list outside the fixture, which
 * empties it for each test; callsOf picks one method's calls from it. Inits and deinits have to
 * pair up, and only the outermost pair reaches the inner objects. Some failures show up in the
 * trace log alone, which is why many cases count trace lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../boframe/ident_probe.h"
#include "base/fs/fs_mem.h"
#include "bo/sharedbo/shared_base_object.h"
#include "co/settings/cached_settings.h"
#include "co/settings/module_version.h"
#include "hostif/protection.h"
#include "platform/com_runtime.h"
#include "shared_probe.h"
#include "storage_double.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "../trace_log.h"

namespace {

constexpr GUID kSharedObject = platform::makeGuid("6D1E2B40-7A3C-4E59-8B21-0F4C9A3E5D12");
constexpr GUID kOther = platform::makeGuid("6D1E2B40-7A3C-4E59-8B21-0F4C9A3E5D13");
constexpr GUID kType = platform::makeGuid("00000005-3C1A-4B7E-9D20-6E1F2A3B4C5D");

// Copies the calls recorded so far; a test that goes on using the object has to fetch them again.
std::vector<testhost::InnerObjectCall> callsOf(const char* method) {
  std::vector<testhost::InnerObjectCall> out;
  for (const auto& call : testhost::innerObjectCalls())
    if (call.method == method) out.push_back(call);
  return out;
}

// A context that answers the project-handle request as a test sets.
class CHandleRefusingContext : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Context {
 public:
  BEGIN_COM_MAP(CHandleRefusingContext)
    COM_INTERFACE_ENTRY(IMC_Context)
  END_COM_MAP()
  STDMETHOD(getObjectStorage)(IStorage**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedMethod2)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedMethod3)(DWORD*) override { return E_NOTIMPL; }
  // Delivers no interface in either case. A non-zero `answer` goes out through pdwRet together
  // with E_FAIL, so the caller gets both the failed HRESULT and the reason; 0 would give S_OK with
  // a null pointer.
  STDMETHOD(getInterfaceByCLSID)(CLSID, IUnknown** ppUnk, DWORD* pdwRet) override {
    *ppUnk = nullptr;
    *pdwRet = answer;
    return answer != 0 ? E_FAIL : S_OK;
  }
  STDMETHOD(reservedMethod5)(DWORD*) override { return E_NOTIMPL; }
  DWORD answer = 9;
};

class SharedBaseObjectTest : public ::testing::Test {
 protected:
  // The logs are cleared last, because making the object already runs its construction; tests then
  // count their own calls only.
  SharedBaseObjectTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration_.emplace();
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    project_->setObject(kSharedObject, object);
    type_ = testhost::make<CTypeIdentProbe>();
    type_->setTypeID(kType);
    context_ = project_->contextOf(kSharedObject);
    object_ = testhost::make<CSharedProbe>();
    testhost::clearInnerObjectCalls();
    tracelog::clear();
  }
  // Lets go by hand, since the members would otherwise be released after CoUninitialize. No deinit
  // is done here: a test that inits the object undoes it itself.
  ~SharedBaseObjectTest() override {
    object_.Release();
    context_.Release();
    type_.Release();
    project_.Release();
    registration_.reset();
    CoUninitialize();
  }

  // Nested inits with equal arguments pass the same context object.
  bool init() { return object_->initSharedObjInstance(type_, kSharedObject, context_); }
  // Null type, invalid id and null context together ask for a deinit. A null context alone does
  // not, as the init without context shows.
  bool deinit() { return object_->initSharedObjInstance(nullptr, g_guidInvalid, nullptr); }

  std::optional<testhost::CHostClassRegistration> registration_;
  CComPtr<testhost::CHostProject> project_;
  CComPtr<CTypeIdentProbe> type_;
  CComPtr<IMC_Context> context_;
  CComPtr<CSharedProbe> object_;
};

// --- aggregation ---

TEST_F(SharedBaseObjectTest, FinalConstructAggregatesBothInnerObjectsOnce) {
  ASSERT_TRUE(object_);
  IUnknown* const extension = object_->extension();
  IUnknown* const oem = object_->oem();
  ASSERT_NE(extension, nullptr);
  ASSERT_NE(oem, nullptr);

  // The inner objects' interfaces lead back to the instance: they are aggregated.
  CComPtr<IMC_ExtensionInit> spExt;
  ASSERT_EQ(object_->GetUnknown()->QueryInterface(uuidof<IMC_ExtensionInit>(), reinterpret_cast<void**>(&spExt)), S_OK);
  CComPtr<IMC_Ident> spBack;
  ASSERT_EQ(spExt->QueryInterface(uuidof<IMC_Ident>(), reinterpret_cast<void**>(&spBack)), S_OK);
  EXPECT_EQ(spBack.p, static_cast<IMC_Ident*>(object_.p));
  CComPtr<IMC_InternalPrjHdlInit> spOem;
  EXPECT_EQ(object_->GetUnknown()->QueryInterface(uuidof<IMC_InternalPrjHdlInit>(), reinterpret_cast<void**>(&spOem)),
            S_OK);

  // Creation has already run FinalConstruct once. Running it again finds both inner objects
  // present and keeps them, so the pointers compare equal.
  EXPECT_EQ(object_->FinalConstruct(), S_OK);
  EXPECT_EQ(object_->extension(), extension);
  EXPECT_EQ(object_->oem(), oem);

  // Interfaces of an aggregated object count on the outer one and do not keep the inner object
  // alive. They are released before FinalRelease drops the inner objects, or the pointers would
  // dangle.
  spExt.Release();
  spBack.Release();
  spOem.Release();
  object_->FinalRelease();
  EXPECT_EQ(object_->extension(), nullptr);
  EXPECT_EQ(object_->oem(), nullptr);
  object_->FinalRelease();  // a second release changes nothing
}

TEST_F(SharedBaseObjectTest, FailingExtensionLeavesTheInnerObjectUncreated) {
  // The fixture's object already has its inner objects and FinalConstruct would keep them, so they
  // are dropped first. With both classes unregistered the extension fails; the missing second
  // trace shows that the other object was not tried after it.
  object_->FinalRelease();
  registration_.reset();  // neither class can be created now
  const HRESULT hr = object_->FinalConstruct();
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(object_->extension(), nullptr);
  EXPECT_EQ(object_->oem(), nullptr);
  EXPECT_EQ(tracelog::count("error calling m_spIInnerUnkExt.CoCreateInstance(clsid, GetControllingUnknown())"), 1);
  EXPECT_EQ(tracelog::count("m_spIInnerUnkOEM.CoCreateInstance"), 0);
  registration_.emplace();
}

TEST_F(SharedBaseObjectTest, WithoutExtensionOnlyTheInnerObjectIsCreated) {
  object_->FinalRelease();
  // Has to change between FinalRelease and FinalConstruct, since the choice is made while
  // constructing.
  object_->withExtension = false;
  EXPECT_EQ(object_->FinalConstruct(), S_OK);
  EXPECT_EQ(object_->extension(), nullptr);
  EXPECT_NE(object_->oem(), nullptr);
  // Initialisation then binds no extension, only the project handle.
  EXPECT_TRUE(init());
  EXPECT_TRUE(callsOf("initInstance").empty());
  EXPECT_EQ(callsOf("initPrjHdl").size(), 1u);
  EXPECT_TRUE(deinit());
}

// An extension object without IMC_ExtensionInit (the inner object's class stands in for one).
TEST_F(SharedBaseObjectTest, ExtensionWithoutItsInterface) {
  object_->FinalRelease();
  object_->extensionClsid = CLSID_CCorviaOemObj;
  ASSERT_EQ(object_->FinalConstruct(), S_OK);
  ASSERT_NE(object_->extension(), nullptr);
  object_->startIn(GS_Exclusive);
  // False reports the missing interface, yet id and project handle are bound, so a deinit is still
  // due. The trace total grows with each attempt: 1 after init, 3 after save and load, 5 after
  // deinit and shutdown.
  EXPECT_FALSE(init());
  EXPECT_EQ(tracelog::count("couldn't get IMC_ExtensionInit"), 1);
  EXPECT_EQ(object_->getObjectID(), kSharedObject);  // bound all the same
  EXPECT_EQ(callsOf("initPrjHdl").size(), 1u);  // the inner object still got the handle
  CComPtr<IStorage> stg;
  ASSERT_TRUE(fsCreateMemStorage(&stg));
  EXPECT_EQ(object_->saveSharedObjInstance(stg, 0), SHAREDBO_RET_INTERNAL);
  EXPECT_EQ(object_->loadSharedObjInstance(stg, 0), SHAREDBO_RET_INTERNAL);
  EXPECT_EQ(tracelog::count("couldn't get IMC_ExtensionInit"), 3);
  EXPECT_FALSE(deinit());
  ASSERT_TRUE(object_->doAction(GA_ShutDown));  // traced only
  EXPECT_EQ(tracelog::count("couldn't get IMC_ExtensionInit"), 5);
}

TEST_F(SharedBaseObjectTest, ExtensionClassIdWithAndWithoutPointer) {
  // The qualified name avoids the virtual call, so an override in the probe plays no part. The
  // answer is true with or without a pointer, so a caller may ask whether there is an extension
  // without fetching its class id.
  EXPECT_TRUE(object_->CSharedBaseObject::getExtensionClsid(nullptr));
  CLSID clsid{};
  EXPECT_TRUE(object_->CSharedBaseObject::getExtensionClsid(&clsid));
  EXPECT_EQ(clsid, CLSID_CExtensionObj);
}

// --- counted initialisation ---

TEST_F(SharedBaseObjectTest, NestedInitsBindOnceAndTheLastDeinitUnbinds) {
  ASSERT_TRUE(init());
  auto inits = callsOf("initInstance");
  auto handles = callsOf("initPrjHdl");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].typeId, kType);
  EXPECT_TRUE(inits[0].hadArgument);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_TRUE(handles[0].hadArgument);
  EXPECT_EQ(object_->getObjectID(), kSharedObject);
  EXPECT_EQ(object_->typeIdent(), static_cast<CBoTypeIdentImpl*>(type_.p));
  EXPECT_NE(object_->getIContext(), nullptr);

  EXPECT_TRUE(init());  // same arguments: only counted
  // The count goes from 2 to 1, a success that does not touch the inner objects. The second deinit
  // below takes it to 0 and calls both once more without an argument, which unbinds them.
  EXPECT_TRUE(deinit());
  EXPECT_EQ(callsOf("initInstance").size(), 1u);
  EXPECT_EQ(callsOf("initPrjHdl").size(), 1u);
  EXPECT_EQ(object_->getObjectID(), kSharedObject);

  EXPECT_TRUE(deinit());
  inits = callsOf("initInstance");
  handles = callsOf("initPrjHdl");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[1].typeId, g_guidInvalid);
  EXPECT_FALSE(inits[1].hadArgument);
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_FALSE(handles[1].hadArgument);
  EXPECT_EQ(object_->getObjectID(), g_guidInvalid);
  EXPECT_EQ(object_->typeIdent(), nullptr);
  EXPECT_EQ(object_->getIContext(), nullptr);
  EXPECT_EQ(tracelog::count("internal error"), 0);
}

TEST_F(SharedBaseObjectTest, DeinitWithoutInitFailsAndDoesNothing) {
  EXPECT_FALSE(deinit());
  EXPECT_TRUE(testhost::innerObjectCalls().empty());
  EXPECT_EQ(tracelog::count("internal error: deinit called without matching init"), 1);
  // The count stays 0: a later init binds as the first one.
  EXPECT_TRUE(init());
  // Had the failed deinit left the count at -1, this init would only bring it to 0 and not be seen
  // as the first.
  EXPECT_EQ(callsOf("initInstance").size(), 1u);
  EXPECT_TRUE(deinit());
}

TEST_F(SharedBaseObjectTest, SecondInitWithOtherArgumentsKeepsTheFirst) {
  ASSERT_TRUE(init());
  testhost::ProjectObject other;
  project_->setObject(kOther, other);
  // Counted in spite of the other id: the result is true, the mismatch is only traced and the
  // first binding stays. Hence two deinits are needed, and only the second, from 1 to 0, adds the
  // unbinding call that makes two.
  EXPECT_TRUE(object_->initSharedObjInstance(type_, kOther, project_->contextOf(kOther)));
  EXPECT_EQ(tracelog::count("internal error: init called with differen parameters"), 1);
  EXPECT_EQ(object_->getObjectID(), kSharedObject);
  EXPECT_EQ(callsOf("initInstance").size(), 1u);
  // Both inits count.
  EXPECT_TRUE(deinit());
  EXPECT_EQ(callsOf("initInstance").size(), 1u);
  EXPECT_TRUE(deinit());
  EXPECT_EQ(callsOf("initInstance").size(), 2u);
}

TEST_F(SharedBaseObjectTest, InitWithoutContextBindsNoProjectHandle) {
  EXPECT_TRUE(object_->initSharedObjInstance(type_, kSharedObject, nullptr));
  EXPECT_EQ(callsOf("initInstance").size(), 1u);
  EXPECT_TRUE(callsOf("initPrjHdl").empty());
  EXPECT_TRUE(deinit());
}

// The project handle refused by the context, with and without the platform environment.
TEST_F(SharedBaseObjectTest, RefusedProjectHandleFailsExceptOnThePlatformEnvironment) {
  struct Row {
    const char* name;
    DWORD platform;
    DWORD contextAnswer;
    bool brokenExtension;
    bool result;
  };
  // Answer 9 is forgiven only when EnvironmentPlatform is 1; answer 5 fails there too. The last
  // row keeps the forgiven 9 but breaks the extension, whose failure must still come through.
  const Row rows[] = {
      {"not supported, engineering system", 0, 9, false, false},
      {"not supported, platform environment", 1, 9, false, true},
      {"other failure, platform environment", 1, 5, false, false},
      // The extension's failure is not hidden by the missing project handle.
      {"platform environment, extension failed", 1, 9, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    tracelog::setDword("SOFTWARE\\QVX\\Tools", "EnvironmentPlatform", row.platform);
    resetCachedSettings();
    CComPtr<CSharedProbe> object = testhost::make<CSharedProbe>();
    if (row.brokenExtension) {
      object->FinalRelease();
      object->extensionClsid = CLSID_CCorviaOemObj;
      ASSERT_EQ(object->FinalConstruct(), S_OK);
    }
    CComPtr<CHandleRefusingContext> context = testhost::make<CHandleRefusingContext>();
    context->answer = row.contextAnswer;
    EXPECT_EQ(object->initSharedObjInstance(type_, kSharedObject, context), row.result);
    // Even the inits that returned false for a refused handle are counted, so their deinit
    // succeeds; it fails only where the extension lacks its interface.
    EXPECT_EQ(object->initSharedObjInstance(nullptr, g_guidInvalid, nullptr), !row.brokenExtension);
  }
  // The last row leaves the setting at 1, and it lives outside the fixture. The cache has to be
  // reset after the write, or the old value could still be read.
  tracelog::setDword("SOFTWARE\\QVX\\Tools", "EnvironmentPlatform", 0);
  resetCachedSettings();
}

// --- object data ---

TEST_F(SharedBaseObjectTest, SaveWritesExtensionAndModuleVersionLoadReadsExtension) {
  CComPtr<IStorage> stg;
  ASSERT_TRUE(fsCreateMemStorage(&stg));
  // The old text is planted so that finding kModuleVersionText afterwards proves the save replaced
  // it. Planted again before the load, it has to survive.
  storage_double::writeSection(stg, "mod_ver", "Older-Module");
  EXPECT_EQ(object_->saveSharedObjInstance(stg, 0x3), 0u);
  auto saves = callsOf("saveExtensions");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].protect, ESProtectObject);
  EXPECT_TRUE(saves[0].hadArgument);
  std::vector<std::string> versions = storage_double::readStrings(stg, "mod_ver");
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions[0], kModuleVersionText);

  // Loading leaves the module versions alone.
  storage_double::writeSection(stg, "mod_ver", "Older-Module");
  EXPECT_EQ(object_->loadSharedObjInstance(stg, 0x3), 0u);
  EXPECT_EQ(callsOf("loadExtensions").size(), 1u);
  versions = storage_double::readStrings(stg, "mod_ver");
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions[0], "Older-Module");
}

TEST_F(SharedBaseObjectTest, FailingModuleVersionWriterGivesTheFrameCode) {
  CComPtr<IStorage> inner;
  ASSERT_TRUE(fsCreateMemStorage(&inner));
  storage_double::writeSection(inner, "mod_ver", "Older-Module");
  CComPtr<storage_double::CRefusingStorage> stg = testhost::make<storage_double::CRefusingStorage>();
  // The old section was written through `inner` directly, as the wrapper's refusal is meant to hit
  // only the save. The writer's MODVER_WRITE_FAILED comes back added to 0xBE130000, so its reason
  // is kept in the result.
  stg->inner = inner;
  stg->refuseSetSize = true;  // rewriting the section fails
  EXPECT_EQ(object_->saveSharedObjInstance(stg, 0), 0xBE130000u + MODVER_WRITE_FAILED);
}

TEST_F(SharedBaseObjectTest, FailingExtensionSaveAndLoadGiveTheHostCode) {
  // The extension refuses a missing storage.
  EXPECT_EQ(object_->saveSharedObjInstance(nullptr, 0), SHAREDBO_RET_INTERNAL);
  EXPECT_EQ(tracelog::count("error calling spIExtInit->saveExtensions(pIStg, dwLoadSaveFlags, ESProtectObject, &dwRet)"),
            1);
  EXPECT_EQ(object_->loadSharedObjInstance(nullptr, 0), SHAREDBO_RET_INTERNAL);
  EXPECT_EQ(tracelog::count("error calling spIExtInit->loadExtensions("), 1);
}

TEST_F(SharedBaseObjectTest, ShadowDataMethodsAnswerNine) {
  DWORD ret = 0;
  // Nine is returned as the HRESULT itself. Its severity bit is clear, so SUCCEEDED holds for it
  // and only a comparison of the value tells it from S_OK.
  EXPECT_EQ(object_->loadESDataContents(nullptr, 1, 2, ESProtectObject, &ret), 9);
  EXPECT_EQ(object_->saveESDataContents(nullptr, 1, 8, ESProtectObject, &ret), 9);
}

// --- notifications and state handlers ---

TEST_F(SharedBaseObjectTest, NotificationsOfBothRoadsReachTheHost) {
  object_->startIn(GS_Exclusive);
  ASSERT_TRUE(init());
  // Calls notify through the CNotificator base, the first road; setModified, the second, sends
  // GN_Modified by itself. The expected codes also fix the order in which the two arrive.
  static_cast<CNotificator*>(object_.p)->notify(kNotifyStructureChanged);
  DWORD ret = 0;
  ASSERT_EQ(object_->setModified(ESProtectObject, 0, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  EXPECT_EQ(project_->notificationCodes(kSharedObject), (std::vector<DWORD>{kNotifyStructureChanged, GN_Modified}));
  const auto notes = project_->notifications();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].source, 0u);
  EXPECT_EQ(notes[0].objects, std::vector<GUID>{kSharedObject});
  EXPECT_TRUE(deinit());
}

TEST_F(SharedBaseObjectTest, NotifyWithoutHostNotificationDoesNothing) {
  // The false asks for a context without host notification. Its absence is a normal case: nothing
  // is sent and nothing traced.
  ASSERT_TRUE(object_->initSharedObjInstance(type_, kSharedObject, project_->contextOf(kSharedObject, false)));
  object_->notify(kNotifyLimitsChanged);
  EXPECT_TRUE(project_->notifications().empty());
  EXPECT_EQ(tracelog::count("onNotifyEvent"), 0);
  EXPECT_TRUE(deinit());
}

TEST_F(SharedBaseObjectTest, InitShadowMarksTheObjectAsShadow) {
  EXPECT_FALSE(object_->isShadow());
  ASSERT_TRUE(object_->doAction(GA_InitShadow));
  EXPECT_TRUE(object_->isShadow());
}

TEST_F(SharedBaseObjectTest, ShutDownUnbindsTheExtensionAndShutsTheShadowsDown) {
  object_->startIn(GS_Exclusive);
  // Init and deinit are over and the log is cleared before the action, so the one initInstance
  // found later comes from the shutdown, which unbinds the extension even though the count is
  // already 0.
  ASSERT_TRUE(init());
  ASSERT_TRUE(deinit());
  testhost::clearInnerObjectCalls();
  CComPtr<CShadowDouble> first = testhost::make<CShadowDouble>();
  CComPtr<CShadowDouble> second = testhost::make<CShadowDouble>();
  DWORD index = 0;
  ASSERT_EQ(object_->addShadow(static_cast<IMC_PersistObject*>(first), 1, &index), 0u);
  ASSERT_EQ(object_->addShadow(static_cast<IMC_PersistObject*>(second), 2, &index), 0u);

  ASSERT_TRUE(object_->doAction(GA_ShutDown));
  EXPECT_EQ(first->shutDowns, 1);
  EXPECT_EQ(second->shutDowns, 1);
  const auto inits = callsOf("initInstance");
  ASSERT_EQ(inits.size(), 1u);
  EXPECT_EQ(inits[0].typeId, g_guidInvalid);
  EXPECT_FALSE(inits[0].hadArgument);
  // Both entries are gone: a second round shuts nothing down.
  EXPECT_EQ(object_->shutDownAll(), 0u);
  EXPECT_EQ(first->shutDowns, 1);
  EXPECT_EQ(second->shutDowns, 1);
}

// --- cache state ---

struct CacheRow {
  const char* name;
  GlobState start;
  DWORD token;
  HRESULT refuse;  // the shadows' answer to shutDown
  DWORD result;
  GlobState after;
  int shutDowns;  // per shadow
};

TEST_F(SharedBaseObjectTest, EnterCacheStateCases) {
  // A wrong token gives 0x10, a new or modified object 0x0E, and in both cases no shadow is
  // touched. A refusing shadow gives 0xBE13FFFF and leaves the state as it was, yet both shadows
  // have been asked once, so the round does not stop at the first refusal.
  const CacheRow rows[] = {
      {"exclusive", GS_Exclusive, ESProtectProject, S_OK, 0, GS_Cached, 1},
      {"shared", GS_Shared, ESProtectProject, S_OK, 0, GS_Cached, 1},
      {"wrong token", GS_Exclusive, ESProtectObject, S_OK, 0x10, GS_Exclusive, 0},
      {"new object", GS_New, ESProtectProject, S_OK, 0x0E, GS_New, 0},
      {"modified", GS_ExclusiveModified, ESProtectProject, S_OK, 0x0E, GS_ExclusiveModified, 0},
      {"shadow refuses", GS_Exclusive, ESProtectProject, E_FAIL, 0xBE13FFFF, GS_Exclusive, 1},
  };
  for (const CacheRow& row : rows) {
    SCOPED_TRACE(row.name);
    CComPtr<CSharedProbe> object = testhost::make<CSharedProbe>();
    object->startIn(row.start);
    CComPtr<CShadowDouble> shadows[2] = {testhost::make<CShadowDouble>(), testhost::make<CShadowDouble>()};
    for (auto& shadow : shadows) {
      shadow->shutDownAnswer = row.refuse;
      DWORD index = 0;
      ASSERT_EQ(object->addShadow(static_cast<IMC_PersistObject*>(shadow), 0, &index), 0u);
    }
    // A value no row expects, so that a result of 0 proves the method wrote it. The HRESULT is
    // S_OK even for refusals; the outcome is in `ret`.
    DWORD ret = 0x1234;
    EXPECT_EQ(object->enterCacheState(row.token, &ret), S_OK);
    EXPECT_EQ(ret, row.result);
    EXPECT_EQ(object->getState(), row.after);
    for (auto& shadow : shadows) EXPECT_EQ(shadow->shutDowns, row.shutDowns);
    // Untouched shadows are still in the table; shut-down ones are gone from it.
    object->shutDownAll();
    // Rows with 0 shutdowns go to 1 now, because their shadows were still listed. Rows with 1 stay
    // at 1, the refusing shadows included: a refusal does not keep a shadow in the table.
    for (auto& shadow : shadows) EXPECT_EQ(shadow->shutDowns, row.shutDowns == 0 ? 1 : row.shutDowns);
  }
}

TEST_F(SharedBaseObjectTest, EnterCacheStateWithoutResultPointer) {
  EXPECT_EQ(object_->enterCacheState(ESProtectProject, nullptr), E_POINTER);
}

// --- online flag ---

TEST_F(SharedBaseObjectTest, OnlineFlagIsSetClearedOrSuppressed) {
  ASSERT_TRUE(init());
  testhost::ProjectObject stored;
  // The flag is written through the bound context, hence the init, but for the id passed here.
  // With 1 as third argument the next call changes nothing: the flag stays set though false is
  // passed.
  object_->updateOnlFlag(&kSharedObject, true, 0);
  ASSERT_TRUE(project_->object(kSharedObject, stored));
  EXPECT_EQ(stored.stateFlags & PmFlg_Online, PmFlg_Online);

  object_->updateOnlFlag(&kSharedObject, false, 1);  // suppressed
  ASSERT_TRUE(project_->object(kSharedObject, stored));
  EXPECT_EQ(stored.stateFlags & PmFlg_Online, PmFlg_Online);

  object_->updateOnlFlag(&kSharedObject, false, 0);
  ASSERT_TRUE(project_->object(kSharedObject, stored));
  EXPECT_EQ(stored.stateFlags & PmFlg_Online, 0u);

  object_->updateOnlFlag(&kOther, true, 0);  // not in the project: traced only
  EXPECT_EQ(tracelog::count("error calling spIOD->setFlagsByID("), 1);
  EXPECT_TRUE(deinit());
}

TEST_F(SharedBaseObjectTest, OnlineFlagWithoutContextIsTracedOnly) {
  // No init has been made, so there is no context through which to reach the project, and the call
  // ends in a trace.
  object_->updateOnlFlag(&kSharedObject, true, 0);
  EXPECT_EQ(tracelog::count("error getting Context-Interface"), 1);
}

}  // namespace
