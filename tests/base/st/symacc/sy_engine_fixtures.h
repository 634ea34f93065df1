// Fixtures of the symbol-access engine's tests and fuzz targets: an owner double (the type's
// answers unless a test sets otherwise, with a record of what it was asked) and the tables of
// one object with lower-case names, as the compiler stores them.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sy_fixtures.h"
#include "sy_online_fixtures.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_access_owner.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "base/st/symacc/table/sy_sym_acc_interface.h"
#include "platform/taskmem.h"

namespace sytest {

// The online interface of a connected instance; never called.
class Connection : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  virtual ~Connection() = default;
};

// Job bookkeeping that records the addresses it is told of.
class RecordingJobs : public CSyAsyncServiceHandler {
 public:
  DWORD onDataChanged(const SySysVarList& values) override {
    for (const auto& [descr, value] : values) changed.push_back(descr.address);
    return CSyAsyncServiceHandler::onDataChanged(values);
  }
  DWORD onDataRemoved(const SySysVarList& values) override {
    for (const auto& [descr, value] : values) removed.push_back(descr.address);
    return 0;
  }
  // Each record update: the job and the count of jobs its record names.
  DWORD updateAsyncService(DWORD jobId, const CJEntry* pJob) override {
    updates.emplace_back(jobId, pJob != nullptr ? pJob->state : 0);
    return CSyAsyncServiceHandler::updateAsyncService(jobId, pJob);
  }
  std::vector<std::pair<DWORD, WORD>> updates;
  // Set: the threads of online jobs get this online interface, as an instance's threads get
  // the instance's (unset: none, for tests whose connection is no COM object).
  CComPtr<IUnknown> getAsyncOnlineInterface() override { return online != nullptr ? *online : nullptr; }
  std::vector<DWORD> changed;
  std::vector<DWORD> removed;
  IUnknown* const* online = nullptr;
};

// The instance behind an instance owner: records the events it is told.
class RecordingInstance : public ISyInstanceAccess {
 public:
  void raiseEvent(LONG event) override { events.push_back(event); }
  CSyAsyncServiceHandler* getAsyncServiceHandler() override { return &jobs; }
  IUnknown* getOnlineInterface() override { return online; }
  CComPtr<IMC_Ident> getIdent() override { return ident; }
  // The back-ends set for the test; else, while connected, one over the device memory.
  std::unique_ptr<OnlVarServices> createOnlVarServices(bool driveParameters) override {
    if (backEnds) return backEnds(driveParameters);
    return online != nullptr ? std::make_unique<MemoryBackEnd>(device) : nullptr;
  }
  void setAddressAndContext(LONG stabNo) override { addressContexts.push_back(stabNo); }
  std::vector<LONG> events;
  std::vector<LONG> addressContexts;
  // Makes the online back-ends of requests (unset: the device memory's).
  std::function<std::unique_ptr<OnlVarServices>(bool)> backEnds;
  // Non-null: the instance is connected.
  IUnknown* online = nullptr;
  // What the back-ends of a connected instance reach.
  DeviceMemory device;
  IMC_Ident* ident = nullptr;
  RecordingJobs jobs;
};

// A variable container in memory: values, limits and types by address, dependent arrays,
// texts, and the address range it answers for one stab index.
class MemVarCont : public CSymAccInterface {
 public:
  MemVarCont(LONG stabIndex, DWORD first, DWORD last) : m_stabIndex(stabIndex), m_range(first, last) {}
  StConstantVal* getActVal(LONG adr, bool& flag) override {
    flag = false;
    auto it = values.find(adr);
    return it == values.end() ? nullptr : it->second.get();
  }
  StConstantValPtr getMinVal(LONG adr) override { return copyOf(minimum, adr); }
  StConstantValPtr getMaxVal(LONG adr) override { return copyOf(maximum, adr); }
  StConstantValPtr getStdVal(LONG) override { return nullptr; }
  bool setActVal(LONG adr, const StConstantVal& value, bool& changed) override {
    auto it = values.find(adr);
    if (it == values.end()) return false;
    changed = !equalConstantVal(*it->second, value);
    it->second = value.clone();
    return true;
  }
  bool isLockedEntry(LONG) override { return false; }
  bool isDynArray(LONG) override { return false; }
  StTypeID getTypeIdOfAdr(LONG adr) override {
    auto it = types.find(adr);
    return it == types.end() ? StTypeID::invalid : it->second;
  }
  // 0 unless a test numbers its changes of `types`.
  DWORDLONG getTypeGeneration() const override { return typeGeneration; }
  bool getText(const String& name, String& text) override {
    auto it = qualifiedTexts.find(name.chars());
    if (it == qualifiedTexts.end()) return false;
    text = it->second.c_str();
    return true;
  }
  bool getText(LONG adr, String& text) override {
    auto it = texts.find(adr);
    if (it == texts.end()) return false;
    text = it->second.c_str();
    return true;
  }
  LONG getDefaultUnit(LONG unitEntry) override { return getDefaultUnitOf(unitEntry); }
  bool isBitField(LONG) override { return false; }
  LONG getBitEntries(LONG, std::list<BitEntryText>&) override { return 0; }
  String loadResString(LONG) override { return String(); }
  StConstantValPtr getZeroVal(LONG) override { return nullptr; }
  StConstantValPtr getAllOnesVal(LONG) override { return nullptr; }
  void getAddressRanges(LONG stabIndex, std::list<std::pair<DWORD, DWORD>>& ranges) override {
    ranges.clear();
    if (stabIndex == m_stabIndex) ranges.push_back(m_range);
  }
  void getDependentArrays(LONG adr, std::list<LONG>& arrays) override {
    arrays.clear();
    auto it = dependents.find(adr);
    if (it != dependents.end()) arrays = it->second;
  }

  // Units: a variable's unit entry, the entry's current unit (default: entry * 10 + 1; the
  // default unit is entry * 10). A conversion doubles a VT_R4 and is recorded.
  LONG getVarUnitEntry(LONG adr) override {
    auto it = units.find(adr);
    return it == units.end() ? -1 : it->second;
  }
  LONG getCurrentUnitOf(LONG unitEntry) override {
    auto it = currentUnits.find(unitEntry);
    return it == currentUnits.end() ? unitEntry * 10 : it->second;
  }
  LONG getDefaultUnitOf(LONG unitEntry) { return unitEntry * 10; }
  DWORD convertValue(VARIANT& value, LONG element, LONG fromUnit, LONG toUnit) override {
    conversions.push_back({element, fromUnit, toUnit});
    if (value.vt == VT_R4) value.fltVal *= 2;
    return 0;
  }
  // Enumerations of variables: address -> key -> (name text ID, text text ID); the value of a
  // key is the DINT key * 100; texts by ID.
  bool hasVarEnumeration(LONG adr) override { return enums.count(adr) != 0; }
  bool getVarEnumElements(LONG adr, std::map<LONG, std::pair<LONG, LONG>>& elements) override {
    auto it = enums.find(adr);
    if (it == enums.end()) return false;
    elements = it->second;
    return true;
  }
  StConstantValPtr getVarEnumValue(LONG, LONG key) override {
    LONG error = 0;
    return std::make_unique<StStdConstantVal>(String(std::to_string(key * 100).c_str()), ST_DINT, error, 10, false);
  }
  bool getVarEnumText(LONG textId, String& text) override {
    auto it = enumTexts.find(textId);
    if (it == enumTexts.end()) return false;
    text = it->second.c_str();
    return true;
  }

  struct Conversion {
    LONG element, from, to;
    bool operator==(const Conversion&) const = default;
  };

  std::map<LONG, LONG> units;
  std::map<LONG, LONG> currentUnits;
  std::vector<Conversion> conversions;
  std::map<LONG, StConstantValPtr> values;
  std::map<LONG, StConstantValPtr> minimum;
  std::map<LONG, StConstantValPtr> maximum;
  std::map<LONG, StTypeID> types;
  DWORDLONG typeGeneration = 0;
  std::map<LONG, std::list<LONG>> dependents;
  std::map<LONG, std::string> texts;
  std::map<std::string, std::string> qualifiedTexts;
  std::map<LONG, std::map<LONG, std::pair<LONG, LONG>>> enums;
  std::map<LONG, std::string> enumTexts;

 private:
  static StConstantValPtr copyOf(const std::map<LONG, StConstantValPtr>& map, LONG adr) {
    auto it = map.find(adr);
    return it == map.end() ? nullptr : it->second->clone();
  }
  LONG m_stabIndex;
  std::pair<DWORD, DWORD> m_range;
};

// An owner over its own container; a type until instance() is asked for.
class EngineOwner : public ISymbolAccessOwner {
 public:
  SyStabCont& getStabCont() override { return cont; }
  DWORD isOnlConsistent(LONG stabNo) override {
    consistencyAsked.push_back(stabNo);
    return consistency;
  }
  ISyInstanceAccess* getInstanceAccess() override { return m_instance ? &m_instanceAccess : nullptr; }
  bool getRtIDofUserTask(const String& name, DWORD& id) override {
    auto it = tasks.find(name.chars());
    if (it == tasks.end()) return false;
    id = it->second;
    return true;
  }
  DWORD fillInAttributes(DWORD /*mask*/, OperandEntry& /*entry*/, CSySymbolDescr& /*dsc*/) override {
    return fillInAnswer;
  }
  bool hasWriteHook3() override { return writeHook3Wanted; }
  DWORD writeHook3(DWORD address, const VARIANT& /*value*/) override {
    hook3Addresses.push_back(address);
    return 0;
  }
  DWORD getSysvarNameByAddr(DWORD address, String& name) override {
    auto it = sysvarNames.find(address);
    if (it == sysvarNames.end()) return ISymbolAccessOwner::kNoSideAccess;
    name = it->second.c_str();
    return 0;
  }

  // Makes the owner an instance facade.
  RecordingInstance& instance() {
    m_instance = true;
    return m_instanceAccess;
  }

  SyStabCont cont;
  DWORD consistency = 0;
  std::vector<LONG> consistencyAsked;
  std::map<std::string, DWORD> tasks;
  std::map<DWORD, std::string> sysvarNames;
  DWORD fillInAnswer = 0;
  bool writeHook3Wanted = false;
  std::vector<DWORD> hook3Addresses;

 private:
  std::atomic<bool> m_instance{false};  // set by test threads while the engine reads it
  RecordingInstance m_instanceAccess;
};

// The standard table of an object, names in lower case:
//   count DINT, flag BOOL, origin : point {x INT, y INT}, samples REAL[0..9], arr INT[0..19],
//   mode : mode_t (off, heat, cool), label STRING[20], TSI#speed DINT.
inline TableBuilder standardTable() {
  TableBuilder b;
  b.elementary("count", ST_DINT, true)
      .elementary("flag", ST_BOOL)
      .structure("point", {{"x", ST_INT}, {"y", ST_INT}})
      .structVar("origin", "point")
      .array("samples", ST_REAL, 0, 9)
      .array("arr", ST_INT, 0, 19)
      .enumeration("mode_t", {"off", "heat", "cool"})
      .enumVar("mode", "mode_t")
      .string("label", 20)
      .elementary("TSI#speed", ST_DINT);
  return b;
}

// The namespace words of scoped names ("_project", "_device", "_to", "_task", "_alarm",
// "_direct") as symbols of the table, and "devvar" (INT, address 200) in "_device".
inline void addNamespaceWords(TestSymbTable& t) {
  constexpr StRangeID g = TableBuilder::kGlobal;
  for (const char* word : {"_project", "_to", "_task", "_alarm", "_direct"})
    t.addNameSpace(String(word), g, g, t.addValidityRange(g), t.addNameRange(g), StTypeID::invalid,
                   ST_ADDRESS_UNASSIGNED);
  const StRangeID vr = t.addValidityRange(g);
  const StRangeID nr = t.addNameRange(g);
  t.addNameSpace(String("_device"), g, g, vr, nr, StTypeID::invalid, ST_ADDRESS_UNASSIGNED);
  String devvar("devvar");
  t.addInterfaceVarEntry(&devvar, vr, nr, StTypeID{ST_INT}, StSymbEntryID::invalid, ST_ACCESS_READWRITE, 200);
}

// A handle list as the caller of the engine receives it, cleared and freed at the end.
struct HandleList {
  ~HandleList() {
    for (DWORD i = 0; array != nullptr && i < count; ++i) VariantClear(&array[i]);
    CoTaskMemFree(array);
  }
  DWORD count = 0xDEAD;
  VARIANT* array = nullptr;
  DWORD result = 0xDEAD;
};

// The byte offsets of the operands behind a handle list (-1 for VT_EMPTY or a handle that does
// not decode).
inline std::vector<LONG> handleOffsets(const HandleList& list, SyStabCont& cont) {
  std::vector<LONG> offsets;
  for (DWORD i = 0; i < list.count; ++i) {
    SySymbHdl handle(list.array[i], &cont);
    const bool decoded = list.array[i].vt != VT_EMPTY && handle.getStatus() == 0 && handle.peekOperand() != nullptr;
    offsets.push_back(decoded ? handle.peekOperand()->getFixOff() : -1);
  }
  return offsets;
}

// The object's system variables as built in `sys`: table number 1, whose globals are the
// members of the object "TO".
inline std::unique_ptr<TestSymbTable> systemVariables(TableBuilder& sys) {
  std::unique_ptr<TestSymbTable> table = sys.release();
  const StSyBaseSymbEntry* to = table->findEntry(sys.id("TO"));
  table->setGlobalEntry(to->getMembVRange(), to->getMembNRange());
  table->setStabNo(1);
  return table;
}

// An engine over an owner double whose standard table is standardTable().
struct EngineFixture {
  EngineFixture() : builder(standardTable()), table(builder.release()), engine(owner) {
    owner.cont.insertStab(SyStabCont::kStandardStab, table.get(), true);
  }
  // Binds a further table at the index with the stab number.
  void bind(LONG index, TestSymbTable& extra, LONG stabNo) {
    extra.setStabNo(stabNo);
    owner.cont.insertStab(index, &extra, true);
  }
  DWORD find(const char* name, OperandEntryAuto& entry, LONG stabNo = SymbolAccessImpl::kAllStabs,
             DWORD flags = SymbolAccessImpl::kLookupAll, bool firstElement = false) {
    owner.cont.resetScopes();
    return engine.findMcSymbol(name, flags, entry, StRangeID::invalid, StRangeID::invalid, true,
                               SymbolAccessImpl::kLookupVisible, stabNo, firstElement);
  }
  std::string nameOf(const OperandEntry& entry) {
    String name;
    engine.getOperandName(entry, name);
    return name.chars();
  }

  TableBuilder builder;
  std::unique_ptr<TestSymbTable> table;
  EngineOwner owner;
  SymbolAccessImpl engine;
};

// A constant of the type from its text.
inline StConstantValPtr constant(const char* text, LONG type) {
  LONG error = 0;
  return std::make_unique<StStdConstantVal>(String(text), type, error, 10, false);
}

}  // namespace sytest
