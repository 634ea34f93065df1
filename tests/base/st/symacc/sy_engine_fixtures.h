// Fixtures of the symbol-access engine's tests and fuzz targets: an owner double (the type's
// answers unless a test sets otherwise, with a record of what it was asked) and the tables of
// one object with lower-case names, as the compiler stores them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sy_fixtures.h"
#include "base/st/symacc/sy_access_impl.h"
#include "base/st/symacc/sy_access_owner.h"
#include "base/st/symacc/sy_stab_cont.h"

namespace sytest {

// The instance behind an instance owner: records the events it is told.
class RecordingInstance : public ISyInstanceAccess {
 public:
  void raiseEvent(LONG event) override { events.push_back(event); }
  CSyAsyncServiceHandler* getAsyncServiceHandler() override { return &jobs; }
  std::vector<LONG> events;
  CSyAsyncServiceHandler jobs;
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
  bool writeHook3Wanted = false;
  std::vector<DWORD> hook3Addresses;

 private:
  bool m_instance = false;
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

}  // namespace sytest
