// The object state of every engineered instance-side object: its states, the actions that
// operations request, the handler kinds and notification codes of the transitions, and the one
// transition table that all objects share (getGlobStateTable). CGlobStateManager runs it.
//
// The table is constant data; any thread may read it.
#pragma once

#include "bo/boframe/state_manager.h"
#include "platform/types.h"

// State bits: 0x1 opened exclusively, 0x2 modified, 0x4 opened shared, 0x8 online, 0x10 shadow
// object, 0x20 cached, 0x40000000 closing, 0x80000000 shut down.
enum GlobState : DWORD {
  GS_New = 0,
  GS_Shared = 4,
  GS_Exclusive = 1,
  GS_ExclusiveModified = 3,
  GS_SharedOnline = 12,
  GS_ExclusiveOnline = 9,
  GS_ExclusiveModifiedOnline = 11,
  GS_Cached = 32,
  GS_Closing = 0x40000000,
  GS_ShutDown = 0x80000000,
  GS_ShadowNew = 16,
  GS_ShadowShared = 20,
  GS_ShadowExclusive = 17,
  GS_ShadowExclusiveModified = 19,
  GS_ShadowSharedOnline = 28,
  GS_ShadowExclusiveOnline = 25,
  GS_ShadowExclusiveModifiedOnline = 27,
};

inline constexpr DWORD GS_BIT_CACHED = 0x20;

enum GlobAction : DWORD {
  GA_Use = 0,              // any call that works without changing the object
  GA_AccessExclusive = 1,  // setAccessMode with AccessExclusive
  GA_AccessShared = 2,     // setAccessMode with any other mode
  GA_Load = 3,
  GA_Save = 4,
  GA_Modify = 5,  // every change of the object
  GA_GoOnline = 6,
  GA_GoOffline = 7,
  GA_ShutDown = 8,
  GA_InitShadow = 9,
  GA_EnterCache = 10,
  GA_Close = 11,  // nothing requests it; the table keeps its rows
};

// Handler kinds of a transition row; CGlobStateManager::executeRow calls the owner's handler.
enum GlobHandler : DWORD {
  GH_None = 0,
  GH_Notify = 1,  // notify (row's code)
  GH_CreateObject = 2,
  GH_InitShadow = 3,
  GH_ShutDown = 4,
  GH_Reload = 5,
  GH_EnterCache = 6,
};

// Codes that GH_Notify rows pass to notify.
enum GlobNotifyCode : DWORD {
  GN_ShadowModified = 0,  // an unchanged exclusive shadow object was modified
  GN_SavedOnline = 3,     // saved while online and modified
  GN_LoadedOnline = 4,    // loaded over an online, modified object
  GN_Modified = 13,
  GN_Online = 14,
  GN_Offline = 15,
};

using GlobStateRow = CStateRow<GlobState, GlobAction>;

// Rows in the table, without the end row.
inline constexpr int GLOB_STATE_TABLE_ROWS = 109;

// The shared transition table: GLOB_STATE_TABLE_ROWS rows, then the end row.
const GlobStateRow* getGlobStateTable();
