/*
 * Puts a probe object through the state calls a host makes and checks results that are kept apart:
 * the HRESULT, the code written to dwRet, and the state the object ends in. The three calls that
 * take a token report a refusal in dwRet and still return S_OK, while a null output pointer fails
 * the call itself. Single-call tests start the probe in the wanted state with makeProbeIn; the two
 * road tests start it new and mix doAction with the host's calls. takeCalls shows which handlers
 * and notifications the steps set off, in order.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "state_probe.h"

namespace {

using Calls = std::vector<std::string>;

// Any access mode but AccessExclusive opens an object shared.
constexpr DWORD kAccessOther = 1;
// A token that is neither the project's nor the object's and shares no bit with the modify mask.
constexpr DWORD kForeignToken = 0x80000000u;
// The rows with the foreign token need one that the mask misses, so a mask that grew to the top
// bit stops the build here instead of changing what those rows test.
static_assert((kForeignToken & kModifyProtectionMask) == 0);

DWORD objectState(IMC_ObjectState* pState) {
  // The start value is no state of the machine, so a call that returned S_OK without writing would
  // show up in the comparison.
  DWORD state = 0xDEADBEEF;
  EXPECT_EQ(pState->getObjectState(&state), S_OK);
  return state;
}

// Asks the first interface for the second, changes the state through the second and reads it
// through the first, so both must stand on the same machine.
TEST(GlobStateManagerTest, BothInterfacesReachOneState) {
  ProbePtr probe = makeProbe();
  CComPtr<IMC_ObjectState> spState;
  CComPtr<IMC_InternalObjectState> spInternal;
  ASSERT_EQ(probe->QueryInterface(&spState), S_OK);
  ASSERT_EQ(spState->QueryInterface(&spInternal), S_OK);
  EXPECT_EQ(objectState(spState), DWORD{GS_New}) << "construction starts new";
  DWORD dwRet = 0xFF;
  ASSERT_EQ(spInternal->setAccessMode(ESProtectProject, AccessExclusive, &dwRet), S_OK);
  EXPECT_EQ(dwRet, OBJSTATE_RET_OK);
  // Exclusive access to a new object leads straight to the modified state and runs onCreateObject;
  // an object that was loaded first becomes plain GS_Exclusive.
  EXPECT_EQ(objectState(spState), DWORD{GS_ExclusiveModified});
  EXPECT_EQ(probe->takeCalls(), Calls{"onCreateObject"});
}

// With valid pointers setModified would move this probe to GS_ExclusiveModified and setAccessMode
// to GS_Shared. The unchanged state and the empty call list show that the pointer is checked
// before an action runs.
TEST(GlobStateManagerTest, NullOutPointersGiveEPointer) {
  ProbePtr probe = makeProbeIn(GS_Exclusive);
  EXPECT_EQ(probe->getObjectState(nullptr), E_POINTER);
  EXPECT_EQ(probe->getAccessMode(nullptr), E_POINTER);
  EXPECT_EQ(probe->setModified(ESProtectProject, 0, nullptr), E_POINTER);
  EXPECT_EQ(probe->setAccessMode(ESProtectProject, kAccessOther, nullptr), E_POINTER);
  EXPECT_EQ(probe->enterCacheState(ESProtectProject, nullptr), E_POINTER);
  EXPECT_EQ(probe->getState(), GS_Exclusive) << "no call reached the machine";
  EXPECT_EQ(probe->takeCalls(), Calls{});
}

// The host knows no cached state: a parked object reads as shut down.
TEST(GlobStateManagerTest, CachedObjectReadsAsShutDown) {
  ProbePtr probe = makeProbeIn(GS_Shared);
  DWORD dwRet = 0xFF;
  ASSERT_EQ(probe->enterCacheState(ESProtectProject, &dwRet), S_OK);
  EXPECT_EQ(dwRet, OBJSTATE_RET_OK);
  EXPECT_EQ(probe->getState(), GS_Cached);
  EXPECT_EQ(objectState(probe), DWORD{GS_ShutDown});
  EXPECT_EQ(probe->takeCalls(), Calls{"onEnterCache"});

  // Setting the access mode takes it out of the cache again.
  ASSERT_EQ(probe->setAccessMode(ESProtectProject, kAccessOther, &dwRet), S_OK);
  EXPECT_EQ(dwRet, OBJSTATE_RET_OK);
  EXPECT_EQ(objectState(probe), DWORD{GS_Shared});
}

// These states pass through untranslated, GS_ShutDown among them, so a host that reads GS_ShutDown
// cannot tell a parked object from a finished one.
TEST(GlobStateManagerTest, OtherStatesReadAsTheyAre) {
  for (GlobState state : {GS_ExclusiveModifiedOnline, GS_ShadowSharedOnline, GS_Closing, GS_ShutDown}) {
    ProbePtr probe = makeProbeIn(state);
    EXPECT_EQ(objectState(probe), DWORD{state});
  }
}

TEST(GlobStateManagerTest, AccessModeRefusedUntilTheObjectIsUsableAndZeroedWhenRefused) {
  ProbePtr probe = makeProbe();
  DWORD mode = 0xFF;
  EXPECT_EQ(probe->getAccessMode(&mode), E_FAIL);
  EXPECT_EQ(mode, 0u) << "a refused call hands out no stale mode";
  // Load takes the new object to GS_Shared, where GA_Use is accepted. It does not touch the stored
  // mode, which is why the next read succeeds with 0.
  ASSERT_TRUE(probe->doAction(GA_Load));
  ASSERT_EQ(probe->getAccessMode(&mode), S_OK);
  EXPECT_EQ(mode, 0u) << "no mode set yet";
  DWORD dwRet = 0xFF;
  ASSERT_EQ(probe->setAccessMode(ESProtectProject, AccessExclusive, &dwRet), S_OK);
  ASSERT_EQ(probe->getAccessMode(&mode), S_OK);
  EXPECT_EQ(mode, AccessExclusive);
  EXPECT_EQ(probe->getState(), GS_Exclusive);
}

// One setModified call on a fresh probe. The ret field is the code expected in dwRet; the HRESULT
// is S_OK in each row, refused or not.
struct ModifiedCase {
  const char* name;
  GlobState start;
  DWORD token;
  DWORD flags;
  DWORD ret;
  GlobState after;
  Calls calls;
};

// Project and object token are both accepted here, unlike in setAccessMode. The token must share a
// bit with the mask, so 0 is refused like the foreign one. A bad token hides a bad flag: with both
// wrong, the code is the protection error. A second change in GS_ExclusiveModified leaves the
// state alone but notifies again.
TEST(GlobStateManagerTest, SetModifiedResultCodes) {
  const std::array<ModifiedCase, 8> cases{{
      {"project token", GS_Exclusive, ESProtectProject, 0, OBJSTATE_RET_OK, GS_ExclusiveModified, {"notify(13)"}},
      {"object token, flag 0x2", GS_Exclusive, ESProtectObject, 0x2, OBJSTATE_RET_OK, GS_ExclusiveModified,
       {"notify(13)"}},
      {"already modified notifies again", GS_ExclusiveModified, ESProtectProject, 0, OBJSTATE_RET_OK,
       GS_ExclusiveModified, {"notify(13)"}},
      {"no common bit with the mask", GS_Exclusive, kForeignToken, 0, OBJSTATE_RET_PROTECTION_ERROR, GS_Exclusive, {}},
      {"zero token", GS_Exclusive, 0, 0, OBJSTATE_RET_PROTECTION_ERROR, GS_Exclusive, {}},
      {"flag 0x1", GS_Exclusive, ESProtectProject, 0x1, OBJSTATE_RET_BAD_PARAMETER, GS_Exclusive, {}},
      {"protection checked before flags", GS_Exclusive, kForeignToken, 0x1, OBJSTATE_RET_PROTECTION_ERROR,
       GS_Exclusive, {}},
      {"shared object", GS_Shared, ESProtectProject, 0x2, OBJSTATE_RET_STATE_ERROR, GS_Shared, {}},
  }};
  for (const ModifiedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProbePtr probe = makeProbeIn(c.start);
    DWORD dwRet = 0xFF;
    EXPECT_EQ(probe->setModified(c.token, c.flags, &dwRet), S_OK);
    EXPECT_EQ(dwRet, c.ret);
    EXPECT_EQ(probe->getState(), c.after);
    EXPECT_EQ(probe->takeCalls(), c.calls);
  }
}

struct AccessCase {
  const char* name;
  GlobState start;
  DWORD token;
  DWORD mode;
  DWORD ret;
  GlobState after;
  DWORD modeAfter;  // as getAccessMode reads it; 0 means never set
  Calls calls;
};

// Needs the project token: the object token that setModified takes is refused. Asking for shared
// access on a modified object is accepted and shuts it down, so OBJSTATE_RET_OK does not mean that
// the object can still be used.
TEST(GlobStateManagerTest, SetAccessModeResultCodes) {
  const std::array<AccessCase, 7> cases{{
      {"exclusive on shared", GS_Shared, ESProtectProject, AccessExclusive, OBJSTATE_RET_OK, GS_Exclusive,
       AccessExclusive, {}},
      {"other mode opens shared", GS_Exclusive, ESProtectProject, kAccessOther, OBJSTATE_RET_OK, GS_Shared,
       kAccessOther, {}},
      {"mode 0 opens shared", GS_ExclusiveOnline, ESProtectProject, 0, OBJSTATE_RET_OK, GS_SharedOnline, 0, {}},
      {"shared on modified shuts down", GS_ExclusiveModified, ESProtectProject, kAccessOther, OBJSTATE_RET_OK,
       GS_ShutDown, kAccessOther, {"onShutDown"}},
      {"object token", GS_Shared, ESProtectObject, AccessExclusive, OBJSTATE_RET_PROTECTION_ERROR, GS_Shared, 0, {}},
      {"foreign token", GS_Shared, kForeignToken, AccessExclusive, OBJSTATE_RET_PROTECTION_ERROR, GS_Shared, 0, {}},
      {"refused by the state", GS_Closing, ESProtectProject, AccessExclusive, OBJSTATE_RET_STATE_ERROR, GS_Closing,
       0, {}},
  }};
  for (const AccessCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProbePtr probe = makeProbeIn(c.start);
    DWORD dwRet = 0xFF;
    EXPECT_EQ(probe->setAccessMode(c.token, c.mode, &dwRet), S_OK);
    EXPECT_EQ(dwRet, c.ret);
    EXPECT_EQ(probe->getState(), c.after);
    EXPECT_EQ(probe->takeCalls(), c.calls);
    // getAccessMode needs GA_Use, which a shut-down or closing object refuses.
    if (probe->canDo(GA_Use)) {
      DWORD mode = 0xFF;
      ASSERT_EQ(probe->getAccessMode(&mode), S_OK);
      EXPECT_EQ(mode, c.modeAfter);
    }
  }
}

// An object can be parked while it is shared, or exclusive and unchanged. Unsaved changes and the
// shadow kind are reported as a state error, a wrong token as a protection error.
TEST(GlobStateManagerTest, EnterCacheStateResultCodes) {
  struct Case {
    const char* name;
    GlobState start;
    DWORD token;
    DWORD ret;
    GlobState after;
  };
  const std::array<Case, 5> cases{{
      {"shared", GS_Shared, ESProtectProject, OBJSTATE_RET_OK, GS_Cached},
      {"exclusive", GS_Exclusive, ESProtectProject, OBJSTATE_RET_OK, GS_Cached},
      {"modified", GS_ExclusiveModified, ESProtectProject, OBJSTATE_RET_STATE_ERROR, GS_ExclusiveModified},
      {"shadow", GS_ShadowShared, ESProtectProject, OBJSTATE_RET_STATE_ERROR, GS_ShadowShared},
      {"object token", GS_Shared, ESProtectObject, OBJSTATE_RET_PROTECTION_ERROR, GS_Shared},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbePtr probe = makeProbeIn(c.start);
    DWORD dwRet = 0xFF;
    EXPECT_EQ(probe->enterCacheState(c.token, &dwRet), S_OK);
    EXPECT_EQ(dwRet, c.ret);
    EXPECT_EQ(probe->getState(), c.after);
  }
}

// The object's main road through the host's interfaces and the operations' reports.
TEST(GlobStateManagerTest, LoadOpenChangeSaveGoOnlineAndShutDown) {
  ProbePtr probe = makeProbe();
  DWORD dwRet = 0xFF;
  ASSERT_TRUE(probe->doAction(GA_Load));
  ASSERT_EQ(probe->setAccessMode(ESProtectProject, AccessExclusive, &dwRet), S_OK);
  ASSERT_EQ(dwRet, OBJSTATE_RET_OK);
  ASSERT_EQ(probe->setModified(ESProtectProject, 0x2, &dwRet), S_OK);
  ASSERT_EQ(dwRet, OBJSTATE_RET_OK);
  // In the numbers of the state table the road runs: loaded 4, exclusive 1, modified 3, online 11,
  // changes discarded 9, offline 1, shut down 0x80000000. The four notifications belong to modify,
  // go online, load and go offline, in that order.
  ASSERT_TRUE(probe->doAction(GA_GoOnline));
  ASSERT_TRUE(probe->doAction(GA_Load));  // loading over the changes discards them
  ASSERT_TRUE(probe->doAction(GA_GoOffline));
  EXPECT_EQ(objectState(probe), DWORD{GS_Exclusive});
  ASSERT_TRUE(probe->doAction(GA_ShutDown));
  EXPECT_FALSE(probe->canDo(GA_Use));
  // The list below holds onShutDown once, because the second shutdown runs no handler.
  EXPECT_TRUE(probe->doAction(GA_ShutDown)) << "shutting down twice is accepted";
  EXPECT_EQ(probe->takeCalls(), (Calls{"notify(13)", "notify(14)", "notify(4)", "notify(15)", "onShutDown"}));
}

// A shadow object follows the same road with its own bit, and its first change notifies 0.
TEST(GlobStateManagerTest, ShadowObjectRoad) {
  ProbePtr probe = makeProbe();
  ASSERT_TRUE(probe->doAction(GA_InitShadow));
  ASSERT_TRUE(probe->doAction(GA_Modify));
  EXPECT_EQ(probe->getState(), GS_ShadowShared) << "a new shadow changes without a notification";
  DWORD dwRet = 0xFF;
  // Exclusive access turns GS_ShadowShared into GS_ShadowExclusive. The change after it gives
  // notify(0), where a plain object would give notify(13).
  ASSERT_EQ(probe->setAccessMode(ESProtectProject, AccessExclusive, &dwRet), S_OK);
  ASSERT_EQ(probe->setModified(ESProtectObject, 0, &dwRet), S_OK);
  EXPECT_EQ(dwRet, OBJSTATE_RET_OK);
  EXPECT_EQ(probe->getState(), GS_ShadowExclusiveModified);
  EXPECT_FALSE(probe->canDo(GA_Save));
  EXPECT_EQ(probe->takeCalls(), (Calls{"onInitShadow", "notify(0)"}));
}

}  // namespace
