// The configuration object for tests: a container whose load answers as a test sets, and the
// COM object that records notifications, job removals and values for the system-variable
// server, and can start in any object state.
#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"
#include "platform/com_object.h"

namespace cfgtest {

// A container whose load answers as a test sets and whose instances record the unit changes
// that reach them.
class CfgCont : public CBfBootFktInstCont {
 public:
  using CBfBootFktInstCont::CBfBootFktInstCont;
  LONG loadData(LONG flags, LONG, LONG) override {
    loadMasks.push_back(flags);
    return loadResult;
  }
  bool isVersionCalculated(LONG) override { return false; }
  bool changeVersion() override { return false; }
  void changeVersion(LONG) override {}
  LONG loadResult = 0;
  std::vector<LONG> loadMasks;
  std::vector<std::pair<LONG, LONG>> unitChanges;  // (physical group, unit) per instance reached

 protected:
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    CBfBootFktTyp* type = types()->bfTypeOf(id.getSID());
    if (type == nullptr) return nullptr;
    return std::make_unique<UnitRecorder>(id, type, this, symbTable(), &constants(), &unitChanges);
  }

 private:
  class UnitRecorder : public CBfBootFktInst {
   public:
    UnitRecorder(const CBfInstID& id, CBfBootFktTyp* type, CBfBootFktInstCont* cont, CBfSymbTable* symbols,
                 CBfConstValTable* constants, std::vector<std::pair<LONG, LONG>>* log)
        : CBfBootFktInst(id, type, cont, symbols, constants), m_log(log) {}
    void onChangeUnit(LONG physGr, LONG unit) override { m_log->emplace_back(physGr, unit); }

   private:
    std::vector<std::pair<LONG, LONG>>* m_log;
  };
};

// The configuration object as the instance class would hold it, recording notifications and
// the values handed to the system-variable server.
class CConfigProbe : public CComObjectRootEx<CComMultiThreadModel>, public CBoConfig {
 public:
  BEGIN_COM_MAP(CConfigProbe)
    COM_INTERFACE_ENTRY(IMC_Config)
    COM_INTERFACE_ENTRY(IMC_InternalConfig)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  // The host's inner objects are not aggregated here.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  void notify(DWORD code) override { notified.push_back(code); }
  DWORD removeAllAsyncServices() override {
    ++removals;
    return removalResult;
  }
  // Keeps the changes as VARIANTs (the caller clears them).
  DWORD onDataChanged(const SySysVarList& values) override {
    for (const auto& [addr, value] : values) {
      changed.emplace_back(addr, VARIANT{});
      VariantInit(&changed.back().second);
      if (value != nullptr) CfgVariantConvert::constVal2Variant(changed.back().second, value);
    }
    return 1;
  }
  void startIn(GlobState state) { m_start = state; }

  using CBoConfig::beginChange;
  using CBoConfig::endChange;

  // A by-name method going through a nested method that reports the same action.
  bool outerWithNested(GlobAction action) {
    if (!canDo(action)) return false;
    (void)nestedCall(action, [&]() -> HRESULT {  // stateInside keeps what the nested call saw
      const HRESULT hr = doAction(action) ? S_OK : E_FAIL;
      stateInside = getState();
      return hr;
    });
    return doAction(action);
  }

  std::vector<DWORD> notified;
  GlobState stateInside = GS_New;
  int removals = 0;
  DWORD removalResult = 0;
  SyAddrValueList changed;

 protected:
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  std::optional<GlobState> m_start;
};

}  // namespace cfgtest
