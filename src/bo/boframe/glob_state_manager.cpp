/*
 * Answers the host's questions about the state and access mode of an object and turns its change
 * requests into actions of the shared transition table. A request is checked for protection first,
 * then asked of the machine with canDo and applied with doAction. For a row that it applies, the
 * machine calls executeRow, which picks the handler by the row's kind. Refusals travel in the
 * result word while the method itself returns S_OK; getAccessMode has no such word and answers
 * E_FAIL instead.
 */
#include "bo/boframe/glob_state_manager.h"

#include "co/trace/com_frame.h"
#include "platform/hresult.h"

namespace {

// The machine's methods trace nothing and need no memory checker: the frame checks and zeroes
// the one pointer (the result word, or the answer of a method without one) and catches.
ComFrame<> stateFrame(const char* function, DWORD* result) {
  return {.function = function, .result = result, .outputsUsed = 0, .inputsUsed = 0, .traceNull = false,
          .guardMemory = false};
}

// For methods that hand out an answer but no result word: the answer takes the place of the one
// checked pointer, and the result word is no longer demanded.
ComFrame<> answerFrame(const char* function, DWORD* answer) {
  ComFrame<> frame = stateFrame(function, nullptr);
  frame.resultRequired = false;
  frame.takeSlots({answer});
  return frame;
}

}  // namespace

STDMETHODIMP CGlobStateManager::getObjectState(DWORD* pState) {
  return comFrame(this, answerFrame("CGlobStateManager::getObjectState", pState), [&] {
    // The state is read once into a local, so the test and the answer belong to the same state. A
    // parked object in GS_Cached (0x20) loses that bit and is reported as 0x80000000.
    DWORD state = getState();
    // The host knows no cached state: a parked object reads as shut down.
    if (state & GS_BIT_CACHED) state = (state & ~GS_BIT_CACHED) | GS_ShutDown;
    *pState = state;
    return S_OK;
  });
}

STDMETHODIMP CGlobStateManager::getAccessMode(DWORD* pMode) {
  return comFrame(this, answerFrame("CGlobStateManager::getAccessMode", pMode), [&] {
    if (!canDo(GA_Use)) return E_FAIL;
    *pMode = m_dwAccessMode.load();
    doAction(GA_Use);
    return S_OK;
  });
}

STDMETHODIMP CGlobStateManager::setModified(DWORD dwProtect, DWORD dwFlags, DWORD* pdwRet) {
  return comFrame(this, stateFrame("CGlobStateManager::setModified", pdwRet), [&] {
    // The checks run from the outside in, and the first that fails names the result. The success
    // path writes nothing, because the frame has already zeroed the result word and 0 is
    // OBJSTATE_RET_OK.
    if ((dwProtect & m_dwModifyProtectMask) == 0) {
      *pdwRet = OBJSTATE_RET_PROTECTION_ERROR;
    } else if ((dwFlags & ~OBJSTATE_MODIFIED_FLAGS) != 0) {
      *pdwRet = OBJSTATE_RET_BAD_PARAMETER;
    } else if (!canDo(GA_Modify)) {
      *pdwRet = OBJSTATE_RET_STATE_ERROR;
    } else if (!doAction(GA_Modify)) {
      *pdwRet = OBJSTATE_RET_INTERNAL_ERROR;
    }
    return S_OK;
  });
}

STDMETHODIMP CGlobStateManager::setAccessMode(DWORD dwProtect, DWORD dwMode, DWORD* pdwRet) {
  return comFrame(this, stateFrame("CGlobStateManager::setAccessMode", pdwRet), [&] {
    *pdwRet = applyProjectAction(dwProtect, dwMode == AccessExclusive ? GA_AccessExclusive : GA_AccessShared);
    // The mode is stored only after the action was applied, so a refused request keeps the old
    // one. It is stored as given: modes other than AccessExclusive share one action, yet
    // getAccessMode returns the exact value.
    if (*pdwRet == OBJSTATE_RET_OK) m_dwAccessMode.store(dwMode);
    return S_OK;
  });
}

STDMETHODIMP CGlobStateManager::enterCacheState(DWORD dwProtect, DWORD* pdwRet) {
  return comFrame(this, stateFrame("CGlobStateManager::enterCacheState", pdwRet), [&] {
    *pdwRet = applyProjectAction(dwProtect, GA_EnterCache);
    return S_OK;
  });
}

DWORD CGlobStateManager::applyProjectAction(DWORD dwProtect, GlobAction action) {
  if (dwProtect != ESProtectProject) return OBJSTATE_RET_PROTECTION_ERROR;
  if (!canDo(action)) return OBJSTATE_RET_STATE_ERROR;
  if (!doAction(action)) return OBJSTATE_RET_INTERNAL_ERROR;
  return OBJSTATE_RET_OK;
}

const GlobStateRow* CGlobStateManager::getStateTable(GlobState* pInitial) {
  *pInitial = GS_New;
  return getGlobStateTable();
}

void CGlobStateManager::executeRow(const GlobStateRow& row) {
  switch (row.handlerKind) {
    case GH_Notify:
      notify(row.handlerCode);
      break;
    case GH_CreateObject:
      onCreateObject();
      break;
    case GH_InitShadow:
      onInitShadow();
      break;
    case GH_ShutDown:
      onShutDown();
      break;
    case GH_Reload:
      onReload();
      break;
    case GH_EnterCache:
      onEnterCache();
      break;
    default:
      break;
  }
}
