/*
 * Exercises the shadow table of a source object: making copies, listing them, looking them up,
 * writing one back and shutting them down. The fixture joins a project, a type probe and a source
 * probe; create() goes through the source to the type's createObject, which leaves the new
 * instance in lastCreated where a test can inspect it. A call can return S_OK and still carry a
 * failure code in its separate result, so tests compare both. The progress sink is the third
 * channel, and its list shows how often a completion was reported. Shadows have to be shut down
 * before the source goes, and COM objects released before CoUninitialize.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bo/boframe/shadow_context.h"
#include "bo/boframe/shadow_object_cont.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "shadow_probe.h"
#include "testhost/objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

namespace {

using testhost::CRecordingProgress;

constexpr GUID kShadowedObject = platform::makeGuid("3B0C6A15-2E7D-4F11-9A60-5C8E1D2F4A71");
constexpr DWORD kAllVars = ESDataContents_SysVar | ESDataContents_CfgVar;

class ShadowObjectContTest : public ::testing::Test {
 protected:
  // The project and the type must exist before resetSource runs, because it asks the project for a
  // context and hands the type to the new source.
  ShadowObjectContTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    project_->setObject(kShadowedObject, object);
    type_ = testhost::make<CTypeProbe>();
    type_->setTypeName("TOTemperatureControllerType.3.2");
    resetSource(GS_ExclusiveModified);
    sink_ = testhost::make<CRecordingProgress>();
  }
  // The pointers are released by hand because members are destroyed only after this body, which
  // would be after CoUninitialize. The type and its lastCreated instance refer to each other, so
  // lastCreated has to go first or neither count would reach zero.
  ~ShadowObjectContTest() override {
    if (source_) source_->shutDownAll();
    source_.Release();
    type_->lastCreated.Release();  // it holds the type
    type_.Release();
    sink_.Release();
    project_.Release();
    CoUninitialize();
  }

  // A new source object in the project, in the given state.
  void resetSource(GlobState state) {
    // On the first call there is no source yet. Later calls empty the old source's table before
    // its pointer is replaced.
    if (source_) source_->shutDownAll();
    source_ = testhost::make<CInstanceProbe>();
    // The start state is only read when the state table is asked for, so it is set ahead of the
    // other set-up calls.
    source_->startIn(state);
    source_->init(kShadowedObject);
    source_->setContext(project_->contextOf(kShadowedObject));
    source_->setTypeIdent(type_);
  }

  // createShadow on the source: the HRESULT, with the index and result written to the members.
  HRESULT create(DWORD tag, DWORD contents = 0) {
    // index_ and ret_ hold the values of the latest call only; a test that needs an earlier index
    // must save it.
    return source_->createShadow(tag, contents, sink_, &index_, &ret_);
  }
  // The result code is dropped, so an index without a shadow shows up as a null pointer. The
  // returned pointer owns a reference and keeps the shadow alive even after its deletion from the
  // table.
  CComPtr<IUnknown> shadowAt(DWORD index) {
    CComPtr<IUnknown> shadow;
    DWORD ret = 0;
    source_->getShadowObject(index, &shadow, &ret);
    return shadow;
  }
  // Enters a double straight into the table, with no copy, upload or progress report. The caller's
  // reference lets a test read the double's counters after the table has let go of it.
  CComPtr<CShadowDouble> addDouble(DWORD tag, DWORD* index) {
    CComPtr<CShadowDouble> shadow = testhost::make<CShadowDouble>();
    // EXPECT is needed here, since a fatal ASSERT can only be used in a function that returns
    // void.
    EXPECT_EQ(source_->addShadow(static_cast<IMC_PersistObject*>(shadow), tag, index), 0u);
    return shadow;
  }
  std::vector<DWORD> list() {
    // Starting at 99 makes a count that was never written differ from the 0 of an empty table.
    DWORD count = 99, ret = 0;
    DWORD* indices = nullptr;
    EXPECT_EQ(source_->getShadowList(&count, &indices, &ret), S_OK);
    std::vector<DWORD> out(indices, indices + count);
    // The array belongs to the caller, so it is freed once its values are copied into the vector.
    CoTaskMemFree(indices);
    return out;
  }

  CComPtr<testhost::CHostProject> project_;
  CComPtr<CTypeProbe> type_;
  CComPtr<CInstanceProbe> source_;
  CComPtr<CRecordingProgress> sink_;
  DWORD index_ = 0;
  DWORD ret_ = 0;
};

// The six access methods on a usable source (one shadow, index 1, tag 7) and on one that
// refuses GA_Use (shut down): HRESULT and result of each.
struct AccessRow {
  std::string name;
  std::function<HRESULT(IMC_ShadowObjectAccess*, DWORD*)> call;
  HRESULT hrUsable;
  DWORD retUsable;
  HRESULT hrShutDown;
  // After shut-down the HRESULT stays S_OK and the refusal is visible in this value alone. The
  // createShadow row expects a different constant from the other rows.
  DWORD retShutDown;
};

// The same rows run twice, so their order matters: four of them read index 1, and deleteShadow
// comes last because it removes that index.
TEST_F(ShadowObjectContTest, SixAccessMethodsOnAUsableAndAShutDownSource) {
  const std::vector<AccessRow> rows{
      {"createShadow", [this](IMC_ShadowObjectAccess* a, DWORD* r) {
         DWORD index = 0;
         return a->createShadow(0, 0, sink_, &index, r);
       }, S_OK, 0, S_OK, SHADOW_RET_STATE_ERROR},
      {"getShadowList", [](IMC_ShadowObjectAccess* a, DWORD* r) {
         DWORD count = 0;
         DWORD* indices = nullptr;
         const HRESULT hr = a->getShadowList(&count, &indices, r);
         CoTaskMemFree(indices);
         return hr;
       }, S_OK, 0, S_OK, SHADOW_ERR_STATE},
      {"getShadowObject", [](IMC_ShadowObjectAccess* a, DWORD* r) {
         CComPtr<IUnknown> shadow;
         return a->getShadowObject(1, &shadow, r);
       }, S_OK, 0, S_OK, SHADOW_ERR_STATE},
      {"getShadowInfo", [](IMC_ShadowObjectAccess* a, DWORD* r) {
         DWORD tag = 0;
         return a->getShadowInfo(1, &tag, r);
       }, S_OK, 0, S_OK, SHADOW_ERR_STATE},
      {"rewriteDataFromShadow", [](IMC_ShadowObjectAccess* a, DWORD* r) {
         return a->rewriteDataFromShadow(1, kAllVars, r);
       }, S_OK, 0, S_OK, SHADOW_ERR_STATE},
      {"deleteShadow", [](IMC_ShadowObjectAccess* a, DWORD* r) { return a->deleteShadow(1, r); },
       S_OK, 0, S_OK, SHADOW_ERR_STATE},
  };
  ASSERT_EQ(create(7), S_OK);
  ASSERT_EQ(index_, 1u);
  for (const auto& row : rows) {
    // The odd start value proves that a result of 0 was written by the call and not left over.
    DWORD ret = 0xDEAD;
    EXPECT_EQ(row.call(source_, &ret), row.hrUsable) << row.name;
    EXPECT_EQ(ret, row.retUsable) << row.name;
  }
  EXPECT_EQ(list(), std::vector<DWORD>{2});  // createShadow's row added index 2; delete removed 1
  // shutDownAll empties the table, while doAction moves the source's own state. The second step is
  // what makes the access methods refuse in the next loop.
  source_->shutDownAll();
  source_->doAction(GA_ShutDown);
  for (const auto& row : rows) {
    DWORD ret = 0xDEAD;
    EXPECT_EQ(row.call(source_, &ret), row.hrShutDown) << row.name;
    EXPECT_EQ(ret, row.retShutDown) << row.name;
  }
}

// The table is empty here, yet getShadowInfo with a valid result pointer still answers E_POINTER
// rather than S_OK with a not-found result, so the pointer check takes precedence over the lookup.
TEST_F(ShadowObjectContTest, NullOutPointersGiveEPointer) {
  DWORD value = 0;
  DWORD* indices = nullptr;
  IUnknown* unk = nullptr;
  EXPECT_EQ(source_->createShadow(0, 0, sink_, nullptr, &value), E_POINTER);
  EXPECT_EQ(source_->createShadow(0, 0, sink_, &value, nullptr), E_POINTER);
  EXPECT_EQ(source_->deleteShadow(1, nullptr), E_POINTER);
  EXPECT_EQ(source_->rewriteDataFromShadow(1, 0, nullptr), E_POINTER);
  EXPECT_EQ(source_->getShadowList(nullptr, &indices, &value), E_POINTER);
  EXPECT_EQ(source_->getShadowObject(1, &unk, nullptr), E_POINTER);
  EXPECT_EQ(source_->getShadowInfo(1, nullptr, &value), E_POINTER);
  // A sink was passed to both createShadow calls, but a null out pointer ends the call before
  // anything is reported.
  EXPECT_TRUE(sink_->finishedResults().empty());
}

TEST_F(ShadowObjectContTest, ShadowCopiesStoredAndUnsavedDataThroughItsShadowContext) {
  ASSERT_TRUE(writeText(project_->objectStorage(kShadowedObject), "stored"));
  // The new source is unmodified and its own text is empty, so "stored" in the shadow can only
  // come from the project's storage.
  resetSource(GS_Exclusive);
  ASSERT_EQ(create(42), S_OK);
  EXPECT_EQ(ret_, 0u);
  EXPECT_EQ(sink_->finishedResults(), std::vector<DWORD>{0});
  // Kept in a separate pointer because the next create overwrites lastCreated.
  CComPtr<CInstanceProbe> shadow = type_->lastCreated;
  ASSERT_NE(shadow, nullptr);
  // A modified source: its unsaved data wins over the stored data.
  source_->data = "unsaved";
  // Assigning the text does not change the state. Without this call the source would still count
  // as unmodified and its text would not reach the second shadow.
  source_->setModified(ESProtectObject, OBJSTATE_MODIFIED_FLAGS, &ret_);
  ASSERT_EQ(create(43), S_OK);
  CComPtr<CInstanceProbe> second = type_->lastCreated;
  // The first shadow keeps "stored" although the source has changed since: a shadow is a copy made
  // at creation time.
  EXPECT_EQ(shadow->data, "stored");
  EXPECT_EQ(second->data, "unsaved");
  EXPECT_TRUE(shadow->isShadow());
  DWORD state = 0;
  shadow->getObjectState(&state);
  EXPECT_EQ(state, static_cast<DWORD>(GS_ShadowExclusiveModified));
  GUID id{};
  shadow->getID(&id);
  // A shadow answers with the ID of its source; the index tells shadows of one source apart.
  EXPECT_EQ(id, kShadowedObject);
  // Its context is a shadow context: no storage of its own.
  CComPtr<IStorage> stg;
  DWORD ret = 0;
  shadow->getIContext()->getObjectStorage(&stg, &ret);
  EXPECT_EQ(ret, SHADOWCTX_RET_NO_STORAGE);
  DWORD tag = 0;
  // index_ comes from the second create, hence tag 43 and not 42.
  source_->getShadowInfo(index_, &tag, &ret);
  EXPECT_EQ(tag, 43u);
}

// The context gives no storage (another holder has it open): the copy is skipped and the
// shadow receives only the source's unsaved data.
TEST_F(ShadowObjectContTest, WithoutStoredDataOnlyUnsavedDataIsCopied) {
  ASSERT_TRUE(writeText(project_->objectStorage(kShadowedObject), "stored"));
  // Both rounds give the source the same text, so the state alone decides: GS_Exclusive leaves the
  // shadow empty, GS_ExclusiveModified passes "unsaved" on.
  for (const GlobState state : {GS_Exclusive, GS_ExclusiveModified}) {
    resetSource(state);
    source_->data = "unsaved";
    // Taken after the source is set up and dropped at the end of each round, so that the next
    // round can open the storage again.
    CComPtr<IStorage> held = project_->objectStorage(kShadowedObject);
    ASSERT_TRUE(held);
    ASSERT_EQ(create(1), S_OK);
    // Storage that cannot be had is not a failure of the creation.
    EXPECT_EQ(ret_, 0u);
    EXPECT_EQ(type_->lastCreated->data, state == GS_Exclusive ? "" : "unsaved");
  }
}

TEST_F(ShadowObjectContTest, DeletedShadowIsShutDownAndReleased) {
  // The count already includes the source, so the checks compare differences and not absolute
  // numbers.
  const int before = CInstanceProbe::s_live;
  ASSERT_EQ(create(1), S_OK);
  EXPECT_EQ(CInstanceProbe::s_live, before + 1);
  // A raw pointer, so that it adds no reference. It may be used only while the table or the
  // pointer in the block below keeps the shadow alive.
  CInstanceProbe* shadow = type_->lastCreated;
  type_->lastCreated.Release();
  DWORD state = 0;
  {
    // Keeps the deleted shadow alive long enough to read its counter and state. When the block
    // ends the live count must fall back, which shows that the table gave up its reference.
    CComPtr<IUnknown> held = shadowAt(index_);
    ASSERT_EQ(source_->deleteShadow(index_, &ret_), S_OK);
    EXPECT_EQ(ret_, 0u);
    EXPECT_EQ(shadow->shutDowns, 1);
    shadow->getObjectState(&state);
    EXPECT_EQ(state, static_cast<DWORD>(GS_ShutDown));
  }
  EXPECT_EQ(CInstanceProbe::s_live, before);
  EXPECT_TRUE(list().empty());
}

TEST_F(ShadowObjectContTest, UploadReportsTheCompletionOnce) {
  ASSERT_EQ(create(1, ESDataContents_Configuration | kAllVars), S_OK);
  EXPECT_EQ(ret_, 0u);
  EXPECT_EQ(type_->lastCreated->uploaded, ESDataContents_Configuration | kAllVars);
  // The probe's upload calls processFinished(0) itself, so one entry means that createShadow added
  // no second report.
  EXPECT_EQ(sink_->finishedResults(), std::vector<DWORD>{0});
}

// Fault mended: a failed initialisation was reported twice and the new shadow dropped without
// being shut down.
TEST_F(ShadowObjectContTest, FailedInitialisationReportsOnceAndShutsTheShadowDown) {
  struct Case {
    const char* name;
    bool failLoad;
    bool failUpload;
    DWORD expected;
  };
  // A failing load yields 0xBE130021 and a failing upload 0xBE130022. The failing upload does not
  // call the sink, so the single report has to come from createShadow.
  for (const Case& c : {Case{"load", true, false, 0xBE130021}, Case{"upload", false, true, 0xBE130022}}) {
    // A fresh sink limits the compared list to this case's reports.
    sink_ = testhost::make<CRecordingProgress>();
    type_->failNewLoad = c.failLoad;
    type_->failNewUpload = c.failUpload;
    const int before = CInstanceProbe::s_live;
    // The contents must not be empty here, so that the creation gets as far as the upload.
    ASSERT_EQ(create(1, ESDataContents_SysVar), S_OK) << c.name;
    EXPECT_EQ(ret_, c.expected) << c.name;
    EXPECT_EQ(sink_->finishedResults(), std::vector<DWORD>{c.expected}) << c.name;
    EXPECT_EQ(type_->lastCreated->shutDowns, 1) << c.name;
    EXPECT_TRUE(list().empty()) << c.name;
    // The type's own reference would otherwise keep the instance alive and spoil the live count.
    type_->lastCreated.Release();
    EXPECT_EQ(CInstanceProbe::s_live, before) << c.name;
  }
}

TEST_F(ShadowObjectContTest, EarlyFailuresReportOnce) {
  type_->failCreate = true;
  EXPECT_EQ(create(1), S_OK);
  EXPECT_EQ(ret_, 0xBE130016u);
  // All bits set marks that no index was given out.
  EXPECT_EQ(index_, 0xFFFFFFFFu);
  EXPECT_EQ(sink_->finishedResults(), std::vector<DWORD>{0xBE130016});
  // Without a callback nothing can be reported.
  EXPECT_EQ(source_->createShadow(0, 0, nullptr, &index_, &ret_), S_OK);
  // failCreate is still set, yet the result is not 0xBE130016: a missing callback is refused
  // before the type is asked for an instance.
  EXPECT_EQ(ret_, SHADOW_ERR_INTERNAL);
}

TEST_F(ShadowObjectContTest, AShadowMakesNoShadows) {
  ASSERT_EQ(create(1), S_OK);
  CComQIPtr<IMC_ShadowObjectAccess> shadow(shadowAt(index_));
  ASSERT_TRUE(shadow);
  DWORD index = 0, ret = 0;
  // A second sink is needed because sink_ already holds the report of the first creation.
  auto sink = testhost::make<CRecordingProgress>();
  // Here the HRESULT fails as well, unlike the refusals that return S_OK with an error in the
  // result.
  EXPECT_EQ(shadow->createShadow(1, 0, sink, &index, &ret), E_FAIL);
  EXPECT_EQ(ret, SHADOW_ERR_ALREADY_SHADOW);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{SHADOW_ERR_ALREADY_SHADOW});
}

TEST_F(ShadowObjectContTest, TableHoldsAtMost256AndReusesTheLowestFreeIndex) {
  std::vector<CComPtr<CShadowDouble>> held;
  DWORD index = 0;
  // Indices start at 1, so the double added in round i gets index i and sits at held[i - 1].
  for (DWORD i = 1; i <= SHADOW_MAX_INDEX; ++i) {
    held.push_back(addDouble(i, &index));
    ASSERT_EQ(index, i);
  }
  // With every index taken, the creation returns S_OK, gives the error in the result and reports
  // it once.
  EXPECT_EQ(create(0), S_OK);
  EXPECT_EQ(ret_, SHADOW_ERR_INTERNAL);
  EXPECT_EQ(sink_->finishedResults(), std::vector<DWORD>{SHADOW_ERR_INTERNAL});
  // Freeing index 5 shuts down held[4] and leaves 5 as the only free index, which the next
  // creation must then take.
  ASSERT_EQ(source_->deleteShadow(5, &ret_), S_OK);
  EXPECT_EQ(held[4]->shutDowns, 1);
  ASSERT_EQ(create(77), S_OK);
  EXPECT_EQ(ret_, 0u);
  EXPECT_EQ(index_, 5u);
}

TEST_F(ShadowObjectContTest, LookupsOfAFreeIndex) {
  DWORD index = 0;
  // All three share tag 0. Tags need not be unique, since lookups go by index.
  auto a = addDouble(0, &index);
  auto b = addDouble(0, &index);
  auto c = addDouble(0, &index);
  ASSERT_EQ(source_->deleteShadow(2, &ret_), S_OK);
  EXPECT_EQ(list(), (std::vector<DWORD>{1, 3}));
  // A non-null start value shows that the failed lookup writes null itself. It is never
  // dereferenced.
  IUnknown* unk = reinterpret_cast<IUnknown*>(1);
  DWORD tag = 0;
  EXPECT_EQ(source_->getShadowObject(2, &unk, &ret_), S_OK);
  EXPECT_EQ(ret_, SHADOW_RET_NOT_FOUND);
  EXPECT_EQ(unk, nullptr);
  EXPECT_EQ(source_->getShadowInfo(2, &tag, &ret_), S_OK);
  EXPECT_EQ(ret_, SHADOW_RET_NOT_FOUND);
  EXPECT_EQ(tag, 0xFFFFFFFFu);
  EXPECT_EQ(source_->deleteShadow(2, &ret_), S_OK);
  EXPECT_EQ(ret_, 0xBE13000Du);
  EXPECT_EQ(source_->rewriteDataFromShadow(2, 0, &ret_), S_OK);
  EXPECT_EQ(ret_, SHADOW_RET_NOT_FOUND);
}

// Fault mended: shutDownAll looped forever on a shadow that refused to shut down.
TEST_F(ShadowObjectContTest, ShutDownAllGivesUpOnARefusingShadowAndReportsIt) {
  DWORD index = 0;
  // The refusing double takes index 1, ahead of the willing one, so reaching the second proves
  // that the first refusal does not stop the run.
  auto refusing = addDouble(0, &index);
  auto willing = addDouble(0, &index);
  refusing->shutDownAnswer = E_FAIL;
  EXPECT_EQ(source_->shutDownAll(), SHADOW_RET_INTERNAL);
  EXPECT_EQ(refusing->shutDowns, 1);
  EXPECT_EQ(willing->shutDowns, 1);
  // The refusing shadow leaves the table too, which is why the second call has nothing to do and
  // returns 0.
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(source_->shutDownAll(), 0u);
}

struct RewriteCase {
  const char* name;
  DWORD contents;
  // Compared with the source's configVersion, which stays at its default of 1; a 2 therefore means
  // that the configurations differ.
  int shadowConfigVersion;
  GlobState sourceState;
  DWORD expected;
  bool written;
};

// With versions 2 and 1, CfgVar alone is refused, while Configuration together with both variable
// flags is accepted. Contents of 0 pass despite the same difference. A refused rewrite must leave
// both the text and the state of the source alone.
TEST_F(ShadowObjectContTest, RewriteChecksFlagsVersionsAndTheSourceState) {
  const std::vector<RewriteCase> cases{
      {"vars", kAllVars, 1, GS_Exclusive, 0, true},
      {"empty contents: no version check", 0, 2, GS_Exclusive, 0, true},
      {"cfgvar alone, configuration differs", ESDataContents_CfgVar, 2, GS_Exclusive, SHADOW_ERR_MISSING_FLAGS, false},
      {"configuration and vars, configuration differs", ESDataContents_Configuration | kAllVars, 2, GS_Exclusive, 0,
       true},
      {"configuration without vars", ESDataContents_Configuration, 1, GS_Exclusive, SHADOW_ERR_MISSING_FLAGS, false},
      {"unit without cfgvar", ESDataContents_Unit | ESDataContents_SysVar, 1, GS_Exclusive, SHADOW_ERR_MISSING_FLAGS,
       false},
      {"source open shared", kAllVars, 1, GS_Shared, SHADOW_ERR_STATE, false},
  };
  for (const RewriteCase& c : cases) {
    resetSource(c.sourceState);
    source_->data = "source";
    ASSERT_EQ(create(0), S_OK) << c.name;
    // Set after the creation, so that the text tells a rewrite from the shadow apart from whatever
    // was copied into it.
    type_->lastCreated->data = "from device";
    type_->lastCreated->configVersion = c.shadowConfigVersion;
    EXPECT_EQ(source_->rewriteDataFromShadow(index_, c.contents, &ret_), S_OK) << c.name;
    EXPECT_EQ(ret_, c.expected) << c.name;
    EXPECT_EQ(source_->data, c.written ? "from device" : "source") << c.name;
    DWORD state = 0;
    source_->getObjectState(&state);
    // A successful rewrite turns GS_Exclusive into GS_ExclusiveModified, as the new data is not
    // yet saved.
    EXPECT_EQ(state, static_cast<DWORD>(c.written ? GS_ExclusiveModified : c.sourceState)) << c.name;
    source_->shutDownAll();
  }
}

}  // namespace
