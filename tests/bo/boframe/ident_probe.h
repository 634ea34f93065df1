// COM objects on the identity classes for tests: a type identity and an instance identity
// whose object state can start in any state and whose project-information hooks are recorded.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bo/boframe/ident_impl.h"
#include "bo/boframe/type_ident.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "testhost/objects.h"

class CTypeIdentProbe : public CComObjectRootEx<CComMultiThreadModel>, public CBoTypeIdentImpl {
 public:
  BEGIN_COM_MAP(CTypeIdentProbe)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
  END_COM_MAP()
};

class CIdentProbe : public CComObjectRootEx<CComMultiThreadModel>, public CBoIdentImpl {
 public:
  BEGIN_COM_MAP(CIdentProbe)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_InternalIdent)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
  END_COM_MAP()

  // REQUIRES: before the first call that reads the state.
  void startIn(GlobState state) { m_start = state; }

  std::vector<std::string> hooks() {
    std::lock_guard lock(m_mutex);
    return m_hooks;
  }

  void onPrjInfoChanged1() override { record("onPrjInfoChanged1"); }
  void onLinkDeleted() override { record("onLinkDeleted"); }
  void onObjLogAddrChanged() override { record("onObjLogAddrChanged"); }

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  void record(std::string hook) {
    std::lock_guard lock(m_mutex);
    m_hooks.push_back(std::move(hook));
  }

  std::optional<GlobState> m_start;
  std::mutex m_mutex;
  std::vector<std::string> m_hooks;
};
