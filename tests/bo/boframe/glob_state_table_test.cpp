/*
 * Holds the state machine to a second, numbered copy of its transition table. The copy is used in
 * two ways: each pair of state and action is tried on a live probe, and the stored rows are
 * compared with it by position. The last test states rules about groups of states, taken from what
 * canDo accepts and not from the copy, so a mistake made alike in both tables can still be
 * noticed. A change to the model therefore has to be made in the production table and in
 * kTransitions, and may touch those rules.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <utility>

#include "state_probe.h"

namespace {

// The transitions as the object model defines them, in numbers: {row, from, action, next,
// handler the owner must see}. Kept apart from the production table on purpose.
struct Transition {
  // Counts from 1 and gives the row's place in the stored table: row n stands at index n - 1. A
  // row put in the middle renumbers those after it.
  int row;
  DWORD from;
  DWORD action;
  DWORD next;
  // Written as the probe records it: a method name, or notify(n) with its code. Empty when the
  // transition runs no handler.
  const char* handler;
};

// Action 6 adds 8 to the state and action 7 takes it off, as in row 21 (1 to 9) and row 47 (9 to
// 1). The shadow states carry 16, so 27 is 16 + 8 + 3. A pair of from and action may occur once,
// since the lookup stops at the first match.
constexpr std::array<Transition, 109> kTransitions{{
    {1, 0, 2, 0, ""},
    {2, 0, 3, 4, ""},
    {3, 0, 1, 3, "onCreateObject"},
    {4, 0, 8, 0x80000000, "onShutDown"},
    {5, 0, 9, 16, "onInitShadow"},
    {6, 0, 11, 0x40000000, ""},
    {7, 4, 0, 4, ""},
    {8, 4, 2, 4, ""},
    {9, 4, 3, 4, ""},
    {10, 4, 1, 1, ""},
    {11, 4, 6, 12, "notify(14)"},
    {12, 4, 10, 32, "onEnterCache"},
    {13, 4, 8, 0x80000000, "onShutDown"},
    {14, 4, 11, 0x40000000, ""},
    {15, 1, 0, 1, ""},
    {16, 1, 1, 1, ""},
    {17, 1, 4, 1, ""},
    {18, 1, 3, 1, ""},
    {19, 1, 2, 4, ""},
    {20, 1, 5, 3, "notify(13)"},
    {21, 1, 6, 9, "notify(14)"},
    {22, 1, 10, 32, "onEnterCache"},
    {23, 1, 8, 0x80000000, "onShutDown"},
    {24, 1, 11, 0x40000000, ""},
    {25, 3, 0, 3, ""},
    {26, 3, 1, 3, ""},
    {27, 3, 2, 0x80000000, "onShutDown"},
    {28, 3, 5, 3, "notify(13)"},
    {29, 3, 4, 1, ""},
    {30, 3, 3, 1, "onReload"},
    {31, 3, 6, 11, "notify(14)"},
    {32, 3, 8, 0x80000000, "onShutDown"},
    {33, 3, 11, 0x40000000, ""},
    {34, 12, 0, 12, ""},
    {35, 12, 2, 12, ""},
    {36, 12, 3, 12, ""},
    {37, 12, 1, 9, ""},
    {38, 12, 7, 4, "notify(15)"},
    {39, 12, 8, 0x80000000, "onShutDown"},
    {40, 12, 11, 0x40000000, ""},
    {41, 9, 0, 9, ""},
    {42, 9, 1, 9, ""},
    {43, 9, 4, 9, ""},
    {44, 9, 3, 9, ""},
    {45, 9, 2, 12, ""},
    {46, 9, 5, 11, "notify(13)"},
    {47, 9, 7, 1, "notify(15)"},
    {48, 9, 8, 0x80000000, "onShutDown"},
    {49, 9, 11, 0x40000000, ""},
    {50, 11, 0, 11, ""},
    {51, 11, 2, 0x80000000, "onShutDown"},
    {52, 11, 1, 11, ""},
    {53, 11, 5, 11, "notify(13)"},
    {54, 11, 7, 3, "notify(15)"},
    {55, 11, 3, 9, "notify(4)"},
    {56, 11, 4, 9, "notify(3)"},
    {57, 11, 8, 0x80000000, "onShutDown"},
    {58, 11, 11, 0x40000000, ""},
    {59, 32, 2, 4, ""},
    {60, 32, 1, 1, ""},
    {61, 32, 8, 0x80000000, "onShutDown"},
    {62, 32, 11, 0x40000000, ""},
    {63, 0x40000000, 8, 0x80000000, "onShutDown"},
    {64, 0x80000000, 8, 0x80000000, ""},
    {65, 16, 2, 16, ""},
    {66, 16, 5, 20, ""},
    {67, 16, 3, 20, ""},
    {68, 16, 1, 19, "onCreateObject"},
    {69, 16, 8, 0x80000000, "onShutDown"},
    {70, 20, 0, 20, ""},
    {71, 20, 2, 20, ""},
    {72, 20, 3, 20, ""},
    {73, 20, 1, 17, ""},
    {74, 20, 6, 28, "notify(14)"},
    {75, 20, 8, 0x80000000, "onShutDown"},
    {76, 17, 0, 17, ""},
    {77, 17, 1, 17, ""},
    {78, 17, 3, 17, ""},
    {79, 17, 2, 20, ""},
    {80, 17, 5, 19, "notify(0)"},
    {81, 17, 6, 25, "notify(14)"},
    {82, 17, 8, 0x80000000, "onShutDown"},
    {83, 19, 0, 19, ""},
    {84, 19, 1, 19, ""},
    {85, 19, 2, 0x80000000, ""},
    {86, 19, 5, 19, "notify(13)"},
    {87, 19, 3, 17, ""},
    {88, 19, 6, 27, "notify(14)"},
    {89, 19, 8, 0x80000000, "onShutDown"},
    {90, 28, 0, 28, ""},
    {91, 28, 2, 28, ""},
    {92, 28, 3, 28, ""},
    {93, 28, 1, 25, ""},
    {94, 28, 7, 20, "notify(15)"},
    {95, 28, 8, 0x80000000, "onShutDown"},
    {96, 25, 0, 25, ""},
    {97, 25, 1, 25, ""},
    {98, 25, 3, 25, ""},
    {99, 25, 2, 28, ""},
    {100, 25, 5, 27, "notify(13)"},
    {101, 25, 7, 17, "notify(15)"},
    {102, 25, 8, 0x80000000, "onShutDown"},
    {103, 27, 0, 27, ""},
    {104, 27, 2, 0x80000000, ""},
    {105, 27, 1, 27, ""},
    {106, 27, 5, 27, "notify(13)"},
    {107, 27, 7, 19, "notify(15)"},
    {108, 27, 3, 25, "notify(4)"},
    {109, 27, 8, 0x80000000, "onShutDown"},
}};

// With the 12 actions below this makes 204 pairs, of which the model accepts 109 and refuses 95.
constexpr std::array<GlobState, 17> kStates{
    GS_New,          GS_Shared,        GS_Exclusive,          GS_ExclusiveModified,       GS_SharedOnline,
    GS_ExclusiveOnline, GS_ExclusiveModifiedOnline, GS_Cached, GS_Closing,                GS_ShutDown,
    GS_ShadowNew,    GS_ShadowShared,  GS_ShadowExclusive,    GS_ShadowExclusiveModified, GS_ShadowSharedOnline,
    GS_ShadowExclusiveOnline, GS_ShadowExclusiveModifiedOnline};

constexpr std::array<GlobAction, 12> kActions{GA_Use,      GA_AccessExclusive, GA_AccessShared, GA_Load,
                                              GA_Save,     GA_Modify,          GA_GoOnline,     GA_GoOffline,
                                              GA_ShutDown, GA_InitShadow,      GA_EnterCache,   GA_Close};

// Null means that the model refuses the pair.
const Transition* findTransition(DWORD from, DWORD action) {
  for (const Transition& t : kTransitions) {
    if (t.from == from && t.action == action) return &t;
  }
  return nullptr;
}

// Every state against every action: a pair of the model moves the object to its next state and
// runs exactly its handler; any other pair is refused and changes nothing.
TEST(GlobStateTableTest, EveryStateAndActionBehavesAsTheModelSays) {
  int accepted = 0;
  for (GlobState state : kStates) {
    for (GlobAction action : kActions) {
      const Transition* t = findTransition(state, action);
      SCOPED_TRACE("state " + std::to_string(state) + ", action " + std::to_string(action) +
                   (t ? ", row " + std::to_string(t->row) : ", refused"));
      // A new probe for each pair, because an accepted action moves the state and would spoil the
      // next pair.
      ProbePtr probe = makeProbeIn(state);
      ASSERT_TRUE(probe);
      // canDo has to be asked before doAction moves the state. The call list is read after both,
      // so canDo must not run a handler itself.
      EXPECT_EQ(probe->canDo(action), t != nullptr);
      EXPECT_EQ(probe->doAction(action), t != nullptr);
      EXPECT_EQ(probe->getState(), t ? t->next : DWORD{state});
      std::vector<std::string> expected;
      if (t && *t->handler) expected.emplace_back(t->handler);
      EXPECT_EQ(probe->takeCalls(), expected);
      accepted += t != nullptr;
    }
  }
  // Distinct pairs are counted, so the sum falls short if a row is doubled or if its state or
  // action is missing from the two lists above.
  EXPECT_EQ(accepted, GLOB_STATE_TABLE_ROWS);
}

// The stored table holds the rows in the model's order, then an end row of zeros.
TEST(GlobStateTableTest, StoredRowsFollowTheModelAndEndWithTheEndRow) {
  const GlobStateRow* table = getGlobStateTable();
  for (const Transition& t : kTransitions) {
    SCOPED_TRACE("row " + std::to_string(t.row));
    const GlobStateRow& row = table[t.row - 1];
    EXPECT_EQ(row.from, t.from);
    EXPECT_EQ(row.action, t.action);
    EXPECT_EQ(row.next, t.next);
    EXPECT_EQ(row.endMark, 0);
    // Compares the kind of handler: a row is stored as a notification exactly when the model's
    // text is a notify entry.
    EXPECT_EQ(row.handlerKind == GH_Notify, std::string(t.handler).starts_with("notify"));
  }
  const GlobStateRow& end = table[GLOB_STATE_TABLE_ROWS];
  // The end mark tells this row from a real one. Its from and action of 0 would otherwise read as
  // GS_New with GA_Use, a pair the model refuses.
  EXPECT_NE(end.endMark, 0);
  EXPECT_EQ(end.from, 0u);
  EXPECT_EQ(end.action, 0u);
  EXPECT_EQ(end.next, 0u);
  EXPECT_EQ(end.handlerKind, 0u);
  EXPECT_EQ(end.handlerCode, 0u);
}

// Asks canDo on a fresh probe for each state and performs no action, so the answers do not depend
// on the order of the states.
std::set<DWORD> statesAccepting(GlobAction action) {
  std::set<DWORD> states;
  for (GlobState state : kStates) {
    ProbePtr probe = makeProbeIn(state);
    if (probe->canDo(action)) states.insert(state);
  }
  return states;
}

// Bit tests on the state number: GS_ShadowSharedOnline is 28, or 0x1C, and passes both. GS_New,
// GS_Cached, GS_Closing and GS_ShutDown carry neither bit.
bool isShadow(DWORD state) { return (state & 0x10) != 0; }
bool isShared(DWORD state) { return (state & 0x4) != 0; }

// The rules the object model states in words, checked against the machine.
TEST(GlobStateTableTest, RefusalsFollowTheModelsRules) {
  const std::set<DWORD> use = statesAccepting(GA_Use);
  for (DWORD refused : {GS_New, GS_ShadowNew, GS_Cached, GS_Closing, GS_ShutDown}) {
    EXPECT_EQ(use.count(refused), 0u) << refused;
  }
  // Closes the list above: five refusals and 12 acceptances make the 17 states, so no further
  // state refuses GA_Use.
  EXPECT_EQ(use.size(), kStates.size() - 5);

  for (GlobAction change : {GA_Modify, GA_Save}) {
    // Rules out the shared states without demanding an exclusive one, since GS_ShadowNew accepts
    // GA_Modify too (row 66, 16 to 20).
    for (DWORD state : statesAccepting(change)) EXPECT_FALSE(isShared(state)) << change << " in " << state;
  }
  for (DWORD state : statesAccepting(GA_Save)) EXPECT_FALSE(isShadow(state)) << state;
  // Compared as a whole set, so a modified, online or shadow state that became cacheable would
  // fail here.
  EXPECT_EQ(statesAccepting(GA_EnterCache), (std::set<DWORD>{GS_Shared, GS_Exclusive}));
  for (DWORD state : statesAccepting(GA_Close)) EXPECT_FALSE(isShadow(state)) << state;

  // Every state can be shut down (a shut-down object again, without a handler).
  EXPECT_EQ(statesAccepting(GA_ShutDown).size(), kStates.size());
}

}  // namespace
