/*
 * Fills two ordered maps, configurations and groups, either one entry at a time through the add
 * methods or in one go from a section, and answers key lists from them. The maps are base classes
 * of the container, reached through cfgEntries and cfgGroups so that the two are never confused.
 * An add either inserts a new key or supplies the text of a key inserted earlier without one; a
 * refused add is traced and answers false. Saving and loading must use the same field order.
 * checkAttr stands apart: it is static and works on its arguments alone.
 */
#include "bo/boframe/frame_type_var_cont.h"

#include <cstdarg>
#include <cstdio>

#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/var_value_tables.h"
#include "co/trace/trace.h"

namespace {

// Works for both maps because it touches the key alone; the ids come out in ascending order.
std::list<ULONG> keysOf(const auto& map) {
  std::list<ULONG> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

// Word k: set-test and clear-test of ordinary mode (a zero mask passes).
bool setTest(DWORD a, DWORD p, bool allOf, bool zeroPasses) {
  // In ordinary mode a zero mask asks for nothing. With zeroPasses false, p == 0 still passes the
  // all-of test (0 == 0) but fails the any-of test. Example: a = 0x2, p = 0x6 passes any-of and
  // fails all-of.
  if (p == 0 && zeroPasses) return true;
  return allOf ? (a & p) == p : (a & p) != 0;
}
bool clearTest(DWORD a, DWORD n, bool zeroPasses) {
  if (n == 0 && zeroPasses) return true;
  return (a & n) == 0;
}

// Starts from the neutral value, true for AND and false for OR, so the first test decides alone.
// Slots from count upward are ignored.
bool combine(const bool (&tests)[4], int count, bool byOr) {
  bool result = !byOr;
  for (int i = 0; i < count; ++i) result = byOr ? (result || tests[i]) : (result && tests[i]);
  return result;
}

}  // namespace

// Binds a reference to the owner's holder, not to the table: a table put there later is seen by
// constTable(), and the holder must outlive this object.
CBOFrameTypeVarCont::CBOFrameTypeVarCont(std::unique_ptr<CBOFrameConstValTable>& constTable)
    : m_constTable(constTable) {}

CBOFrameTypeVarCont::~CBOFrameTypeVarCont() = default;

// getTypeName is pure virtual here, so this must not run while the base class is being constructed
// or destroyed.
void CBOFrameTypeVarCont::traceType(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  String name;
  getTypeName(name);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Type", name.chars(), format, args);
  va_end(args);
}

std::list<ULONG> CBOFrameTypeVarCont::getConfigurationEntrys() const { return keysOf(cfgEntries()); }

std::list<ULONG> CBOFrameTypeVarCont::getConfigurationGroups() const { return keysOf(cfgGroups()); }

std::list<ULONG> CBOFrameTypeVarCont::getConfigurationGroupEntrys(ULONG group) const {
  auto it = cfgGroups().find(group);
  if (it == cfgGroups().end()) {
    TraceCtx ctx(__FILE__, "CBOTypeVarCont::getConfigurationGroupEntrys");
    traceAt(ctx, TRACE_WARNING, __LINE__, "group 0x%08X not found", group);
    return {};
  }
  return keysOf(it->second.entries);
}

bool CBOFrameTypeVarCont::setDefaultConfiguration(ULONG cfg) {
  m_defaultCfg = cfg;
  return true;
}

bool CBOFrameTypeVarCont::addCfgEntry(ULONG cfg, LONG text) {
  // emplace leaves an existing configuration and its text id untouched, so a duplicate changes
  // nothing.
  if (!cfgEntries().emplace(cfg, text).second) {
    traceType(TRACE_ERROR, __LINE__, "CBOTypeVarCont::addCfgEntry", "configuration 0x%08X already exist", cfg);
    return false;
  }
  return true;
}

bool CBOFrameTypeVarCont::addCfgGroup(ULONG group) { return addCfgGroup(group, kNoText, true); }

// A group can be built in two steps: addCfgGroup(7) inserts it with kNoText, then addCfgGroup(7,
// 120, false) gives it text 120. A further completion is refused, since a text once set is not
// overwritten.
bool CBOFrameTypeVarCont::addCfgGroup(ULONG group, LONG text, bool insert) {
  static constexpr const char* kFunction = "CBOTypeVarCont::addCfgGroup";
  auto it = cfgGroups().find(group);
  if (insert) {
    if (it != cfgGroups().end()) {
      traceType(TRACE_ERROR, __LINE__, kFunction, "group 0x%08X already exist", group);
      return false;
    }
    cfgGroups()[group].text = text;
    return true;
  }
  if (it == cfgGroups().end()) {
    traceType(TRACE_ERROR, __LINE__, kFunction, "group 0x%08X not exist", group);
    return false;
  }
  if (it->second.text != kNoText) {
    traceType(TRACE_ERROR, __LINE__, kFunction, "text for group 0x%08X already exist", group);
    return false;
  }
  it->second.text = text;
  return true;
}

bool CBOFrameTypeVarCont::addCfgGroupEntry(ULONG group, ULONG entry) {
  return addGroupEntry(group, entry, kNoText, true, TRACE_ERROR);
}

bool CBOFrameTypeVarCont::addCfgGroupEntry(ULONG group, ULONG entry, LONG text, bool insert) {
  // Only the insertion with a text takes a missing group lightly.
  return addGroupEntry(group, entry, text, insert, insert ? TRACE_WARNING : TRACE_ERROR);
}

// Same two steps as for groups, one level down; the group itself must exist already and is not
// created here. missingLevel changes just the trace level of that case, the answer is false either
// way.
bool CBOFrameTypeVarCont::addGroupEntry(ULONG group, ULONG entry, LONG text, bool insert, int missingLevel) {
  static constexpr const char* kFunction = "CBOTypeVarCont::addCfgGroupEntry";
  auto it = cfgGroups().find(group);
  if (it == cfgGroups().end()) {
    traceType(missingLevel, __LINE__, kFunction, "group 0x%08X not found", group);
    return false;
  }
  auto& entries = it->second.entries;
  auto found = entries.find(entry);
  if (insert) {
    if (found != entries.end()) {
      traceType(TRACE_ERROR, __LINE__, kFunction, "Group Entry 0x%08X already exist", entry);
      return false;
    }
    entries.emplace(entry, text);
    return true;
  }
  if (found == entries.end()) {
    traceType(TRACE_ERROR, __LINE__, kFunction, "entry 0x%08X in group 0x%08X not found", entry, group);
    return false;
  }
  if (found->second != kNoText) {
    traceType(TRACE_ERROR, __LINE__, kFunction, "text for entry 0x%08X in group 0x%08X already exist", entry, group);
    return false;
  }
  found->second = text;
  if (text == 0) {
    // Text id 0 is stored, but the completion reports it as a failure.
    traceType(TRACE_ERROR, __LINE__, kFunction, "Group Entry 0x%08X already exist", entry);
    return false;
  }
  return true;
}

LONG CBOFrameTypeVarCont::saveCfgTables(FsSecCl& s) const {
  // Emptied first: a shorter rewrite must not leave the old tail behind.
  if (!positionSectionAtStart(s)) return BO_VC_WRITE_ERROR;
  // loadCfgTables reads these three parts in this order; a change here needs the same change
  // there.
  s << m_defaultCfg << fsBlank << static_cast<const std::map<ULONG, LONG>&>(cfgEntries()) << fsBlank << cfgGroups();
  return s.getError() == FS_SEC_OK ? BO_VC_OK : BO_VC_WRITE_ERROR;
}

LONG CBOFrameTypeVarCont::loadCfgTables(FsSecCl& s) {
  // Old entries go first, so a load replaces and does not merge. After a read error, groups read
  // so far stay in the table.
  cleanCfgTables();
  s >> m_defaultCfg >> static_cast<std::map<ULONG, LONG>&>(cfgEntries()) >> cfgGroups();
  return s.getError() == FS_SEC_OK ? BO_VC_OK : BO_VC_READ_ERROR;
}

// m_defaultCfg keeps its value; the maps alone are emptied.
void CBOFrameTypeVarCont::cleanCfgTables() {
  cfgEntries().clear();
  cfgGroups().clear();
}

// A default configuration by itself does not count as loaded, so a section with two empty tables
// still answers false after a successful load.
bool CBOFrameTypeVarCont::isCfgTablesLoaded() const { return !cfgEntries().empty() || !cfgGroups().empty(); }

// Ordinary mode joins the set-test and clear-test of each word first, then the words. Ordered mode
// joins all set-tests, then all clear-tests, then the two results. Example for ordered, any-of, p1
// = 0x4 and the other masks 0, a1 = 0x4: the set-tests give true, false, false, false, so they
// match under ATTR_TRUE_BY_OR and fail without it.
LONG CBOFrameTypeVarCont::checkAttr(DWORD a1, DWORD a2, DWORD a3, USHORT a4, const AttrQuery& query,
                                    DWORD control) {
  const bool allOf = (control & ATTR_ALL_OF) != 0;
  const bool ordered = (control & ATTR_ORDERED) != 0;
  const DWORD a[4] = {a1, a2, a3, a4};
  const DWORD p[4] = {query.p1, query.p2, query.p3, query.p4};
  const DWORD n[3] = {query.n1, query.n2, query.n3};
  bool sets[4];
  bool clears[4] = {true, true, true, true};
  for (int k = 0; k < 4; ++k) sets[k] = setTest(a[k], p[k], allOf, !ordered);
  for (int k = 0; k < 3; ++k) clears[k] = clearTest(a[k], n[k], !ordered);
  bool match = false;
  if (ordered) {
    const bool t = combine(sets, 4, (control & ATTR_TRUE_BY_OR) != 0);
    const bool f = combine(clears, 3, (control & ATTR_FALSE_BY_OR) != 0);
    match = (control & ATTR_OR_ACROSS) != 0 ? (t || f) : (t && f);
  } else {
    const bool orWithin = (control & ATTR_OR_WITHIN) != 0;
    bool words[4];
    for (int k = 0; k < 3; ++k) words[k] = orWithin ? (sets[k] || clears[k]) : (sets[k] && clears[k]);
    // The fourth word has no clear mask, so its set-test stands alone. With p4 = 0 it passes,
    // which under ATTR_OR_ACROSS is enough for a match.
    words[3] = sets[3];
    match = combine(words, 4, (control & ATTR_OR_ACROSS) != 0);
  }
  return match ? BO_VC_OK : BO_VC_NO_MATCH;
}

FsSecCl& operator<<(FsSecCl& s, const CCfgGroupTable& groups) {
  // The count goes first because the reader uses it to know how many groups follow.
  s << static_cast<ULONG>(groups.size()) << fsBlank;
  for (const auto& [id, group] : groups) {
    if (s.getError() != FS_SEC_OK) break;
    s << id << fsBlank << group.text << fsBlank << group.entries << fsBlank;
  }
  return s;
}

FsSecCl& operator>>(FsSecCl& s, CCfgGroupTable& groups) {
  groups.clear();
  ULONG count = 0;
  s >> count;
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    ULONG id = 0;
    s >> id;
    if (s.getError() != FS_SEC_OK) break;
    // A repeated group id is read into a scratch group and dropped; the count check reports it.
    CfgGroupEntry scratch;
    auto [it, inserted] = groups.try_emplace(id);
    CfgGroupEntry& target = inserted ? it->second : scratch;
    s >> target.text >> target.entries;
  }
  // Catches repeated ids: a count of 3 with ids 1, 1, 2 leaves two groups, and 2 != 3 marks the
  // stream as faulty, which loadCfgTables turns into its read error.
  if (groups.size() != count) s.setFormatError();
  return s;
}
