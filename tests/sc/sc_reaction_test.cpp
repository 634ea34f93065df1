// The checker's reaction to project changes: which events change its view of the PU, its
// parent, its name and its used units, and which recompile the temporary source; events with
// fewer ids than their class needs are dropped without reading past the ids given.
#include <array>
#include <functional>
#include <memory>

#include "sc/sc_codes.h"
#include "sc_signal_fixture.h"

namespace {

using namespace sctest;

using UnitList = std::vector<std::pair<std::string, GUID>>;

UnitList unitsOf(CRecordingChecker& checker) {
  UnitList list;
  for (const auto& [name, id] : checker.usedUnits()) list.emplace_back(name.chars(), id);
  return list;
}

TEST_F(SignalFixture, ReactionTable) {
  struct Case {
    const char* name;
    DWORD eventClass;
    std::vector<GUID> ids;
    UnitList before;
    UnitList after;
    std::size_t recompiles;
    std::function<void()> prepare = nullptr;
    HRESULT hr = S_OK;
  };
  const GUID x = kUnitQ;  // renamed from "Old" to "UnitQ"
  const std::vector<Case> cases = {
      {"link to a used unit", NfCl_CreateLink, {kPuP, kUnit1}, {{"Unit1", GUID{}}}, {{"Unit1", kUnit1}}, 1},
      {"link to an unused unit", NfCl_CreateLink, {kPuP, kUnit1}, {{"Unit2", GUID{}}}, {{"Unit2", GUID{}}}, 0},
      {"link to a used unit removed", NfCl_DeleteLink, {kPuP, kUnit2},
       {{"A", kUnit2}, {"B", kUnit2}}, {{"A", GUID{}}, {"B", kUnit2}}, 1},
      {"link to an unknown unit removed", NfCl_DeleteLink, {kPuP, kUnit3}, {{"A", kUnit2}}, {{"A", kUnit2}}, 0},
      {"rename to a used name, old entry first", NfCl_RenameObject, {x}, {{"Old", x}, {"UnitQ", GUID{}}},
       {{"Old", GUID{}}, {"UnitQ", x}}, 1},
      {"rename to a used name, old entry last", NfCl_RenameObject, {x}, {{"UnitQ", GUID{}}, {"Zed", x}},
       {{"UnitQ", x}, {"Zed", GUID{}}}, 1},
      {"rename away from a used name", NfCl_RenameObject, {x}, {{"Old", x}}, {{"Old", GUID{}}}, 1},
      {"rename of an object no entry knows", NfCl_RenameObject, {x}, {{"Old", kUnit1}}, {{"Old", kUnit1}}, 0},
      {"rename with extra ids reads the first", NfCl_RenameObject, {x, kUnit1}, {{"UnitQ", GUID{}}},
       {{"UnitQ", x}}, 1},
      {"library found only with its suffix", NfCl_RenameObject, {kLib}, {{"Lib1", GUID{}}, {"Lib1.lib", GUID{}}},
       {{"Lib1", GUID{}}, {"Lib1.lib", kLib}}, 1},
      {"library mapping changed", NfCl_LibMappingChanged, {}, {{"A", kUnit1}}, {{"A", kUnit1}}, 1},
      {"interface of a used unit changed", SigCl_SCInterfaceChanged, {kUnit1}, {}, {}, 1},
      {"unhandled class", 3, {kUnit1}, {{"Unit1", GUID{}}}, {{"Unit1", GUID{}}}, 0},
      {"name failing with its result word", NfCl_CreateLink, {kPuP, kUnit1}, {{"Unit1", GUID{}}},
       {{"Unit1", GUID{}}}, 0, [this] { project->failCall("getObjectNameByID", S_OK, 0x0D); }},
      {"name failing with its HRESULT", NfCl_RenameObject, {x}, {{"UnitQ", GUID{}}}, {{"UnitQ", GUID{}}}, 0,
       [this] { project->failCall("getObjectNameByID", E_ACCESSDENIED, 0); }, E_ACCESSDENIED},
      {"class failing", NfCl_RenameObject, {x}, {{"UnitQ", GUID{}}}, {{"UnitQ", GUID{}}}, 0,
       [this] { project->failCall("getObjClass", E_FAIL, 0x44); }, E_FAIL},
  };
  makeRecordingChecker();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sc->compiles.clear();
    sc->usedUnits().clear();
    for (const auto& [name, id] : c.before) sc->usedUnits()[String(name.c_str())] = id;
    if (c.prepare) c.prepare();
    const GUID* ids = c.ids.empty() ? &kUnit3 : c.ids.data();
    EXPECT_EQ(sc->raiseSignal(c.eventClass, static_cast<DWORD>(c.ids.size()), ids), c.hr);
    EXPECT_EQ(unitsOf(*sc), c.after);
    EXPECT_EQ(sc->compiles.size(), c.recompiles);
    project->failCall("getObjectNameByID", S_OK, 0);
    project->failCall("getObjClass", S_OK, 0);
    EXPECT_EQ(sc->procUnitID(), kPuP);  // only links to the own object move it
  }
}

TEST_F(SignalFixture, LinksToTheOwnObjectMoveThePUAndOnlyANewOneRecompiles) {
  makeRecordingChecker();
  const std::array<GUID, 2> toQ{kPuQ, kObject};
  EXPECT_EQ(sc->raiseSignal(NfCl_DeleteLink, 2, toQ.data()), S_OK);
  EXPECT_EQ(sc->procUnitID(), GUID{});
  EXPECT_EQ(sc->parentID(), GUID{});
  EXPECT_TRUE(sc->compiles.empty());
  EXPECT_EQ(sc->raiseSignal(NfCl_CreateLink, 2, toQ.data()), S_OK);
  EXPECT_EQ(sc->procUnitID(), kPuQ);
  EXPECT_EQ(sc->parentID(), kSuperQ);
  EXPECT_EQ(sc->parentClass(), 1);
  EXPECT_EQ(sc->compiles.size(), 1u);
  // A PU whose super object cannot be read stays the PU, and nothing is compiled.
  project->failSuperObject(0x0D);
  const std::array<GUID, 2> toP{kPuP, kObject};
  EXPECT_EQ(sc->raiseSignal(NfCl_CreateLink, 2, toP.data()), S_OK);
  EXPECT_EQ(sc->procUnitID(), kPuP);
  EXPECT_EQ(sc->compiles.size(), 1u);
}

TEST_F(SignalFixture, RenameOfTheOwnObjectKeepsTheNewNameInLowerCaseWithoutRecompiling) {
  makeRecordingChecker();
  sc->usedUnits() = {{"myTempCtrl_1", kObject}};
  rename(kObject, "Oven_2B");
  EXPECT_EQ(sc->raiseSignal(NfCl_RenameObject, 1, &kObject), S_OK);
  EXPECT_STREQ(sc->objName().chars(), "oven_2b");
  EXPECT_EQ(sc->usedUnits().at("myTempCtrl_1"), kObject);
  EXPECT_TRUE(sc->compiles.empty());
}

// Link events need two ids, renames one. Fewer ids than that are dropped before any is read:
// the ids lie in a block of exactly the count given, so reading past it is caught.
TEST_F(SignalFixture, EventsWithFewerIdsThanTheirClassNeedsAreDroppedUnread) {
  struct Case {
    DWORD eventClass;
    DWORD count;
  };
  const std::array<Case, 4> cases = {
      {{NfCl_CreateLink, 1}, {NfCl_DeleteLink, 1}, {NfCl_CreateLink, 0}, {NfCl_RenameObject, 0}}};
  makeRecordingChecker();
  sc->usedUnits() = {{"PuP", GUID{}}, {"Unit1", kUnit1}};
  CComQIPtr<IMC_InternalSignal> sink(handler());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eventClass * 10 + c.count);
    const std::unique_ptr<GUID[]> ids = std::make_unique<GUID[]>(c.count);
    for (DWORD i = 0; i < c.count; ++i) ids[i] = kPuP;
    EXPECT_EQ(sc->raiseSignal(c.eventClass, c.count, ids.get()), S_OK);
    // Other checkers' signals reach the reaction through the handler with whatever they give.
    EXPECT_EQ(sink->raiseSignal(c.eventClass, c.count, ids.get()), S_OK);
    EXPECT_EQ(unitsOf(*sc), (UnitList{{"PuP", GUID{}}, {"Unit1", kUnit1}}));
    EXPECT_EQ(sc->procUnitID(), kPuP);
    EXPECT_TRUE(sc->compiles.empty());
  }
}

TEST_F(SignalFixture, NullIdsAreRefusedAndAnUnboundCheckerIgnoresEvents) {
  makeRecordingChecker();
  for (const DWORD eventClass : {NfCl_CreateLink, NfCl_LibMappingChanged, DWORD{3}})
    EXPECT_EQ(sc->raiseSignal(eventClass, 0, nullptr), E_POINTER);
  DWORD ret = 0;
  ASSERT_EQ(sc->initInstance(nullptr, nullptr, &ret), S_OK);  // the instance's shut-down
  EXPECT_EQ(sc->raiseSignal(NfCl_LibMappingChanged, 1, &kUnit1), S_OK);
  EXPECT_EQ(sc->raiseSignal(SigCl_SCInterfaceChanged, 1, &kUnit1), S_OK);
  EXPECT_TRUE(sc->compiles.empty());
}

}  // namespace
