// The concrete instance COM class over the frame instance for tests: the COM map with the
// host's inner objects, a start state, the instance class's abstract operations answered as a
// test sets them, and a record of notifications and removals of value jobs. A frame type over
// the type data probe binds it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_data.h"
#include "bo/boframe/frame/frame_inst.h"
#include "bo/boframe/frame/frame_type.h"
#include "frame_probes.h"
#include "hostif/protection.h"
#include "hostif/shadow.h"
#include "platform/com_object.h"
#include "testhost/inner_objects.h"

namespace frame_test {

// An instance data part that also records the data flags of loadData and save.
class LoggingInstProbe : public InstProbe {
 public:
  // CBOFrameInstVarCont is a virtual base, so the most derived class has to construct it; the
  // initialiser that InstProbe names for it has no effect when an object of this class is built.
  explicit LoggingInstProbe(CBOFrameBaseType* type) : CBOFrameInstVarCont(type), InstProbe(type) {}

  // The flags are noted before the forced result is looked at, so a load that is made to fail
  // still shows in loadFlags. A non-zero loadDataResult is answered without entering
  // InstProbe::loadData, which leaves the parts as they were.
  LONG loadData(DWORD dataFlags, DWORD mode, IStorage* storage) override {
    loadFlags.push_back(dataFlags);
    return loadDataResult != 0 ? loadDataResult : InstProbe::loadData(dataFlags, mode, storage);
  }
  LONG terminate() override {
    ++terminates;
    return InstProbe::terminate();
  }
  // The flags are ignored: online and offline questions both get cfgVarStamp, whose major number
  // is 8 until a test or setCfgVarVersion replaces it.
  CVersionStamp getCfgVarVersion(DWORD) override { return cfgVarStamp; }
  // Keeps a trail of kind and flags besides storing the stamp, so a test can tell a refused stamp
  // (setCalls stays empty) from one that was set to an equal value.
  void setCfgVarVersion(const QVX_VersionStamp& stamp, DWORD flags) override {
    setCalls.emplace_back(KIND_CFGVAR, flags);
    cfgVarStamp = stamp;
  }

  // ---- the instance variable container's unit services ----
  LONG currentUnitOf(LONG physGr) override {
    // A physGr with no entry in unitsNow answers -1, and the lookup must not insert one, because
    // currentUnitTable hands out the same map.
    const auto it = unitsNow.find(physGr);
    return it == unitsNow.end() ? -1 : it->second;
  }
  LONG changeCurrentUnit(LONG physGr, LONG unit) override {
    // A forced failure returns before the map is touched, so the old unit stays current.
    if (changeResult != 0) return changeResult;
    unitsNow[physGr] = unit;
    return 0;
  }
  // The list is filled even when conversionsResult is a failure, so a caller under test has to go
  // by the result and not by the list being empty.
  LONG unitConversions(UnitConvList& list) override {
    list = conversions;
    return conversionsResult;
  }
  LONG currentUnitTable(CurrentUnitMap& units) override {
    units = unitsNow;
    return 0;
  }
  // Doubles can be converted: value * 10 + from - to.
  LONG convertUnitValue(VARIANT& value, LONG from, LONG to) override {
    // Another variant type answers 13 and keeps its value. For a double of 2.0 with from 3 and to
    // 7 the result is 2.0 * 10 + 3 - 7 = 16.0; swapping the two units would give 24.0, so mixed-up
    // arguments show in the number.
    if (value.vt != VT_R8) return 13;
    value.dblVal = value.dblVal * 10 + from - to;
    return 0;
  }
  // One value record at address 0x00010002.
  LONG writeSysVarDefaults(FsSecData& s) override {
    // The forced failure comes before the record is built, so the section receives nothing in that
    // case.
    if (writeDefaultsResult != 0) return writeDefaultsResult;
    FsSecDataValue record;
    record.type = FS_DATA_LONG_FIRST;
    record.address = 0x00010002;
    record.size = 1;
    record.setLong(42);
    return s.writeValue(record) ? 21 : 0;  // true: a section error
  }

  CurrentUnitMap unitsNow;
  LONG changeResult = 0;
  UnitConvList conversions;
  LONG conversionsResult = 0;
  LONG writeDefaultsResult = 0;
  // One entry for each loadData call, the newest at the back; tests read back() to see which parts
  // the last load asked for.
  std::vector<DWORD> loadFlags;
  // 0 lets the load run in InstProbe; another value replaces the whole load.
  LONG loadDataResult = 0;
  int terminates = 0;
  CVersionStamp cfgVarStamp{g_guidNull, 8, 0};
  std::vector<std::pair<DWORD, DWORD>> setCalls;
};

// The worker-job object: records each start and answers as a test sets.
class ThreadProbe : public CBOFrameThread {
 public:
  // The last argument is dropped here, as in build and clean, and does not appear in the recorded
  // text.
  DWORD check(IMC_ProcessProgress*, DWORD option, DWORD constant, DWORD) override {
    return record("check", option, constant);
  }
  DWORD build(IMC_ProcessProgress*, DWORD option, DWORD constant, DWORD) override {
    return record("build", option, constant);
  }
  DWORD clean(IMC_ProcessProgress*, DWORD option, DWORD constant, DWORD) override {
    return record("clean", option, constant);
  }
  DWORD update(IMC_ProcessProgress*, DWORD option, DWORD contents) override { return record("update", option, contents); }
  // The first two numbers become part of the job text and the second slot is fixed at 0, so the
  // arguments 1, 2, 3 are recorded as "onlineCopy 1 2 3 0".
  DWORD onlineCopy(IMC_ProcessProgress*, DWORD a, DWORD b, DWORD c) override {
    return record("onlineCopy " + std::to_string(a) + " " + std::to_string(b), c, 0);
  }
  // The recorded order differs from the argument order: arg and flag go into the job text,
  // contents and constant follow. With a null second callback, contents 1, arg 2, constant 3 and
  // flag 4 the entry is "upload null 2 4 1 3".
  DWORD upload(IMC_ProcessProgress*, IMC_ProcessProgress* second, DWORD contents, DWORD arg, DWORD constant,
               DWORD flag) override {
    return record(std::string("upload ") + (second == nullptr ? "null " : "cb ") + std::to_string(arg) + " " +
                      std::to_string(flag),
                  contents, constant);
  }

  std::vector<std::string> starts;  // "<job> <first> <second>"
  // Shared by the jobs of this object; a start is recorded even when this holds a failure code.
  DWORD answer = 0;

 private:
  DWORD record(const std::string& job, DWORD first, DWORD second) {
    starts.push_back(job + " " + std::to_string(first) + " " + std::to_string(second));
    return answer;
  }
};

class FrameInstProbe : public CBOFrameInst {
 public:
  // The two aggregate entries at the end pass the query on to the inner objects' own unknowns, so
  // those interfaces are served by the held inner objects and not by this class.
  BEGIN_COM_MAP(FrameInstProbe)
    COM_INTERFACE_ENTRY(IMC_Ident)
    COM_INTERFACE_ENTRY(IMC_ObjectState)
    COM_INTERFACE_ENTRY(IMC_InternalObjectState)
    COM_INTERFACE_ENTRY(IMC_ShadowObjectAccess)
    COM_INTERFACE_ENTRY(IMC_InternalShadow)
    COM_INTERFACE_ENTRY(IMC_PersistObject)
    COM_INTERFACE_ENTRY(IMC_TObject)
    COM_INTERFACE_ENTRY(IMC_Configuration)
    COM_INTERFACE_ENTRY(IMC_CheckAndBuild)
    COM_INTERFACE_ENTRY(IMC_OnlineInit)
    COM_INTERFACE_ENTRY(IMC_ObjectOnline)
    COM_INTERFACE_ENTRY(IMC_InternalUpdate)
    COM_INTERFACE_ENTRY(IMC_PhysDimUnits)
    COM_INTERFACE_ENTRY(IMC_InternalDownload)
    COM_INTERFACE_ENTRY(IMC_InternalUpload)
    COM_INTERFACE_ENTRY(IMC_InternalSysVar)
    COM_INTERFACE_ENTRY(IMC_OnlineLoadable)
    COM_INTERFACE_ENTRY(IMC_OnlineLoadableAE)
    COM_INTERFACE_ENTRY(IMC_InternalObjVersion)
    COM_INTERFACE_ENTRY(IMC_ObjectInstance)
    COM_INTERFACE_ENTRY(IMC_InternalConsistency)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_ExtensionInit>(), m_spIInnerUnkExt.p)
    COM_INTERFACE_ENTRY_AGGREGATE(uuidof<IMC_InternalPrjHdlInit>(), m_spIInnerUnkOEM.p)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  HRESULT FinalConstruct() { return CBOFrameInst::FinalConstruct(); }
  void FinalRelease() { CBOFrameInst::FinalRelease(); }

  // REQUIRES: before the first call that reads the state.
  void startIn(GlobState state) { m_start = state; }

  // Plays the lists back in order. With {a, b} the first call answers a and drops it, and later
  // calls answer b because the last list is kept. With no list set the answer is an empty list and
  // still 0.
  DWORD getVersionList(BOVersionList& list) override {
    ++versionListCalls;
    list = versionLists.empty() ? BOVersionList{} : versionLists.front();
    if (versionLists.size() > 1) versionLists.erase(versionLists.begin());
    return 0;
  }
  // The address of a member: the pointer is good only as long as the instance, and the caller must
  // not delete it.
  CBOFrameThread* getBOThreadPtr() override { return withThread ? &thread : nullptr; }
  DWORD recalculateConsistencyEntries() override {
    events.push_back("recalculate");
    return recalculateResult;
  }
  DWORD checkConsistencyEntries() override { return checkResult; }
  DWORD getConsistencyEntryCount() override { return entryCount; }
  DWORD createConsistencyEntries() override {
    events.push_back("createEntries");
    return createResult;
  }
  // IMC_OnlineLoadable: records the call and answers loadResult.
  STDMETHOD(download)(DWORD token, IMC_ProcessProgress*, DWORD a, DWORD b, DWORD* pdwRet) override {
    // The token is recorded as a comparison, 1 for ESProtectBuild and 0 otherwise. ESProtectBuild
    // with 2 and 3 gives "download 1 2 3".
    events.push_back("download " + std::to_string(token == ESProtectBuild) + " " + std::to_string(a) + " " +
                     std::to_string(b));
    *pdwRet = loadResult;
    return S_OK;
  }
  STDMETHOD(upload)(DWORD token, IMC_ProcessProgress*, DWORD a, DWORD b, DWORD* pdwRet) override {
    events.push_back("upload " + std::to_string(token == ESProtectBuild) + " " + std::to_string(a) + " " +
                     std::to_string(b));
    *pdwRet = loadResult;
    return S_OK;
  }
  // The instance class's slots of the unit and stream interfaces; not used here.
  STDMETHOD(getUnitStrings)(DWORD, LONG*, DWORD*, BSTR**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getPossibleUnits)(LONG, DWORD*, LONG**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getPossiblePhysDimensions)(DWORD*, LONG**, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getConversionFactor)(LONG, LONG, double*, double*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getActivationStream)(DWORD, IStream*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getCfgStream)(DWORD, IStream*, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(getAlarmStream)(DWORD, IStream*, DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHOD(processAlarmUploadStream)(DWORD, IStream*, DWORD, DWORD*) override { return E_NOTIMPL; }
  DWORD removeAllAsyncServices() override {
    events.push_back("removeAll");
    return removeAllResult;
  }
  // Recorded before the base runs, so events that the base call raises in turn stand after their
  // cause in the list.
  void notify(DWORD code) override {
    events.push_back("notify " + std::to_string(code));
    CBOFrameInst::notify(code);
  }

  using CBOFrameInst::dataFlagsFromContents;

  ThreadProbe thread;
  bool withThread = true;
  // The list answered by each getVersionList call in turn; the last one stays.
  std::vector<BOVersionList> versionLists;
  int versionListCalls = 0;
  DWORD recalculateResult = 0;
  DWORD checkResult = 0;
  DWORD entryCount = 0;
  DWORD createResult = 0;
  DWORD removeAllResult = 0;
  DWORD loadResult = 0;
  // One list for notifications, job removals, entry rebuilds and loads, so a test can check their
  // order against each other.
  std::vector<std::string> events;

 protected:
  // Keeps the real state table and its transitions and replaces just the state the object begins
  // in.
  const GlobStateRow* getStateTable(GlobState* pInitial) override {
    // The base call comes first so that nothing it writes to *pInitial can overwrite the chosen
    // state.
    const GlobStateRow* table = CGlobStateManager::getStateTable(pInitial);
    if (m_start) *pInitial = *m_start;
    return table;
  }

 private:
  // While empty, the initial state given by the base class stands.
  std::optional<GlobState> m_start;
};

// A frame type over the type data probe, whose version constant a test sets.
class FrameTypeForInst : public CBOFrameType {
 public:
  BEGIN_COM_MAP(FrameTypeForInst)
    COM_INTERFACE_ENTRY(IMC_Instantiate)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  // The type data handed over here is a TypeProbe, which is what the cast in typeData relies on.
  FrameTypeForInst()
      : CBOFrameType(std::make_unique<TypeProbe>(), String("TOProbe.1.0"),
                     platform::makeGuid("00000009-1A2B-4C3D-8E9F-0A1B2C3D4E5F")) {}

  // Answers no object and a null init pointer: the tests create and initialise their instances
  // themselves, so nothing is to be made through the type.
  void internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) override {
    object.Release();
    init = nullptr;
  }
  // An unchecked cast; it holds as long as the type data is the TypeProbe given to the
  // constructor.
  TypeProbe& typeData() { return static_cast<TypeProbe&>(*getBOFrameBaseType()); }
};

}  // namespace frame_test
