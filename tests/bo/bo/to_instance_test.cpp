// The instance COM object: its interface map, the parent link, the runtime error decoding of
// its type and the comparison support.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "bo/cn/con_type_base.h"
#include "platform/taskmem.h"
#include "to_instance_fixture.h"

namespace bo_test {
namespace {

// ---- interface map ----

// An aggregated object that answers every query with itself and records the ids asked.
class RecordingInner : public IUnknown {
 public:
  // Saying yes to any id lets the test see what the map passes on, whatever interface is asked
  // for. The reference is counted as COM demands.
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    asked.push_back(riid);
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Does not delete at zero, because the tests keep this object on the stack.
  STDMETHOD_(ULONG, Release)() override { return --refs; }

  std::vector<IID> asked;
  // Starts with the test's own reference, so a count of 1 at the end means that all others were
  // given back.
  ULONG refs = 1;
};

// The order matters: 45 entries of the object itself, then 3 of the extension, then 6 of the OEM
// object. The tests below find the two groups by the distances 9 and 6 from the end, so a new own
// interface goes before them.
const std::array<IID, 54> kMapOrder = {
    uuidof<IMC_ObjectOnline>(),        uuidof<IMC_ParentInfo>(),         uuidof<IMC_InternalParent>(),
    uuidof<IMC_AlarmConfig>(),         uuidof<IMC_RTErrorDecode>(),      uuidof<IMC_InternalCompareSupport>(),
    uuidof<IMC_Activation>(),          uuidof<IMC_Config>(),             uuidof<IMC_InternalConfig>(),
    uuidof<IMC_InternalBO>(),          uuidof<IMC_HMIVersionInfo>(),     uuidof<IMC_OnlineXMLExImport>(),
    uuidof<IMC_PersistObject>(),       uuidof<IMC_TObject>(),            uuidof<IMC_OnlineLoadable>(),
    uuidof<IMC_Configuration>(),       uuidof<IMC_PhysDimUnits>(),       uuidof<IMC_CheckAndBuild>(),
    uuidof<IMC_OnlineInit>(),          uuidof<IMC_InternalDownload>(),   uuidof<IMC_InternalUpload>(),
    uuidof<IMC_InternalUpdate>(),      uuidof<IMC_InternalObjVersion>(), uuidof<IMC_InternalSysVar>(),
    uuidof<IMC_Connect>(),             uuidof<IMC_InternalConnect>(),    uuidof<IMC_ConnectorNav>(),
    uuidof<IMC_SymbolExt>(),           uuidof<IMC_OnlineLoadableAE>(),   uuidof<IMC_ObjectInstance>(),
    uuidof<IMC_InternalConsistency>(), uuidof<IMC_Symbol>(),             uuidof<IMC_ShadowObjectAccess>(),
    uuidof<IMC_InternalShadow>(),      uuidof<IMC_InternalIdent>(),      uuidof<IMC_Ident>(),
    uuidof<IMC_InternalObjectState>(), uuidof<IMC_ObjectState>(),        uuidof<IMC_InternalSymbol>(),
    uuidof<IMC_PeSymbol>(),            uuidof<IMC_HMISymbol>(),          uuidof<IMC_HighPrioProvider>(),
    uuidof<IMC_StoreStream>(),         uuidof<IMC_DriveSymbol>(),        uuidof<IMC_SymbolCheckerAccessor>(),
    g_iidsOfExtension[0],              g_iidsOfExtension[1],             g_iidsOfExtension[2],
    g_iidsOfOemObject[0],              g_iidsOfOemObject[1],             g_iidsOfOemObject[2],
    g_iidsOfOemObject[3],              g_iidsOfOemObject[4],             g_iidOemLast,
};

TEST_F(TOInstanceTest, TheMapListsTheInterfacesInLookupOrder) {
  const platform::ComMapEntry* entries = CTOInstance::_GetEntries();
  size_t i = 0;
  // The map ends at the entry whose three fields are all null, so testing the id alone would stop
  // too early at an entry without one.
  for (; entries[i].piid != nullptr || entries[i].cast != nullptr || entries[i].resolve != nullptr; ++i) {
    // Must come before kMapOrder[i] is read, or a map that is too long would index past the array.
    ASSERT_LT(i, kMapOrder.size());
    ASSERT_NE(entries[i].piid, nullptr) << "entry " << i;
    EXPECT_TRUE(IsEqualGUID(*entries[i].piid, kMapOrder[i])) << "entry " << i;
  }
  // The loop stops quietly when the map is too short; this comparison catches that.
  EXPECT_EQ(i, kMapOrder.size());
}

TEST_F(TOInstanceTest, EveryOwnEntryAnswersWithAPointerIntoTheObject) {
  makeTO();
  // Covers the indexes 0 to 44 and leaves out the nine entries that the inner objects answer.
  for (size_t i = 0; i + 9 < kMapOrder.size(); ++i) {
    SCOPED_TRACE(i);
    CComPtr<IUnknown> itf;
    EXPECT_EQ(to->QueryInterface(kMapOrder[i], reinterpret_cast<void**>(&itf)), S_OK);
    EXPECT_NE(itf.p, nullptr);
  }
  CComPtr<IUnknown> itf;
  // An id outside the map must give E_NOINTERFACE, which shows that the successes above come from
  // the map entries.
  EXPECT_EQ(to->QueryInterface(platform::makeGuid("00000000-1111-2222-3333-444444444444"),
                               reinterpret_cast<void**>(&itf)),
            E_NOINTERFACE);
  EXPECT_EQ(to->QueryInterface(uuidof<IMC_Ident>(), nullptr), E_POINTER);
}

TEST_F(TOInstanceTest, IdentityAndSymbolInterfacesAreTheRightParts) {
  makeTO();
  CComPtr<IMC_Ident> ident;
  ASSERT_EQ(to->QueryInterface(uuidof<IMC_Ident>(), reinterpret_cast<void**>(&ident)), S_OK);
  // The casts name the base part that has to answer. With several bases each part has its own
  // address, so a map entry pointing at the wrong part would show here.
  EXPECT_EQ(ident.p, static_cast<IMC_Ident*>(static_cast<CBoIdentImpl*>(to.p)));
  CComPtr<IMC_InternalIdent> internal;
  ASSERT_EQ(to->QueryInterface(uuidof<IMC_InternalIdent>(), reinterpret_cast<void**>(&internal)), S_OK);
  EXPECT_EQ(internal.p, static_cast<IMC_InternalIdent*>(static_cast<CBoIdentImpl*>(to.p)));
  CComPtr<IUnknown> identity;
  ASSERT_EQ(ident->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  // COM identity: the query for IUnknown gives the same pointer whichever interface it starts
  // from.
  EXPECT_EQ(to->GetControllingUnknown(), identity.p);  // what the inner objects see as outer
  CComPtr<IMC_Symbol> symbol;
  ASSERT_EQ(to->QueryInterface(uuidof<IMC_Symbol>(), reinterpret_cast<void**>(&symbol)), S_OK);
  // The plain symbol interface is the one inside IMC_SymbolExt.
  EXPECT_EQ(symbol.p, static_cast<IMC_Symbol*>(static_cast<IMC_SymbolExt*>(to.p)));
  // An instance offers the wide description masks through both.
  DWORD masks = 0;
  DWORD ret = 1;
  EXPECT_EQ(symbol->getAvailableSymbDscMasks(&masks, &ret), S_OK);
  EXPECT_EQ(masks, SymbolExtAccessBase::kInstDscMasks);
}

TEST_F(TOInstanceTest, InnerObjectsAnswerTheLastNineEntries) {
  makeTO();
  RecordingInner ext;
  RecordingInner oem;
  // Puts the two recorders in place of the real inner objects and keeps those for the way back.
  auto previous = to->swapInner(&ext, &oem);
  for (size_t i = kMapOrder.size() - 9; i < kMapOrder.size(); ++i) {
    SCOPED_TRACE(i);
    // With 54 entries the loop runs from 45 to 53: 45 to 47 belong to the extension, 48 and above
    // to the OEM object.
    const bool toExtension = i < kMapOrder.size() - 6;
    IUnknown* itf = nullptr;
    EXPECT_EQ(to->QueryInterface(kMapOrder[i], reinterpret_cast<void**>(&itf)), S_OK);
    EXPECT_EQ(itf, toExtension ? static_cast<IUnknown*>(&ext) : static_cast<IUnknown*>(&oem));
    // The pointer is raw, so the reference from QueryInterface is given back by hand; the counts
    // checked at the end depend on it.
    if (itf) itf->Release();
    const RecordingInner& asked = toExtension ? ext : oem;
    ASSERT_FALSE(asked.asked.empty());
    // The inner object must be asked for the very id the caller used, not for a substitute.
    EXPECT_TRUE(IsEqualGUID(asked.asked.back(), kMapOrder[i]));
  }
  // Without inner objects the same nine ids are unknown, so the instance itself has no answer for
  // them.
  to->swapInner(nullptr, nullptr);
  for (size_t i = kMapOrder.size() - 9; i < kMapOrder.size(); ++i) {
    CComPtr<IUnknown> itf;
    EXPECT_EQ(to->QueryInterface(kMapOrder[i], reinterpret_cast<void**>(&itf)), E_NOINTERFACE) << i;
  }
  // Restored before the recorders leave the scope, since the object outlives this function's
  // locals.
  to->swapInner(previous.first, previous.second);
  EXPECT_EQ(ext.refs, 1u);
  EXPECT_EQ(oem.refs, 1u);
}

// ---- connector and checker faces ----

template <class I>
CComPtr<I> faceOf(IUnknown* object) {
  // Returns a value, so the check is an EXPECT; after a failed query the caller gets a null
  // pointer.
  CComPtr<I> face;
  EXPECT_EQ(object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&face)), S_OK);
  return face;
}

// The connector and checker faces are the instance's CBoConInstBase and CSymbolCheckerAccessor
// parts. Every connector method refuses null pointers first and otherwise answers S_OK through
// the frame, with the container's code (component bits added) in the result word.
TEST_F(TOInstanceTest, ConnectorMethodsRefuseNullPointersThenAnswerThroughTheFrame) {
  makeTO();
  CComPtr<IMC_ConnectorNav> nav = faceOf<IMC_ConnectorNav>(to->GetControllingUnknown());
  CComPtr<IMC_Connect> con = faceOf<IMC_Connect>(to->GetControllingUnknown());
  CComPtr<IMC_InternalConnect> internal = faceOf<IMC_InternalConnect>(to->GetControllingUnknown());
  CComPtr<IMC_SymbolCheckerAccessor> accessor = faceOf<IMC_SymbolCheckerAccessor>(to->GetControllingUnknown());
  // As in the identity test, the addresses prove which base part stands behind each face.
  EXPECT_EQ(nav.p, static_cast<IMC_ConnectorNav*>(static_cast<CBoConInstBase*>(to.p)));
  EXPECT_EQ(con.p, static_cast<IMC_Connect*>(static_cast<CBoConInstBase*>(to.p)));
  EXPECT_EQ(internal.p, static_cast<IMC_InternalConnect*>(static_cast<CBoConInstBase*>(to.p)));
  EXPECT_EQ(accessor.p, static_cast<IMC_SymbolCheckerAccessor*>(static_cast<CSymbolCheckerAccessor*>(to.p)));

  // A connector id the type does not have, and a link the project does not know.
  const ESConID id{to->getObjectID(), 0x7777, 0};
  DWORD count = 7;
  ESConID* ids = nullptr;
  DWORD ret = 7;
  IUnknown* caller = to->GetControllingUnknown();
  auto* objects = reinterpret_cast<IMC_PmObjectAccessor*>(caller);  // passed on only, never called
  // One row per method. The result column is what arrives in the result word when all pointers are
  // valid, while the HRESULT stays S_OK.
  struct Case {
    const char* name;
    std::function<HRESULT(DWORD*)> call;  // with the result pointer given
    std::function<HRESULT()> nullOther;   // another pointer null; empty: the result is the only one
    DWORD result;
  };
  const std::vector<Case> cases = {
      {"getTargetConnectorIDList", [&](DWORD* r) { return nav->getTargetConnectorIDList(id, &count, &ids, r); },
       [&] { return nav->getTargetConnectorIDList(id, &count, nullptr, &ret); }, 0xBE130001},
      {"canConnect", [&](DWORD* r) { return con->canConnect(id, id, r); }, {}, 0xBE130001},
      {"connect", [&](DWORD* r) { return con->connect(id, id, r); }, {}, 0xBE130001},
      {"disconnect", [&](DWORD* r) { return con->disconnect(id, id, r); }, {}, 0xBE130001},
      {"connectInternal", [&](DWORD* r) { return internal->connectInternal(id, 1, 2, ESProtectObject, r); }, {},
       0xBE130000 | testhost::kUnknownLink},
      // The instance has no parent in the project: no device.
      {"checkConnections",
       [&](DWORD* r) { return internal->checkConnections(ESProtectObject, objects, caller, r); },
       [&] { return internal->checkConnections(ESProtectObject, objects, nullptr, &ret); }, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The null result pointer is tried first and must be refused although the other arguments are
    // usable.
    EXPECT_EQ(c.call(nullptr), E_POINTER);
    if (c.nullOther) {
      EXPECT_EQ(c.nullOther(), E_POINTER);
    }
    // Set again because the nullOther calls were given the same variable.
    ret = 7;
    EXPECT_EQ(c.call(&ret), S_OK);
    EXPECT_EQ(ret, c.result);
  }
  // A listing that failed leaves the caller's pointer null, so there is nothing to free.
  EXPECT_EQ(ids, nullptr);
}

// The incoming mark and group 4 are what the property test expects back; name and id tell the two
// connectors apart.
CBoConProps connectorNamed(const char* name, USHORT id) {
  CBoConProps props;
  props.name = name;
  props.interfaceId = id;
  props.incoming = true;
  props.exclusiveGroup = 4;
  return props;
}

// The instance's connectors are those of its type's connector table.
class TOInstanceConnectorTest : public TOInstanceTest {
 protected:
  void SetUp() override {
    TOInstanceTest::SetUp();
    makeTO();
    type->typeData()->clearConnectors();  // the test type's own, replaced by two known ones
    // Added with id 3 before id 1, so an ascending list cannot be mere insertion order.
    type->typeData()->addConnector(connectorNamed("Out", 3));
    type->typeData()->addConnector(connectorNamed("In", 1));
    // Hands the changed type data to the instance's container before any test asks for connectors.
    to->getConInstCont()->setConTypeCont(type->typeData());
    nav = faceOf<IMC_ConnectorNav>(to->GetControllingUnknown());
  }
  void TearDown() override {
    // The face holds a reference to the instance, so it goes before the base class takes the
    // fixture down.
    nav.Release();
    TOInstanceTest::TearDown();
  }

  CComPtr<IMC_ConnectorNav> nav;
};

// The count, the id list and the property list must agree on two connectors, with id 1 (In) ahead
// of id 3 (Out).
TEST_F(TOInstanceConnectorTest, ListsItsConnectorsInAscendingOrderWithItsOwnId) {
  DWORD count = 0;
  DWORD ret = 7;
  EXPECT_EQ(nav->getConnectorCount(&count, &ret), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(ret, 0u);

  ESConID* ids = nullptr;
  ret = 7;
  ASSERT_EQ(nav->getConnectorIDList(&count, &ids, &ret), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(ids[0].connectorId, 1);
  EXPECT_EQ(ids[1].connectorId, 3);
  EXPECT_TRUE(IsEqualGUID(ids[0].objectId, kInstanceId));
  EXPECT_TRUE(IsEqualGUID(ids[1].objectId, kInstanceId));
  // The list belongs to the caller and comes from the COM task allocator.
  CoTaskMemFree(ids);

  ESConProps* list = nullptr;
  ret = 7;
  ASSERT_EQ(nav->getConnectorPropsList(&count, &list, &ret), S_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(ret, 0u);
  EXPECT_STREQ(list[0].name, "In");
  EXPECT_STREQ(list[1].name, "Out");
  // Each name is an allocation of its own and is freed before the array that holds its pointer.
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(list[i].name);
  CoTaskMemFree(list);
}

TEST_F(TOInstanceConnectorTest, GivesTheTypesPropertiesOfAnOwnConnectorOnly) {
  ESConProps props{};
  DWORD ret = 7;
  ASSERT_EQ(nav->getConnectorPropsByID(ESConID{kInstanceId, 3, 0}, &props, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_STREQ(props.name, "Out");
  EXPECT_EQ(props.id, 3);
  EXPECT_EQ(props.incoming, 1u);
  EXPECT_EQ(props.exclusiveGroup, 4);
  CoTaskMemFree(props.name);

  const GUID other = platform::makeGuid("00000000-1111-2222-3333-444444444444");
  // The first id has a known connector but a foreign object, the second the right object but no
  // such connector. Either half being wrong is enough for a refusal.
  for (const ESConID& id : {ESConID{other, 3, 0}, ESConID{kInstanceId, 2, 0}}) {
    ESConProps untouched{};
    // The mark 99 shows whether a refused call writes into the caller's structure.
    untouched.exclusiveGroup = 99;
    ret = 7;
    EXPECT_EQ(nav->getConnectorPropsByID(id, &untouched, &ret), S_OK);
    EXPECT_EQ(ret, kRetInvalidConnector);
    EXPECT_EQ(untouched.name, nullptr);
    EXPECT_EQ(untouched.exclusiveGroup, 99);
  }
}

// Each listing method with its arguments; the result pointer is the last.
std::vector<std::pair<const char*, std::function<HRESULT(IMC_ConnectorNav*, DWORD*)>>> listingCalls(
    DWORD& count, ESConID*& ids, ESConProps& props, ESConProps*& list) {
  // The lambdas refer to the caller's variables, so these must outlive the returned list.
  return {
      {"getConnectorCount", [&](IMC_ConnectorNav* n, DWORD* r) { return n->getConnectorCount(&count, r); }},
      {"getConnectorIDList", [&](IMC_ConnectorNav* n, DWORD* r) { return n->getConnectorIDList(&count, &ids, r); }},
      {"getConnectorPropsByID",
       [&](IMC_ConnectorNav* n, DWORD* r) { return n->getConnectorPropsByID(ESConID{kInstanceId, 1, 0}, &props, r); }},
      {"getConnectorPropsList",
       [&](IMC_ConnectorNav* n, DWORD* r) { return n->getConnectorPropsList(&count, &list, r); }},
  };
}

TEST_F(TOInstanceConnectorTest, WithoutContainerNothingIsListed) {
  DWORD count = 0;
  ESConID* ids = nullptr;
  ESConProps props{};
  ESConProps* list = nullptr;
  CBoConInstCont* cont = to->getConInstCont();
  ASSERT_NE(cont, nullptr);
  for (const auto& [name, call] : listingCalls(count, ids, props, list)) {
    SCOPED_TRACE(name);
    // Checked while the container is still there, so the null pointer is the only thing wrong.
    EXPECT_EQ(call(nav, nullptr), E_POINTER);
    // Taken away for a single call and put back right after it, so that the next round and the
    // fixture's teardown find the container in place.
    to->setConInstCont(nullptr);
    DWORD ret = 7;
    EXPECT_EQ(call(nav, &ret), S_OK);
    EXPECT_EQ(ret, CBoConInstBase::kRetNoContainer);
    to->setConInstCont(cont);
  }
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(props.name, nullptr);
}

// The state is tested ahead of the work, so a GS_New object answers kRetState in each of the four
// listing methods and stays GS_New.
TEST_F(TOInstanceTest, ANewObjectListsNoConnectorsYet) {
  makeTO(GS_New);
  CComPtr<IMC_ConnectorNav> nav = faceOf<IMC_ConnectorNav>(to->GetControllingUnknown());
  DWORD count = 0;
  ESConID* ids = nullptr;
  ESConProps props{};
  ESConProps* list = nullptr;
  for (const auto& [name, call] : listingCalls(count, ids, props, list)) {
    SCOPED_TRACE(name);
    DWORD ret = 7;
    EXPECT_EQ(call(nav, &ret), S_OK);
    EXPECT_EQ(ret, CBoConInstBase::kRetState);
    EXPECT_NE(tracelog::text().find("state error"), std::string::npos);
    EXPECT_EQ(to->getState(), GS_New);
  }
  EXPECT_EQ(ids, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(props.name, nullptr);
}

TEST_F(TOInstanceTest, JobsRunWithTheTechnologyObjectThread) {
  makeTO();
  // The cast gives null if the instance runs its jobs on some other thread class.
  auto* thread = dynamic_cast<CTOThread*>(to->getBOThread());
  ASSERT_NE(thread, nullptr);
  // The thread must point back to the very instance that owns the job.
  EXPECT_EQ(thread->toInstance(), static_cast<CTOInstance*>(to.p));
}

// ---- runtime error decoding ----

TEST_F(TOInstanceTest, WithoutADecoderOfTheTypeErrorTextsFail) {
  makeTO();
  OLECHAR stale[] = u"x";  // the out value is overwritten, not freed
  BSTR text = stale;
  DWORD ret = 5;
  // The failure is in the HRESULT here, while the result word goes from 5 to 0.
  EXPECT_EQ(to->getRawText(1, &text, &ret), E_FAIL);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(ret, 0u);
  EXPECT_NE(tracelog::text().find("could not get own error decoder!"), std::string::npos);
  DWORD count = 0;
  EXPECT_EQ(to->getMsgIDList(&count, nullptr, &ret), E_POINTER);
}

TEST_F(TOInstanceTest, ErrorDecodingIsTheTypesDecoder) {
  // The third argument gives the type an error decoder.
  makeTO(GS_Exclusive, false, true);
  DWORD msgClass = 0;
  DWORD ret = 0;
  // The answers S_FALSE, 7 and 0x42 come from the decoder and reach the caller unchanged; S_FALSE
  // is not turned into S_OK.
  EXPECT_EQ(to->getMsgClass(6, &msgClass, &ret), S_FALSE);
  EXPECT_EQ(msgClass, 7u);
  EXPECT_EQ(ret, 0x42u);
  EXPECT_EQ(tracelog::text().find("could not get own error decoder!"), std::string::npos);
}

// ---- comparison support ----

TEST_F(TOInstanceTest, SpecificComparisonStampsAreNotSupported) {
  struct Case {
    const char* name;
    GlobState state;
    DWORD ret;
  };
  // A usable object answers 0x09 for a comparison it does not support, a new one is stopped
  // earlier by its state with 0x0E.
  for (const Case& c : {Case{"usable", GS_Exclusive, 0x09}, Case{"new", GS_New, 0x0E}}) {
    SCOPED_TRACE(c.name);
    makeTO(c.state);
    // Both stamps start with non-zero values, so the later comparison with GUID{} proves that they
    // were cleared, even on the state refusal.
    GUID one{1, 1, 1, {}};
    GUID two{2, 2, 2, {}};
    DWORD ret = 0;
    EXPECT_EQ(to->getSpecificCmpStamp(7, &one, &two, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(one, GUID{});
    EXPECT_EQ(two, GUID{});
    ret = 0;
    EXPECT_EQ(to->getSpecificCmpStampByObjID(kInstanceId, &one, &two, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(to->getSpecificCmpStamp(7, &one, nullptr, &ret), E_POINTER);
    to->shutDown(ESProtectProject);
  }
}

constexpr DWORD kData = 0x90000001;
constexpr DWORD kStruct = 0x90000002;
const QVX_VersionStamp kUnitStamp{platform::makeGuid("11111111-0000-0000-0000-000000000001"), 1, 2};
const QVX_VersionStamp kCfgStamp{platform::makeGuid("22222222-0000-0000-0000-000000000002"), 3, 4};

TEST_F(TOInstanceTest, NoVersionEntriesWithoutStampsOrWithoutTheirCalculation) {
  makeTO();
  for (DWORD calculated : {DWORD{0}, DWORD{0xBE130010}}) {
    // The first round calculates successfully but finds no stamps; the second has a stamp but its
    // calculation fails with 0xBE130010. Both end in 0x09, so the calculation's own code does not
    // reach the caller.
    to->fakeVersions(calculated == 0 ? std::map<std::pair<DWORD, DWORD>, QVX_VersionStamp>{}
                                     : std::map<std::pair<DWORD, DWORD>, QVX_VersionStamp>{{{2, kData}, kUnitStamp}},
                     calculated);
    DWORD count = 9;
    // Starts as a non-null pointer that must not be used, so nullptr afterwards shows that the
    // method cleared it.
    ESVersionEntry* entries = reinterpret_cast<ESVersionEntry*>(&count);
    DWORD ret = 0;
    EXPECT_EQ(to->getVersionEntries(&count, &entries, &ret), S_OK);
    EXPECT_EQ(ret, 0x09u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(entries, nullptr);
  }
}

TEST_F(TOInstanceTest, VersionEntriesInTableOrderWithOnlineStampsWhenLoaded) {
  for (bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "not loaded");
    makeTO();
    // The two words differ in bit 0x4, which decides whether the online stamps are filled.
    changeObject([&](testhost::ProjectObject& o) { o.stateFlags = loaded ? 0x6 : 0x2; });
    // Three stamps give two entries: the one under 4 is empty and is left out. The stamp under 2
    // becomes Units and comes first although it is listed second here; the one under 8 becomes
    // KonfigValues.
    to->fakeVersions({{{8, kData}, kCfgStamp}, {{2, kData}, kUnitStamp}, {{4, kStruct}, QVX_VersionStamp{}}});
    DWORD count = 0;
    ESVersionEntry* entries = nullptr;
    DWORD ret = 1;
    ASSERT_EQ(to->getVersionEntries(&count, &entries, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(entries[0].name, "SIGNATURE_OBJ:Units");
    EXPECT_EQ(entries[0].dataStamp, kUnitStamp);
    EXPECT_STREQ(entries[1].name, "SIGNATURE_OBJ:KonfigValues");
    EXPECT_EQ(entries[1].dataStamp, kCfgStamp);
    for (DWORD i = 0; i < count; ++i) {
      // In a loaded object the online stamp repeats the data stamp, otherwise it stays zero.
      EXPECT_EQ(entries[i].onlineStamp, loaded ? entries[i].dataStamp : QVX_VersionStamp{});
      CoTaskMemFree(entries[i].name);
    }
    CoTaskMemFree(entries);
    to->shutDown(ESProtectProject);
  }
}

// No faked stamps here: the object calculates them from its own containers, and each entry must
// carry a non-zero stamp.
TEST_F(TOInstanceTest, VersionEntriesOfTheRealContainers) {
  makeTO();
  DWORD count = 0;
  ESVersionEntry* entries = nullptr;
  DWORD ret = 1;
  ASSERT_EQ(to->getVersionEntries(&count, &entries, &ret), S_OK);
  ASSERT_EQ(ret, 0u) << tracelog::text();
  ASSERT_GT(count, 0u);
  EXPECT_STREQ(entries[0].name, "SIGNATURE_OBJ:Header");
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_NE(entries[i].dataStamp.guid, GUID{});
    CoTaskMemFree(entries[i].name);
  }
  CoTaskMemFree(entries);
}

TEST_F(TOInstanceTest, VersionEntriesRefusedOnANewObject) {
  makeTO(GS_New);
  DWORD count = 0;
  ESVersionEntry* entries = nullptr;
  DWORD ret = 0;
  EXPECT_EQ(to->getVersionEntries(&count, &entries, &ret), S_OK);
  EXPECT_EQ(ret, 0x0Eu);
  // The pointer check comes before the state test: the same new object answers E_POINTER here and
  // not S_OK with 0x0E.
  EXPECT_EQ(to->getVersionEntries(&count, nullptr, &ret), E_POINTER);
}

// ---- parent ----

TEST_F(TOInstanceTest, SetParentTwiceKeepsTheFirstLink) {
  makeTO();
  linkToDevice();
  DWORD ret = 1;
  EXPECT_EQ(to->setParent(kParentLink, ESProtectParent, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(to->getParentLink(), kParentLink);
  EXPECT_EQ(to->getState(), GS_ExclusiveModified);
  // The second link is refused with 18 because a parent is already set; the first link has to be
  // reset before another can be taken.
  EXPECT_EQ(to->setParent(0x77, ESProtectParent, &ret), S_OK);
  EXPECT_EQ(ret, 18u);
  EXPECT_EQ(to->getParentLink(), kParentLink);
  GUID parent{};
  BOOL has = FALSE;
  EXPECT_EQ(to->getParent(&parent, &has), S_OK);
  EXPECT_EQ(has, TRUE);
  // getParent does not return the link id but the object at its other end, here the device.
  EXPECT_EQ(parent, kDeviceId);
}

TEST_F(TOInstanceTest, ParentChangesNeedTheParentTokenAndAChangeableState) {
  struct Case {
    const char* name;
    GlobState state;
    DWORD token;
    bool reset;
    DWORD ret;
  };
  // Token and state refusals carry the bits 0xBE060000, the answers 19 and 1 do not. The last case
  // gets 1 because this test never calls linkToDevice, so the project does not know kParentLink.
  const std::array<Case, 5> cases{{
      {"reset without parent", GS_Exclusive, ESProtectParent, true, 19},
      {"object token", GS_Exclusive, ESProtectObject, false, 0xBE060010},
      {"project token", GS_Exclusive, ESProtectProject, true, 0xBE060010},
      {"new object", GS_New, ESProtectParent, false, 0xBE06000E},
      {"a link that is gone", GS_Exclusive, ESProtectParent, false, 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTO(c.state);
    DWORD ret = 0;
    EXPECT_EQ(c.reset ? to->resetParent(c.token, &ret) : to->setParent(kParentLink, c.token, &ret), S_OK);
    EXPECT_EQ(ret, c.ret);
    EXPECT_EQ(to->getParentLink(), 0u);
    // A refused change must not mark the object as modified.
    EXPECT_EQ(to->getState(), c.state);
    to->shutDown(ESProtectProject);
  }
}

TEST_F(TOInstanceTest, ResetParentClearsTheLinkAndTheOnlineConsistencyFlags) {
  makeTO();
  linkToDevice();
  DWORD ret = 1;
  ASSERT_EQ(to->setParent(kParentLink, ESProtectParent, &ret), S_OK);
  // With all bits set, each bit that resetParent clears becomes visible, and so does one cleared
  // by mistake.
  changeObject([](testhost::ProjectObject& o) { o.stateFlags = 0xFFFFFFFF; });
  EXPECT_EQ(to->resetParent(ESProtectParent, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(to->getParentLink(), 0u);
  testhost::ProjectObject object;
  project->object(kInstanceId, object);
  // 9444 is 0x24E4, so the word must be 0xFFFFDB1B afterwards. The cleared bits include 0x4 and
  // 0x20, which the version entry and online consistency tests use.
  EXPECT_EQ(object.stateFlags, 0xFFFFFFFFu & ~9444u);
  // Both out values start with the opposite of what is expected, so the call has to overwrite
  // them; having no parent is still S_OK.
  GUID parent{1, 1, 1, {}};
  BOOL has = TRUE;
  EXPECT_EQ(to->getParent(&parent, &has), S_OK);
  EXPECT_EQ(has, FALSE);
  EXPECT_EQ(parent, GUID{});
}

}  // namespace
}  // namespace bo_test
