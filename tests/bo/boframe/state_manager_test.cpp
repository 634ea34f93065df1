#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state_probe.h"

namespace {

using Calls = std::vector<std::string>;

// The locking pattern of a long operation: nested layers report the locked action, the state
// stays; the operation's own report after the unlock applies the transition once.
TEST(StateManagerTest, LockedActionReportedByNestedLayersMovesNothing) {
  ProbePtr probe = makeProbeIn(GS_ExclusiveModified);
  ASSERT_TRUE(probe->canDo(GA_Save));
  ASSERT_TRUE(probe->lockAction(GA_Save));
  EXPECT_TRUE(probe->doAction(GA_Save));  // the frame's own save
  EXPECT_TRUE(probe->doAction(GA_Save));  // and a layer below it
  EXPECT_EQ(probe->getState(), GS_ExclusiveModified);
  ASSERT_TRUE(probe->unlockAction(GA_Save));
  EXPECT_TRUE(probe->doAction(GA_Save));
  EXPECT_EQ(probe->getState(), GS_Exclusive);
}

// A locked action also keeps its handler from running: an online modified object saved under
// the lock notifies the host once, at the operation's own report.
TEST(StateManagerTest, LockedActionRunsItsHandlerOnlyAtTheFinalReport) {
  ProbePtr probe = makeProbeIn(GS_ExclusiveModifiedOnline);
  {
    CGlobActionLock lock(*probe, GA_Save);
    ASSERT_TRUE(lock.locked());
    EXPECT_TRUE(probe->doAction(GA_Save));
    EXPECT_EQ(probe->takeCalls(), Calls{});
  }
  EXPECT_TRUE(probe->doAction(GA_Save));
  EXPECT_EQ(probe->getState(), GS_ExclusiveOnline);
  EXPECT_EQ(probe->takeCalls(), Calls{"notify(3)"});
}

// Only the locked action is held: other actions move the state as usual.
TEST(StateManagerTest, LockHoldsOnlyItsOwnAction) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  ASSERT_TRUE(probe->lockAction(GA_Use));
  EXPECT_TRUE(probe->doAction(GA_Modify));
  EXPECT_EQ(probe->getState(), GS_ExclusiveModified);
  EXPECT_EQ(probe->takeCalls(), Calls{"notify(13)"});
}

// A locked action that the state no longer accepts is refused, not swallowed.
TEST(StateManagerTest, LockedActionRefusedAfterTheStateChanged) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  ASSERT_TRUE(probe->lockAction(GA_Save));
  ASSERT_TRUE(probe->doAction(GA_AccessShared));
  EXPECT_FALSE(probe->canDo(GA_Save));
  EXPECT_FALSE(probe->doAction(GA_Save));
  EXPECT_EQ(probe->getState(), GS_Shared);
}

TEST(StateManagerTest, LockRefusedForARefusedActionAndForASecondLock) {
  ProbePtr probe = makeProbeIn(GS_Shared);
  EXPECT_FALSE(probe->lockAction(GA_Save)) << "a shared object cannot be saved";
  EXPECT_FALSE(probe->unlockAction(GA_Save)) << "the refused lock left nothing to unlock";
  EXPECT_TRUE(probe->lockAction(GA_Load));
  EXPECT_FALSE(probe->lockAction(GA_Load));
  EXPECT_TRUE(probe->unlockAction(GA_Load));
  EXPECT_FALSE(probe->unlockAction(GA_Load));
  EXPECT_TRUE(probe->lockAction(GA_Load)) << "unlocked, it can be locked again";
}

// A nested guard finds the action locked by the outer one and must not give that lock back.
TEST(StateManagerTest, NestedGuardLeavesTheOuterLockInPlace) {
  ProbePtr probe = makeProbeIn(GS_ExclusiveModified);
  CGlobActionLock outer(*probe, GA_Save);
  ASSERT_TRUE(outer.locked());
  {
    CGlobActionLock inner(*probe, GA_Save);
    EXPECT_FALSE(inner.locked());
  }
  EXPECT_TRUE(probe->doAction(GA_Save));
  EXPECT_EQ(probe->getState(), GS_ExclusiveModified) << "the outer lock still holds";
}

TEST(StateManagerTest, GuardUnlocksOnEveryExit) {
  ProbePtr probe = makeProbeIn(GS_ExclusiveModified);
  auto failingSave = [&]() -> bool {
    CGlobActionLock lock(*probe, GA_Save);
    return false;  // an error path
  };
  EXPECT_FALSE(failingSave());
  EXPECT_FALSE(probe->unlockAction(GA_Save));
  EXPECT_TRUE(probe->doAction(GA_Save));
  EXPECT_EQ(probe->getState(), GS_Exclusive);
}

// The table is asked for once, by the first call that needs it; the object starts in the
// state the table names.
TEST(StateManagerTest, TableFetchedOnceOnFirstUse) {
  ProbePtr probe = makeProbeIn(GS_Shared);
  EXPECT_EQ(probe->tableFetches(), 0);
  EXPECT_TRUE(probe->canDo(GA_Use));
  EXPECT_EQ(probe->getState(), GS_Shared);
  EXPECT_TRUE(probe->doAction(GA_GoOnline));
  EXPECT_EQ(probe->tableFetches(), 1);
}

// A machine whose owner has no table refuses everything and stays in its constructed state.
class CNoTableMachine final : public CGlobStateMachine {
 public:
  int fetches = 0;

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    ++fetches;
    *pInitial = GS_Exclusive;
    return nullptr;
  }
};

TEST(StateManagerTest, MissingTableRefusesEveryAction) {
  CNoTableMachine machine;
  EXPECT_FALSE(machine.canDo(GA_Use));
  EXPECT_FALSE(machine.doAction(GA_ShutDown));
  EXPECT_FALSE(machine.lockAction(GA_Use));
  EXPECT_EQ(machine.getState(), GS_New);
  EXPECT_EQ(machine.fetches, 4) << "each call asks again";
}

// A machine over its own table, to pin how rows are looked up: rows repeated for a state and an
// action, an action value far beyond the enum's and a state with a high bit.
constexpr GlobAction kActionBeyond = static_cast<GlobAction>(40);

constexpr GlobStateRow kLookupTable[] = {
    {GS_Shared, GA_Save, GS_Exclusive, GH_Notify, 1, 0},
    {GS_Shared, GA_Save, GS_Cached, GH_Notify, 2, 0},
    {GS_Shared, kActionBeyond, GS_Exclusive, GH_Notify, 3, 0},
    {GS_Shared, kActionBeyond, GS_Cached, GH_Notify, 4, 0},
    {GS_Exclusive, GA_Save, GS_ShutDown, GH_Notify, 5, 0},
    {GS_ShutDown, GA_Load, GS_Shared, GH_Notify, 6, 0},
    {GS_ShutDown, GA_Load, GS_Exclusive, GH_Notify, 7, 0},
    {GS_New, GA_Use, GS_New, GH_None, 0, 1},
};

class CLookupMachine final : public CGlobStateMachine {
 public:
  explicit CLookupMachine(GlobState initial) : m_initial(initial) {}
  std::vector<DWORD> handled;

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    *pInitial = m_initial;
    return kLookupTable;
  }
  void executeRow(const GlobStateRow& row) override { handled.push_back(row.handlerCode); }

 private:
  GlobState m_initial;
};

TEST(StateManagerTest, FirstMatchingRowWinsForEveryStateAndAction) {
  struct Case {
    const char* name;
    GlobState start;
    GlobAction action;
    bool accepted;
    GlobState next;
    std::vector<DWORD> handled;
  };
  const Case cases[] = {
      {"ordinary action", GS_Shared, GA_Save, true, GS_Exclusive, {1}},
      {"action beyond the enum", GS_Shared, kActionBeyond, true, GS_Exclusive, {3}},
      {"state with a high bit", GS_ShutDown, GA_Load, true, GS_Shared, {6}},
      {"no row for the state", GS_Exclusive, GA_Load, false, GS_Exclusive, {}},
      {"action beyond the enum without a row", GS_Exclusive, kActionBeyond, false, GS_Exclusive, {}},
      {"rows of another state only", GS_Cached, GA_Save, false, GS_Cached, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLookupMachine machine(c.start);
    EXPECT_EQ(machine.canDo(c.action), c.accepted);
    EXPECT_EQ(machine.doAction(c.action), c.accepted);
    EXPECT_EQ(machine.getState(), c.next);
    EXPECT_EQ(machine.handled, c.handled);
  }
}

// The lookup follows the state through its moves, also into and out of a state with a high bit.
TEST(StateManagerTest, LookupFollowsTheStateThroughItsMoves) {
  CLookupMachine machine(GS_Shared);
  ASSERT_TRUE(machine.doAction(GA_Save));
  EXPECT_FALSE(machine.canDo(kActionBeyond)) << "that row belongs to the shared state";
  ASSERT_TRUE(machine.doAction(GA_Save));
  EXPECT_EQ(machine.getState(), GS_ShutDown);
  EXPECT_FALSE(machine.canDo(GA_Save));
  ASSERT_TRUE(machine.doAction(GA_Load));
  EXPECT_EQ(machine.getState(), GS_Shared);
  ASSERT_TRUE(machine.doAction(kActionBeyond));
  EXPECT_EQ(machine.handled, (std::vector<DWORD>{1, 5, 6, 3}));
}

// A row that keeps the state and runs nothing is answered without the lock; which rows are
// such follows the state through its moves, and a row that keeps the state but has a handler
// still runs it.
constexpr GlobStateRow kQuietTable[] = {
    {GS_Shared, GA_Use, GS_Shared, GH_None, 0, 0},
    {GS_Shared, GA_Save, GS_Shared, GH_Notify, 1, 0},
    {GS_Shared, GA_Load, GS_Exclusive, GH_None, 0, 0},
    {GS_Exclusive, GA_Save, GS_Exclusive, GH_None, 0, 0},
    {GS_New, GA_Use, GS_New, GH_None, 0, 1},
};

class CQuietMachine final : public CGlobStateMachine {
 public:
  std::vector<DWORD> handled;

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    *pInitial = GS_Shared;
    return kQuietTable;
  }
  void executeRow(const GlobStateRow& row) override { handled.push_back(row.handlerCode); }
};

TEST(StateManagerTest, QuietRowsFollowTheStateThroughItsMoves) {
  CQuietMachine machine;
  EXPECT_TRUE(machine.canDo(GA_Use));
  EXPECT_TRUE(machine.doAction(GA_Use));
  EXPECT_TRUE(machine.doAction(GA_Save));
  EXPECT_TRUE(machine.doAction(GA_Save));
  EXPECT_EQ(machine.handled, (std::vector<DWORD>{1, 1})) << "a row with a handler runs it each time";
  ASSERT_TRUE(machine.doAction(GA_Load));
  EXPECT_EQ(machine.getState(), GS_Exclusive);
  EXPECT_FALSE(machine.canDo(GA_Use)) << "the use belonged to the shared state";
  EXPECT_FALSE(machine.doAction(GA_Use));
  EXPECT_TRUE(machine.canDo(GA_Save));
  EXPECT_TRUE(machine.doAction(GA_Save));
  EXPECT_EQ(machine.getState(), GS_Exclusive);
  EXPECT_EQ(machine.handled, (std::vector<DWORD>{1, 1, 0}));
}

// A plain use of the shared table is refused once the object is shut down, also when it was
// accepted just before.
TEST(StateManagerTest, UseRefusedAfterShutDown) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  ASSERT_TRUE(probe->canDo(GA_Use));
  ASSERT_TRUE(probe->doAction(GA_Use));
  ASSERT_TRUE(probe->doAction(GA_ShutDown));
  EXPECT_FALSE(probe->canDo(GA_Use));
  EXPECT_FALSE(probe->doAction(GA_Use));
  EXPECT_EQ(probe->getState(), GS_ShutDown);
  EXPECT_EQ(probe->takeCalls(), (Calls{"onShutDown"}));
}

// A handler may call back into the machine (the host reads the state when it is notified):
// it sees the new state.
class CReentrantProbe : public CComObjectRootEx<CComSingleThreadModel>, public CGlobStateManager {
 public:
  BEGIN_COM_MAP(CReentrantProbe)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
  END_COM_MAP()
  DWORD seenInHandler = 0;
  void notify(DWORD dwCode) override { getObjectState(&seenInHandler); }
};

TEST(StateManagerTest, HandlerSeesTheNewStateWhenItCallsBack) {
  CComObject<CReentrantProbe>* p = nullptr;
  ASSERT_EQ(CComObject<CReentrantProbe>::CreateInstance(&p), S_OK);
  CComPtr<CComObject<CReentrantProbe>> probe(p);
  ASSERT_TRUE(probe->doAction(GA_AccessExclusive));
  ASSERT_TRUE(probe->doAction(GA_GoOnline));
  EXPECT_EQ(probe->seenInHandler, DWORD{GS_ExclusiveModifiedOnline});
}

// Members that reach the machine along another base path share the object's one state and its
// handlers.
class CMemberPart : public virtual CGlobStateMachine {
 public:
  bool change() {
    if (!canDo(GA_Modify)) return false;
    return doAction(GA_Modify);
  }

 protected:
  CMemberPart() = default;
  ~CMemberPart() = default;
};

class CJoinedProbe : public CComObjectRootEx<CComSingleThreadModel>, public CGlobStateManager, public CMemberPart {
 public:
  BEGIN_COM_MAP(CJoinedProbe)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
  END_COM_MAP()
  std::vector<DWORD> notified;
  void notify(DWORD dwCode) override { notified.push_back(dwCode); }
};

TEST(StateManagerTest, ObjectReachingTheMachineTwiceHasOneState) {
  CComObject<CJoinedProbe>* p = nullptr;
  ASSERT_EQ(CComObject<CJoinedProbe>::CreateInstance(&p), S_OK);
  CComPtr<CComObject<CJoinedProbe>> probe(p);
  EXPECT_FALSE(probe->change()) << "a new object cannot be changed";
  DWORD dwRet = 0;
  ASSERT_EQ(probe->setAccessMode(ESProtectProject, AccessExclusive, &dwRet), S_OK);
  ASSERT_EQ(dwRet, OBJSTATE_RET_OK);
  ASSERT_TRUE(probe->change()) << "the member sees the state the host opened";
  EXPECT_EQ(probe->notified, std::vector<DWORD>{GN_Modified});
  DWORD state = 0;
  ASSERT_EQ(probe->getObjectState(&state), S_OK);
  EXPECT_EQ(state, DWORD{GS_ExclusiveModified});
}

}  // namespace
