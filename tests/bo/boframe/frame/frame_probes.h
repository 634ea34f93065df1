// Doubles of the frame's data containers: a type data part whose description, loading and
// instance creation are set per test and recorded, an instance data part that stands in for
// the derived instance container (parts kept as flags and markers, calls recorded), the owner
// of an instance data part, and a host context that answers getObjectStorage as told.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bo/boframe/frame_symb_table.h"
#include "bo/boframe/frame/frame_base_inst.h"
#include "bo/boframe/frame/frame_base_type.h"
#include "hostif/context.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"

namespace frame_test {

class InstProbe;

// Test settings are plain fields that the overrides read on each call, so a test can change them
// between two calls. The records are filled even when the call is told to fail.
class TypeProbe : public CBOFrameBaseType {
 public:
  // CBOFrameTypeVarCont is a virtual base, so the most derived class must construct it here; the
  // initialiser that CBOFrameBaseType has for it is skipped.
  explicit TypeProbe(const TOFileMap& files = {}) : CBOFrameTypeVarCont(CBOFrameConstValHolder::m_constValTable), CBOFrameBaseType(files) {}

  // ---- CBOFrameBaseType ----
  std::unique_ptr<CBOFrameBaseInst> createInstance() override;
  // The counter goes up before the result is returned, so a failing open is counted as well.
  LONG openDescription() override {
    ++openCalls;
    return openResult;
  }
  LONG closeDescription() override {
    ++closeCalls;
    return 0;
  }
  // The call is recorded first, then loadResult decides. With a nonzero loadResult neither the
  // table nor the configuration entries are touched, so a test can tell an attempted load from a
  // successful one.
  LONG loadData(DWORD dataFlags, DWORD mode) override {
    loads.emplace_back(dataFlags, mode);
    if (loadResult != 0) return loadResult;
    // An existing table is kept, so pointers handed out earlier stay valid over repeated loads.
    // With withSysVarTab false the load still answers 0 but leaves no table behind.
    if ((dataFlags & kTypeDataSysVarTab) != 0 && withSysVarTab && !getSysVarTab()) {
      sysVarTabHolder() = std::make_unique<CBOFrameSymbTable>();
    }
    // The three bits of 0xD must be set together: 0x10D enters the configurations, while 0x5 or
    // 0x100 alone does not. Each such load adds the entries again, since nothing here checks for
    // earlier ones.
    if ((dataFlags & 0xD) == 0xD) {
      for (ULONG cfg : configurations) addCfgEntry(cfg, kNoText);
    }
    return 0;
  }
  // The table is dropped whatever dataFlags says. The flags go into lifeLog as decimal text, so
  // 0xD would appear as "freeData 13".
  LONG freeData(DWORD dataFlags, DWORD mode) override {
    frees.emplace_back(dataFlags, mode);
    if (lifeLog != nullptr) lifeLog->push_back("freeData " + std::to_string(dataFlags));
    sysVarTabHolder().reset();
    return 0;
  }
  // Logged before the base class runs, so the entry is there whatever the base's result is.
  LONG terminate() override {
    if (lifeLog != nullptr) lifeLog->push_back("terminate");
    return CBOFrameBaseType::terminate();
  }
  // The log is written from the destructor, so the vector behind lifeLog must outlive this object;
  // a member vector would be gone with it.
  ~TypeProbe() override {
    if (lifeLog != nullptr) lifeLog->push_back("destroyed");
  }

  // The three stamps carry the majors 1, 3 and 5, so a test can tell from the major alone which of
  // them a getter returned.
  void setHeader(DWORD buildNumber) {
    setDescriptionHeader(CVersionStamp(g_guidNull, 1, 2), CVersionStamp(g_guidNull, 3, 4), CVersionStamp(g_guidNull, 5, 6),
                         buildNumber, 0, 0);
  }

  // ---- CBOFrameTypeVarCont ----
  bool isValidConfiguration(ULONG cfg) const override { return cfg < 100; }
  // The three description getters share describe() and differ in the prefix, which shows in the
  // text which getter was used.
  LONG getConfigurationDsc(ULONG cfg, String& text) const override { return describe("cfg", cfg, text); }
  LONG getConfigurationGroupDsc(ULONG group, String& text) const override { return describe("group", group, text); }
  // The group is ignored: entry 1 of group 10 gives "entry1", and an id in undescribed fails here
  // just as it does for configurations and groups.
  LONG getConfigurationGroupEntryDsc(ULONG, ULONG entry, String& text) const override {
    return describe("entry", entry, text);
  }
  LONG getDefaultUnit(LONG) const override { return 0; }
  // Every index is compatible with itself, so callers go on with the index they passed in.
  LONG getCompatibleIdx(LONG idx) const override { return idx; }
  LONG getPossibleUnits(LONG, std::list<LONG>&) const override { return 0; }
  LONG getPhysDims(std::list<LONG>&) const override { return 0; }
  bool matchUnit(LONG, LONG) const override { return false; }
  StStdConstantVal* getMinVal(LONG, ULONG) const override { return nullptr; }
  StStdConstantVal* getStdVal(LONG, ULONG) const override { return nullptr; }
  StStdConstantVal* getMaxVal(LONG, ULONG) const override { return nullptr; }
  bool hasDynArrays() const override { return false; }
  bool getText(const String&, ULONG, String&) const override { return false; }
  bool getText(LONG, ULONG, String&) const override { return false; }
  VarExt* getVarExt(LONG, ULONG) const override { return nullptr; }
  LONG findAddrByAttr(const AttrQuery&, std::list<LONG>&, ULONG, DWORD) const override { return 0; }
  bool checkForAttr(LONG, LONG, ULONG, const AttrQuery&, DWORD) const override { return false; }
  bool isBitField(LONG, ULONG) const override { return false; }
  LONG getBitEntries(LONG, ULONG, std::list<BitEntryText>&) const override { return 0; }
  String loadResString(LONG) const override { return String(); }
  std::unique_ptr<StStdConstantVal> getZeroVal(LONG, ULONG) const override { return nullptr; }
  std::unique_ptr<StStdConstantVal> getAllOnesVal(LONG, ULONG) const override { return nullptr; }

  std::vector<std::string>* lifeLog = nullptr;  // end of life, kept outside the type
  LONG openResult = 0;
  LONG loadResult = 0;
  bool withSysVarTab = true;
  bool createNothing = false;
  bool typelessInstances = false;  // new instance data parts without type (status 10)
  std::vector<ULONG> configurations;   // entered by loadData with 0xD
  std::set<ULONG> undescribed;         // ids whose description fails with 7
  int openCalls = 0;
  int closeCalls = 0;
  // Pairs of dataFlags and mode in call order; back() is the latest call.
  std::vector<std::pair<DWORD, DWORD>> loads;
  std::vector<std::pair<DWORD, DWORD>> frees;

 private:
  // Builds the text from prefix and id, so "cfg" with 5 gives "cfg5". For an id in undescribed it
  // answers 7 and leaves text as the caller passed it.
  LONG describe(const char* prefix, ULONG id, String& text) const {
    if (undescribed.count(id) != 0) return 7;
    text = (std::string(prefix) + std::to_string(id)).c_str();
    return 0;
  }
};

// Loaded states are plain flags that tests set directly, and the calls vector keeps the order of
// the recorded operations. Not every override records itself: the free functions, for example,
// only clear their flag.
class InstProbe : public CBOFrameBaseInst {
 public:
  // The type goes to both bases because CBOFrameInstVarCont is a virtual base that this class has
  // to construct itself. A null type is allowed and is what typelessInstances uses.
  explicit InstProbe(CBOFrameBaseType* type) : CBOFrameInstVarCont(type), CBOFrameBaseInst(type) {}

  // ---- the derived container's kinds ----
  LONG saveVersions(IStorage*, DWORD mode) override {
    calls.push_back("saveVersions");
    // The modes are kept apart from calls, so tests can compare the order of calls without caring
    // about the mode.
    savedVersionModes.push_back(mode);
    return saveVersionsResult;
  }
  LONG loadVersions(IStorage*, DWORD) override {
    calls.push_back("loadVersions");
    return loadVersionsResult;
  }
  bool isActivationLoaded() override { return activationLoaded; }
  bool isCfgVarLoaded() override { return cfgVarLoaded; }
  bool isAlmCfgLoaded() override { return almCfgLoaded; }
  void freeActivation() override { activationLoaded = false; }
  void freeCfgVar() override { cfgVarLoaded = false; }
  void freeAlmCfg() override { almCfgLoaded = false; }
  // The number in each calc entry matches the major that the getter of the same part returns, for
  // example 64 for the activation.
  void calculateActivationVersion() override { calls.push_back("calc64"); }
  void calculateCfgVarVersion() override { calls.push_back("calc8"); }
  void calculateAlmCfgVersion() override { calls.push_back("calc16"); }
  void changeActivationVersion(DWORD) override {}
  void changeCfgVarVersion(DWORD) override {}
  void changeAlmCfgVersion(DWORD) override {}
  void setActivationVersion(const QVX_VersionStamp&, DWORD) override {}
  void setCfgVarVersion(const QVX_VersionStamp&, DWORD) override {}
  void setAlmCfgVersion(const QVX_VersionStamp&, DWORD) override {}
  // These getters ignore their argument and return fixed stamps with a different major for each
  // part: 64, 8, 16 and 1024. A mix-up between parts therefore shows in the stamp.
  CVersionStamp getActivationVersion(DWORD) override { return CVersionStamp(g_guidNull, 64, 0); }
  CVersionStamp getCfgVarVersion(DWORD) override { return CVersionStamp(g_guidNull, 8, 0); }
  CVersionStamp getAlmCfgVersion(DWORD) override { return CVersionStamp(g_guidNull, 16, 0); }
  CVersionStamp getHMIVersion(DWORD) override { return CVersionStamp(g_guidNull, 1024, 0); }

  // ---- the instance container's value operations: a marker word per part ----
  LONG saveUnit(FsSecCl& s) override {
    // One marker word stands for the whole part, so a test can follow the order of parts in the
    // stream. A stream error turns into 21.
    s << kUnitMarker;
    return s.getError() == 0 ? 0 : 21;
  }
  // Answers 27 on a stream error as well as on a wrong marker, and sets the loaded flag only after
  // both checks. The value part has a different marker, so reading the parts in the wrong order
  // fails here.
  LONG loadUnit(FsSecCl& s) override {
    DWORD marker = 0;
    s >> marker;
    if (s.getError() != 0 || marker != kUnitMarker) return 27;
    setUnitsLoaded(true);
    return 0;
  }
  LONG initUnit() override {
    calls.push_back("initUnit");
    setUnitsLoaded(true);
    return 0;
  }
  LONG saveActVals(FsSecCl& s) override {
    s << kValueMarker;
    return s.getError() == 0 ? 0 : 21;
  }
  // Counterpart of saveActVals with the same rule as loadUnit: on 27 the loaded flag keeps its
  // earlier state.
  LONG loadActVals(FsSecCl& s) override {
    DWORD marker = 0;
    s >> marker;
    if (s.getError() != 0 || marker != kValueMarker) return 27;
    setActValsLoaded(true);
    return 0;
  }
  // The entry in calls tells whether the values came from the type or from storage. The values
  // count as loaded even when initSysVarResult is nonzero.
  LONG initSysVar(bool fromType) override {
    calls.push_back(fromType ? "initSysVar(type)" : "initSysVar(stored)");
    setActValsLoaded(true);
    return initSysVarResult;
  }
  LONG arrangeSysVar(bool mark) override {
    calls.push_back(mark ? "arrangeSysVar(true)" : "arrangeSysVar(false)");
    return 0;
  }
  void calculateUnitVersion() override { calls.push_back("calc2"); }
  void calculateSysVarVersion() override { calls.push_back("calc4"); }

  // ---- the container's flag words, kept beside the container's ----
  DWORD changedKinds() const override { return (getChangedKinds() & ~m_changedCleared) | m_changedSet; }
  // A cleared bit hides the whole query: after clearing 0x4, asking for 0x6 answers false even if
  // the container still has 0x2 set.
  bool isModifySet(DWORD kind) const override { return !isModifyFlagClear(kind) && (m_modifyCleared & kind) == 0; }
  // From the first call on, changedKinds() returns exactly the kinds given last, whatever the
  // container holds. With 0x6 in the container and 0x2 set here, (0x6 & 0x2) | 0x2 gives 0x2.
  // Until then both masks are 0 and the container's own word comes through.
  void setChangedKinds(DWORD kinds) override {
    m_changedSet = kinds;
    m_changedCleared = ~kinds;
  }
  // Cleared bits add up over the calls, and nothing in this class sets them again.
  void clearModifyFlags(DWORD kinds) override { m_modifyCleared |= kinds; }

  bool hasSysVars() const override { return ownSysVars; }

  // ---- CBOFrameInstVarCont / CSymAccInterface ----
  bool setActVal(LONG, const StConstantVal&, bool&) override { return false; }
  bool isLockedEntry(LONG) override { return false; }
  LONG setUnit(LONG, LONG) override { return 0; }
  void clearUnits() override { setUnitsLoaded(false); }
  StConstantVal* getActStdVal(LONG) override { return nullptr; }
  // No conversion takes place; the caller gets its own copy of the value.
  StConstantValPtr convertVal(LONG, const StConstantVal& value, bool, bool, ULONG) override { return value.clone(); }
  void clearActVals() override { setActValsLoaded(false); }

  // Marks the part as loaded without a stream and without an entry in calls.
  void loadTheUnits() { setUnitsLoaded(true); }
  void loadTheValues() { setActValsLoaded(true); }

  // The two markers must differ, because the load functions recognise the part by them.
  static constexpr DWORD kUnitMarker = 0x554E4954;
  static constexpr DWORD kValueMarker = 0x56414C53;

  bool ownSysVars = false;
  bool activationLoaded = false;
  bool cfgVarLoaded = false;
  bool almCfgLoaded = false;
  LONG saveVersionsResult = 0;
  LONG loadVersionsResult = 0;
  LONG initSysVarResult = 0;
  std::vector<std::string> calls;
  std::vector<DWORD> savedVersionModes;

 private:
  DWORD m_changedSet = 0;
  DWORD m_changedCleared = 0;
  DWORD m_modifyCleared = 0;
};

// Defined after InstProbe because make_unique needs the complete class, and inline because it
// stands in a header. createNothing wins over typelessInstances.
inline std::unique_ptr<CBOFrameBaseInst> TypeProbe::createInstance() {
  if (createNothing) return nullptr;
  return std::make_unique<InstProbe>(typelessInstances ? nullptr : this);
}

// The owner of an instance data part: records what the data part tells it.
class OwnerProbe : public IBOFrameInstOwner {
 public:
  void getObjName(String& name) const override { name = "probe"; }
  IMC_Context* getFrameContext() const override { return context; }
  DWORD onChangedVersion(DWORD kind, DWORD flags) override {
    changedVersions.emplace_back(kind, flags);
    return 0;
  }
  // The code is stored twice: notifications holds the bare codes, while events shows their order
  // relative to removeAllAsyncServices.
  void notify(DWORD code) override {
    notifications.push_back(code);
    events.push_back("notify " + std::to_string(code));
  }
  DWORD removeAllAsyncServices() override {
    events.push_back("removeAll");
    return removeResult;
  }
  void onConfigurationChanged(ULONG, ULONG) override {}
  void onDynArrayChanged(LONG) override {}

  // Holds the reference to the context; getFrameContext hands out the bare pointer, which is valid
  // as long as this member keeps it.
  CComPtr<IMC_Context> context;
  DWORD removeResult = 0;
  std::vector<std::pair<DWORD, DWORD>> changedVersions;
  std::vector<DWORD> notifications;
  std::vector<std::string> events;
};

// A host context whose getObjectStorage answers the HRESULT and result set here, with no
// storage.
class StorageAnswerContext : public CComObjectRootEx<CComSingleThreadModel>, public IMC_Context {
 public:
  BEGIN_COM_MAP(StorageAnswerContext)
    COM_INTERFACE_ENTRY(IMC_Context)
  END_COM_MAP()

  STDMETHOD(getObjectStorage)(IStorage** ppStg, DWORD* pdwRet) override {
    *ppStg = nullptr;
    *pdwRet = result;
    // Both outputs are written before hr is returned, so they are defined even when hr is a
    // failure.
    return hr;
  }
  STDMETHOD(reservedMethod2)(DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedMethod3)(DWORD*) override { return E_NOTIMPL; }
  // Leaves its outputs untouched, so no project handle can be had from this context.
  STDMETHOD(getInterfaceByCLSID)(CLSID, IUnknown**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(reservedMethod5)(DWORD*) override { return E_NOTIMPL; }

  HRESULT hr = S_OK;
  // Nonzero by default: together with S_OK the call itself succeeds, but the answer is a result
  // code and no storage.
  DWORD result = 5;
};

}  // namespace frame_test
