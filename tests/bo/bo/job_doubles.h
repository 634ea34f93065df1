// Doubles of the worker jobs' partners: the variables an update source lists through its symbol
// access and configuration access, and an instance that also offers the host's sequential
// access and answers the symbol and configuration calls of the update walks from tables.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/st/symacc/table/sy_symbol_descr.h"
#include "bo_instance_fixture.h"
#include "hostif/activation.h"
#include "hostif/seq_access.h"
#include "platform/taskmem.h"
#include "test_support/variants.h"
#include "update_source_stubs.h"

namespace bo_test {

// One variable as a description shows it.
struct VarDsc {
  std::string name;  // empty: the description has no name
  LONG dscClass = CSySymbolDescr::kClassValue;
  LONG typeCode = 0;
  VARTYPE vt = VT_R8;  // the type of the description's first value
  LONG unit = 0;
};

inline char* taskText(const std::string& text) {
  auto* out = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// The description mask's bit of the first value (the initial value).
inline constexpr DWORD kDscInitValue = 0x040;

// The records of the descriptions as task memory, as the host hands them out; the first value
// only when the mask asks for it.
inline ESSymDsc* taskDscs(const std::vector<VarDsc>& dscs, DWORD mask = kDscInitValue) {
  auto* out = static_cast<ESSymDsc*>(CoTaskMemAlloc(sizeof(ESSymDsc) * std::max<size_t>(dscs.size(), 1)));
  for (size_t i = 0; i < dscs.size(); ++i) {
    ESSymDsc& r = out[i];
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    VariantInit(&r.value1);
    VariantInit(&r.value2);
    VariantInit(&r.value3);
    r.name = dscs[i].name.empty() ? nullptr : taskText(dscs[i].name);
    r.dscClass = dscs[i].dscClass;
    r.typeCode = dscs[i].typeCode;
    if ((mask & kDscInitValue) != 0) r.value1.vt = dscs[i].vt;
    r.ids[0] = dscs[i].unit;
  }
  return out;
}

// A variable of the source: its description, value and members (indexes into the table).
struct SourceVar {
  SourceVar(VarDsc d, OwnedVariant v, std::vector<LONG> m = {})
      : dsc(std::move(d)), value(test_support::release(std::move(v))), members(std::move(m)) {}
  VarDsc dsc;
  VARIANT value;  // owned by the source that lists it
  std::vector<LONG> members;
};

// The update source with the variables of both walks: `symbols` for the system variables,
// `configs` for the configuration; `globals` and `cfgGlobals` index the listed ones. Handles
// are the indexes as VT_I4. Its activation answers `activationResult`.
class WalkSource : public UpdateSource, public SymbolExtStub, public ConfigStub, public IMC_Activation {
 public:
  BEGIN_COM_MAP(WalkSource)
    COM_INTERFACE_ENTRY_CHAIN(UpdateSource)
    COM_INTERFACE_ENTRY(IMC_SymbolExt)
    COM_INTERFACE_ENTRY(IMC_Config)
    COM_INTERFACE_ENTRY(IMC_Activation)
  END_COM_MAP()
  ~WalkSource() {
    for (auto* table : {&symbols, &configs})
      for (SourceVar& v : *table) VariantClear(&v.value);
  }

  // ---- IMC_SymbolExt ----
  STDMETHOD(getGlobalSymbHdl)(DWORD, DWORD* count, VARIANT** handles, DWORD* ret) override {
    return handOut(globals, count, handles, ret);
  }
  STDMETHOD(getSubSymbHdlByName)(LPCSTR name, DWORD, DWORD* count, VARIANT** handles, DWORD* ret) override {
    return handOut(find(symbols, name).members, count, handles, ret);
  }
  STDMETHOD(getDscByHdl)(DWORD, DWORD n, VARIANT* handles, DWORD* count, ESSymDsc** dscs, DWORD* ret) override {
    std::vector<VarDsc> out;
    for (DWORD i = 0; i < n; ++i) out.push_back(symbols[handles[i].lVal].dsc);
    return describe(out, count, dscs, ret);
  }
  STDMETHOD(getActValByName)(LPCSTR name, DWORD, VARIANT* value, DWORD* ret) override {
    *ret = 0;
    return VariantCopy(value, &find(symbols, name).value);
  }

  // ---- IMC_Config ----
  STDMETHOD(getCfgGlobalSymbHdl)(BYTE, DWORD* count, CfgHdl** handles, DWORD* ret) override {
    *count = static_cast<DWORD>(cfgGlobals.size());
    *handles = static_cast<CfgHdl*>(CoTaskMemAlloc(sizeof(CfgHdl) * std::max<size_t>(cfgGlobals.size(), 1)));
    for (size_t i = 0; i < cfgGlobals.size(); ++i) {
      std::memset(static_cast<void*>(&(*handles)[i]), 0, sizeof(CfgHdl));
      (*handles)[i].varSID = static_cast<DWORD>(cfgGlobals[i]);
    }
    *ret = 0;
    return S_OK;
  }
  STDMETHOD(getCfgDscByHdl)(DWORD, DWORD n, const CfgHdl* handles, DWORD* count, ESSymDsc** dscs,
                            DWORD* ret) override {
    std::vector<VarDsc> out;
    for (DWORD i = 0; i < n; ++i) out.push_back(configs[handles[i].varSID].dsc);
    return describe(out, count, dscs, ret);
  }
  STDMETHOD(getCfgActValByName)(const char* name, DWORD, VARIANT* value, DWORD* ret) override {
    *ret = 0;
    return VariantCopy(value, &find(configs, name).value);
  }

  // ---- IMC_Activation ----
  STDMETHOD(getActivation)(BOOL* active, DWORD* ret) override {
    *active = TRUE;
    *ret = activationResult;
    return S_OK;
  }
  STDMETHOD(setActivation)(BOOL, DWORD*) override { return E_NOTIMPL; }

  std::vector<SourceVar> symbols;
  std::vector<LONG> globals;
  std::vector<SourceVar> configs;
  std::vector<LONG> cfgGlobals;
  DWORD activationResult = 0;

 private:
  // The variable of that name (by its description's name, or for configuration members the
  // full name's last part).
  static SourceVar& find(std::vector<SourceVar>& table, const std::string& name) {
    for (SourceVar& v : table)
      if (v.dsc.name == name) return v;
    const std::string last = name.substr(name.rfind('.') + 1);
    for (SourceVar& v : table)
      if (v.dsc.name == last) return v;
    return table.front();
  }
  static HRESULT handOut(const std::vector<LONG>& indexes, DWORD* count, VARIANT** handles, DWORD* ret) {
    *count = static_cast<DWORD>(indexes.size());
    *handles = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * std::max<size_t>(indexes.size(), 1)));
    for (size_t i = 0; i < indexes.size(); ++i) {
      VariantInit(&(*handles)[i]);
      (*handles)[i].vt = VT_I4;
      (*handles)[i].lVal = indexes[i];
    }
    *ret = 0;
    return S_OK;
  }
  static HRESULT describe(const std::vector<VarDsc>& out, DWORD* count, ESSymDsc** dscs, DWORD* ret) {
    *count = static_cast<DWORD>(out.size());
    *dscs = taskDscs(out);
    *ret = 0;
    return S_OK;
  }
};

// What the instance answers for a variable of the update walks: the description call's code
// and the description it returns (none without `described`), and the write's code.
struct TargetVar {
  DWORD dscCode = 0;
  bool described = true;
  VarDsc dsc;
  DWORD writeCode = 0;
};

// The instance, also offering the host's sequential access (state and calls recorded) and its
// own symbol access, whose descriptions by name and writes answer the system-variable walk from
// `targets`; with `cfgDouble` its configuration access answers the configuration walk's
// descriptions, reads and writes from `targets` too. Every call comes on the host's thread.
class JobInstance : public InstanceProbe, public IMC_SequentialAccess {
 public:
  BEGIN_COM_MAP(JobInstance)
    COM_INTERFACE_ENTRY_CHAIN(CBOInstance)
    COM_INTERFACE_ENTRY(IMC_SequentialAccess)
    COM_INTERFACE_ENTRY(IMC_SymbolExt)
  END_COM_MAP()
  ~JobInstance() override {
    for (auto& [name, value] : written) VariantClear(&value);
  }

  // ---- IMC_SequentialAccess ----
  STDMETHOD(setSeqAccState)(DWORD enable, DWORD* ret) override {
    seqCalls.push_back(enable);
    *ret = seqSetResult;
    if (seqSetResult == 0) seqEnabled = enable;
    return S_OK;
  }
  STDMETHOD(getSeqAccState)(DWORD* enabled, DWORD* ret) override {
    *enabled = seqEnabled;
    *ret = 0;
    return S_OK;
  }

  // ---- IMC_SymbolExt (the instance's own): the system-variable walk's descriptions and writes ----
  STDMETHOD(getDscByName)(DWORD mask, DWORD, LPCSTR* names, DWORD* count, ESSymDsc** dscs, DWORD* ret) override {
    return describe(mask, names[0], count, dscs, ret);
  }
  STDMETHOD(setActValByName)(LPCSTR name, DWORD, VARIANT value, DWORD* ret) override { return write(name, value, ret); }

  // ---- IMC_Config: the configuration walk's target ----
  STDMETHOD(getCfgDscByName)(DWORD mask, DWORD n, const char** names, DWORD* count, ESSymDsc** dscs,
                             DWORD* ret) override {
    if (!cfgDouble) return CBOInstance::getCfgDscByName(mask, n, names, count, dscs, ret);
    return describe(mask, names[0], count, dscs, ret);
  }
  STDMETHOD(getCfgActValByName)(const char* name, DWORD access, VARIANT* value, DWORD* ret) override {
    if (!cfgDouble) return CBOInstance::getCfgActValByName(name, access, value, ret);
    *ret = 0;
    VariantInit(value);
    value->vt = targets[name].dsc.vt;
    return S_OK;
  }
  STDMETHOD(setCfgActValByName)(const char* name, DWORD access, VARIANT value, DWORD* ret) override {
    if (!cfgDouble) return CBOInstance::setCfgActValByName(name, access, value, ret);
    return write(name, value, ret);
  }

  // ---- IMC_Configuration: with `cfgAnswer` set, a change records its number and answers it ----
  STDMETHOD(setCfgActConfiguration)(DWORD number, DWORD* ret) override {
    if (!cfgAnswer) return CBOInstance::setCfgActConfiguration(number, ret);
    cfgChanges.push_back(number);
    *ret = *cfgAnswer;
    return S_OK;
  }

  std::atomic<DWORD> seqEnabled{QVX_SEQACC_ON};
  DWORD seqSetResult = 0;
  std::vector<DWORD> seqCalls;
  std::optional<DWORD> cfgAnswer;
  std::vector<DWORD> cfgChanges;
  bool cfgDouble = false;
  std::map<std::string, TargetVar> targets;
  std::vector<std::pair<std::string, VARIANT>> written;  // in order

 private:
  HRESULT describe(DWORD mask, const std::string& name, DWORD* count, ESSymDsc** dscs, DWORD* ret) {
    const TargetVar& t = targets[name];
    std::vector<VarDsc> out;
    if (t.described) out.push_back(t.dsc);
    *count = static_cast<DWORD>(out.size());
    *dscs = out.empty() ? nullptr : taskDscs(out, mask);
    *ret = t.dscCode;
    return S_OK;
  }
  HRESULT write(const std::string& name, const VARIANT& value, DWORD* ret) {
    *ret = targets[name].writeCode;
    if (*ret != 0) return S_OK;
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, &value);
    written.emplace_back(name, copy);
    return S_OK;
  }
};

}  // namespace bo_test
