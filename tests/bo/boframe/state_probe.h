// A COM object on the object-state machine that records the handlers the machine runs, and
// that can start in any state (its table is the shared one with another initial state).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bo/boframe/glob_state_manager.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

class CStateProbe : public CComObjectRootEx<CComMultiThreadModel>, public CGlobStateManager {
 public:
  BEGIN_COM_MAP(CStateProbe)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
    COM_INTERFACE_ENTRY(IMC_InternalObjectState)
  END_COM_MAP()

  // REQUIRES: before the first call that reads the state.
  void startIn(GlobState state) { m_start = state; }

  std::vector<std::string> takeCalls() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_calls, {});
  }
  int tableFetches() const { return m_tableFetches; }
  size_t callCount() {
    std::lock_guard lock(m_mutex);
    return m_calls.size();
  }

  void notify(DWORD dwCode) override { record("notify(" + std::to_string(dwCode) + ")"); }
  void onCreateObject() override { record("onCreateObject"); }
  void onInitShadow() override { record("onInitShadow"); }
  void onShutDown() override { record("onShutDown"); }
  void onReload() override { record("onReload"); }
  void onEnterCache() override { record("onEnterCache"); }

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    ++m_tableFetches;  // under the machine's lock
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  void record(std::string call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(std::move(call));
  }

  std::optional<GlobState> m_start;
  int m_tableFetches = 0;
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

using ProbePtr = CComPtr<CComObject<CStateProbe>>;

inline ProbePtr makeProbe() {
  CComObject<CStateProbe>* p = nullptr;
  if (FAILED(CComObject<CStateProbe>::CreateInstance(&p))) return {};
  return ProbePtr(p);
}

inline ProbePtr makeProbeIn(GlobState state) {
  ProbePtr probe = makeProbe();
  if (probe) probe->startIn(state);
  return probe;
}
