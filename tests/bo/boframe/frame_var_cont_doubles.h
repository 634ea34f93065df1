// Doubles of the frame variable containers: a type container over in-memory maps and an
// instance container that keeps actual values, units and the calls it receives.
#pragma once

#include <new>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/frame_inst_var_cont.h"
#include "bo/boframe/frame_type_var_cont.h"
#include "platform/com_ptr.h"

namespace frame_test {

// Answers the type container's queries from maps and public fields that a test fills in, while the
// configuration tables remain those of the real base class. Several answers are fixed and ignore
// their arguments, so a test can rely on them only to see that a call was made and its result
// passed on.
class TypeDouble : public CBOFrameTypeVarCont {
 public:
  // The base is constructed before m_holder, so its constructor may bind the reference but must
  // not read through it. The holder itself starts out null.
  TypeDouble() : CBOFrameTypeVarCont(m_holder) {}

  bool isValidConfiguration(ULONG cfg) const override {
    // Without configurations any number is valid; once one is added, only those in the table are.
    return cfgEntries().empty() || cfgEntries().count(cfg) != 0;
  }
  LONG getConfigurationDsc(ULONG cfg, String& text) const override { return describe(cfg, text); }
  LONG getConfigurationGroupDsc(ULONG group, String& text) const override { return describe(group, text); }
  LONG getConfigurationGroupEntryDsc(ULONG, ULONG entry, String& text) const override { return describe(entry, text); }
  // The offset keeps the unit distinct from its group: group 3 gives 103.
  LONG getDefaultUnit(LONG physGr) const override { return physGr + 100; }
  LONG getCompatibleIdx(LONG idx) const override { return idx; }
  LONG getPossibleUnits(LONG, std::list<LONG>& units) const override {
    units = {1, 2};
    return 0;
  }
  LONG getPhysDims(std::list<LONG>& dims) const override {
    dims = {3};
    return 0;
  }
  bool matchUnit(LONG physGr, LONG unit) const override { return physGr == unit; }
  // The pointer is borrowed from the map and is null when no value was set for this address and
  // configuration.
  StStdConstantVal* getMinVal(LONG adr, ULONG cfg) const override { return find(m_min, adr, cfg); }
  StStdConstantVal* getStdVal(LONG adr, ULONG cfg) const override { return find(m_std, adr, cfg); }
  StStdConstantVal* getMaxVal(LONG adr, ULONG cfg) const override { return find(m_max, adr, cfg); }
  bool hasDynArrays() const override { return dynArrays; }
  bool getText(const String&, ULONG, String&) const override { return true; }
  bool getText(LONG, ULONG, String&) const override { return true; }
  VarExt* getVarExt(LONG, ULONG) const override { return nullptr; }
  LONG findAddrByAttr(const AttrQuery&, std::list<LONG>& addresses, ULONG, DWORD) const override {
    // The hits are appended whatever the query asks, and the result counts only them, not what the
    // list held before.
    addresses.insert(addresses.end(), attrHits.begin(), attrHits.end());
    return static_cast<LONG>(attrHits.size());
  }
  bool checkForAttr(LONG, LONG, ULONG, const AttrQuery&, DWORD) const override { return true; }
  bool isBitField(LONG, ULONG) const override { return true; }
  LONG getBitEntries(LONG, ULONG, std::list<BitEntryText>& entries) const override {
    entries.push_back({0, 1, 2, 3});
    // Unlike findAddrByAttr, this counts the whole list, including entries the caller already had
    // in it.
    return static_cast<LONG>(entries.size());
  }
  String loadResString(LONG) const override { return String("res"); }
  std::unique_ptr<StStdConstantVal> getZeroVal(LONG, ULONG) const override {
    return std::make_unique<StStdConstantVal>(ST_DINT, false);
  }
  std::unique_ptr<StStdConstantVal> getAllOnesVal(LONG, ULONG) const override {
    // The same fresh constant as getZeroVal gives, with no value set, so a test cannot tell the
    // two apart by content.
    return std::make_unique<StStdConstantVal>(ST_DINT, false);
  }
  void getTypeName(String& name) const override { name = "T"; }

  // Values by (address, configuration).
  void setValue(LONG adr, ULONG cfg, LONG min, LONG def, LONG max) {
    // Setting a pair again frees the old constants, so pointers obtained earlier from the three
    // getters are no longer valid.
    m_min[{adr, cfg}] = dint(min);
    m_std[{adr, cfg}] = dint(def);
    m_max[{adr, cfg}] = dint(max);
  }

  bool dynArrays = false;
  // Shared result of the three description queries; the text is filled in even when this is set to
  // an error.
  LONG describeResult = 0;
  std::vector<LONG> attrHits;

 private:
  using Values = std::map<std::pair<LONG, ULONG>, std::unique_ptr<StStdConstantVal>>;
  static std::unique_ptr<StStdConstantVal> dint(LONG v) {
    auto value = std::make_unique<StStdConstantVal>(ST_DINT, false);
    value->setIntValue(v);
    return value;
  }
  static StStdConstantVal* find(const Values& values, LONG adr, ULONG cfg) {
    auto it = values.find({adr, cfg});
    return it == values.end() ? nullptr : it->second.get();
  }
  LONG describe(ULONG id, String& text) const {
    text = std::to_string(id).c_str();
    return describeResult;
  }

  std::unique_ptr<CBOFrameConstValTable> m_holder;
  Values m_min, m_std, m_max;
};

// Stands in for an instance and records what the container under test asks of it. The public
// members serve both as switches set before a call and as logs read after it.
class InstDouble : public CBOFrameInstVarCont {
 public:
  explicit InstDouble(CBOFrameTypeVarCont* type) : CBOFrameInstVarCont(type) {}

  bool setActVal(LONG adr, const StConstantVal& value, bool& changed) override {
    // A refusal leaves both the stored value and the changed flag untouched. An accepted value
    // reports a change even if it equals the old one.
    if (refuseSet) return false;
    actuals[adr] = value.clone();
    changed = true;
    return true;
  }
  bool isLockedEntry(LONG adr) override { return locked.count(adr) != 0; }
  void onConfigurationChanged(ULONG oldCfg, ULONG newCfg) override { cfgChanges.emplace_back(oldCfg, newCfg); }
  LONG setUnit(LONG physGr, LONG unit) override {
    // Logged before the result is chosen, so a failing call appears too: with failingPhysGr at 3,
    // setUnit(3, 1) records the pair and returns 37.
    units.emplace_back(physGr, unit);
    return physGr == failingPhysGr ? 37 : 0;
  }
  // Only counts the call; the units log keeps its entries, as actuals does in clearActVals.
  void clearUnits() override { ++clearUnitCalls; }
  StConstantVal* getActStdVal(LONG adr) override {
    auto it = actuals.find(adr);
    return it == actuals.end() ? nullptr : it->second.get();
  }
  // Marks the copy so tests see that the value went through the conversion.
  StConstantValPtr convertVal(LONG, const StConstantVal& value, bool toCurrent, bool round, ULONG cfg) override {
    // The log entry is the only trace of the conversion, since the clone carries the value
    // unchanged.
    conversions.push_back({toCurrent, round, cfg});
    return value.clone();
  }
  void clearActVals() override { ++clearActCalls; }
  void getObjName(String& name) const override { name = "obj"; }

  void setActual(LONG adr, LONG type, LONG value) {
    auto v = std::make_unique<StStdConstantVal>(type, false);
    // Where the type does not accept a signed value, the same bits are set as unsigned, so -1
    // becomes 4294967295.
    if (!v->setIntValue(value)) v->setUIntValue(static_cast<ULONG>(value));
    actuals[adr] = std::move(v);
  }

  struct Conversion {
    bool toCurrent;
    bool round;
    ULONG cfg;
  };
  std::map<LONG, StConstantValPtr> actuals;
  std::set<LONG> locked;
  std::vector<std::pair<ULONG, ULONG>> cfgChanges;
  std::vector<std::pair<LONG, LONG>> units;
  std::vector<Conversion> conversions;
  LONG failingPhysGr = -1000;
  bool refuseSet = false;
  int clearUnitCalls = 0;
  int clearActCalls = 0;
};

// Section helpers: a section over a memory stream holding bytes, and the bytes of a section.
inline std::unique_ptr<FsSecCl> sectionOf(const std::string& bytes, bool binary) {
  CComPtr<IStream> stream;
  if (FAILED(FsStream::create(&stream.p))) throw std::bad_alloc();  // a memory stream fails only without memory
  ULONG n = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  auto s = std::make_unique<FsSecCl>(stream);
  s->setBinary(binary);
  // Writing moved the stream to its end, so the section is set back to the first byte before a
  // test reads or overwrites it.
  s->seek(0, 0);
  return s;
}

inline std::string bytesOf(FsSecCl& s) {
  // Flushing first lets the size and the read below cover what was just written. The call moves
  // the section's position, so a caller that goes on using the section must seek again.
  s.flush();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

}  // namespace frame_test
