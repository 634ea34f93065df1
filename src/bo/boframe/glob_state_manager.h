// CGlobStateManager: the object state of an engineered instance-side object. It runs the shared
// transition table (glob_state.h), answers the host's IMC_ObjectState and
// IMC_InternalObjectState, and dispatches each applied row to a handler that the owning object
// overrides (notify the host, create consistency entries, shut down, ...).
//
// An object that reaches the machine along several base paths has one state: CStateManager is a
// virtual base. The class stays abstract; the COM object that derives from it supplies IUnknown.
//
// Threads: see CStateManager; the access mode is read and written atomically.
#pragma once

#include <atomic>

#include "bo/boframe/glob_state.h"
#include "bo/boframe/state_manager.h"
#include "hostif/object_state.h"
#include "platform/types.h"

// Bare result codes of the two interfaces (no component part).
inline constexpr DWORD OBJSTATE_RET_OK = 0;
inline constexpr DWORD OBJSTATE_RET_BAD_PARAMETER = 0x0C;
inline constexpr DWORD OBJSTATE_RET_STATE_ERROR = 0x0E;
inline constexpr DWORD OBJSTATE_RET_PROTECTION_ERROR = 0x10;
inline constexpr DWORD OBJSTATE_RET_INTERNAL_ERROR = 0xFFFF;

// The only flag bit that setModified accepts.
inline constexpr DWORD OBJSTATE_MODIFIED_FLAGS = 0x2;

using CGlobStateMachine = CStateManager<GlobState, GlobAction>;
using CGlobActionLock = CStateActionLock<GlobState, GlobAction>;

class CGlobStateManager : public IMC_ObjectState, public IMC_InternalObjectState, public virtual CGlobStateMachine {
 public:
  // IMC_ObjectState
  STDMETHOD(getObjectState)(DWORD* pState) override;
  STDMETHOD(getAccessMode)(DWORD* pMode) override;
  STDMETHOD(setModified)(DWORD dwProtect, DWORD dwFlags, DWORD* pdwRet) override;

  // Handlers of the transition rows; they do nothing here. Declared right after the methods of
  // IMC_ObjectState to keep their slots.
  virtual void notify(DWORD /*dwCode*/) {}
  virtual void onCreateObject() {}
  virtual void onInitShadow() {}
  virtual void onShutDown() {}
  virtual void onReload() {}
  virtual void onEnterCache() {}

  // IMC_InternalObjectState
  STDMETHOD(setAccessMode)(DWORD dwProtect, DWORD dwMode, DWORD* pdwRet) override;
  STDMETHOD(enterCacheState)(DWORD dwProtect, DWORD* pdwRet) override;

 protected:
  CGlobStateManager() = default;
  ~CGlobStateManager() = default;

  // The shared table; objects start in GS_New.
  const GlobStateRow* getStateTable(GlobState* pInitial) override;
  // Calls the handler that the row's kind names.
  void executeRow(const GlobStateRow& row) override;

 private:
  // Checks and applies the action of setAccessMode or enterCacheState: the bare result code.
  DWORD applyProjectAction(DWORD dwProtect, GlobAction action);

  std::atomic<DWORD> m_dwAccessMode{0};
  const DWORD m_dwModifyProtectMask = kModifyProtectionMask;
};
