/*
 * Holds one boot-function type and turns its boot sets into telegrams. A type is read from a
 * section or built step by step, with a boot set added before its symbols; writeToTel then fills
 * the CIDs of the symbol tokens in copies of the sets and has the copies write themselves. Beside
 * the type data lie two caches, the node offsets of the sub-functions and the name walks. Both are
 * tied to a symbol table and its node-count generation and have a mutex of their own, so const
 * calls can fill them. They are used only while the table has its name index.
 */
#include "bo/bf/bf_boot_fkt_typ.h"

#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_symb_table.h"
#include "co/trace/trace.h"

namespace {

ULONG readListCount(FsSecCl& s) {
  // An unreadable count becomes 0, so the calling loop does not run and the error is left for
  // loadBfTyp to report.
  ULONG count = 0;
  s >> count;
  return s.getError() == FS_SEC_OK ? count : 0;
}

// Far above the names a type's instances ask for while a tree is built.
constexpr size_t kMaxNameWalks = 4096;

}  // namespace

CBfBootFktTyp::CBfBootFktTyp(FsSecCl& s, const CBfSymbTable* symbols) : m_symbols(symbols) {
  m_loaded = loadBfTyp(s);
}

CBfBootFktTyp::CBfBootFktTyp(const String& name, const CBfSymbTable* symbols, StSymbEntryID sid, StRangeID vr,
                             StRangeID nr)
    : m_sid(sid), m_name(name), m_vr(vr), m_nr(nr), m_symbols(symbols) {}

// Reads the head fields, then sets, symbols, sub-functions and attributes in the order saveBfTyp
// writes them; a change to one method needs the same change in the other. The list loaders report
// nothing themselves: the error check at the end covers them, and entries read before an error
// remain in the type.
bool CBfBootFktTyp::loadBfTyp(FsSecCl& s) {
  TraceCtx ctx(__FILE__, "CBfBootFktTyp::loadBfTyp");
  s >> m_sid >> m_name >> m_vr >> m_nr;
  m_offsets.clear();
  loadSets(s);
  loadSymbols(s);
  loadSubFkts(s);
  loadAttribs(s);
  if (s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "streamerror");
    return false;
  }
  return true;
}

void CBfBootFktTyp::loadSets(FsSecCl& s) {
  const ULONG count = readListCount(s);
  // The count comes from the stream, so a huge one must not lead to a huge allocation. From
  // kBfReserveLimit on the vector grows as sets are really read, and the loop ends at the first
  // stream error.
  if (count < kBfReserveLimit) m_sets.reserve(count);
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    CBfBootSet set;
    set.load(s);
    if (s.getError() == FS_SEC_OK) m_sets.push_back(std::move(set));
  }
}

void CBfBootFktTyp::loadSymbols(FsSecCl& s) {
  const ULONG count = readListCount(s);
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    StSymbEntryID sid;
    StConstEntryID cid;
    s >> sid >> cid;
    // The map is a multimap: a SID that occurs twice in the stream keeps both entries.
    if (s.getError() == FS_SEC_OK) m_symbolCids.emplace(sid, cid);
  }
}

void CBfBootFktTyp::loadSubFkts(FsSecCl& s) {
  const ULONG count = readListCount(s);
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    StSymbEntryID sid;
    bool u = false;
    bool r = false;
    s >> sid >> u >> r;
    // Here a repeated SID replaces the flags read before, unlike in loadSymbols.
    if (s.getError() == FS_SEC_OK) m_subFkts[sid] = CFktAttrib(u, r);
  }
}

void CBfBootFktTyp::loadAttribs(FsSecCl& s) {
  const ULONG count = readListCount(s);
  for (ULONG i = 0; i < count && s.getError() == FS_SEC_OK; ++i) {
    StSymbEntryID sid;
    LONG access = 0;
    s >> sid >> access;
    if (s.getError() != FS_SEC_OK) break;
    // Other values are stored as BF_ACCESS_NA, so saving the type again writes the replaced value.
    if (access != BF_ACCESS_A && access != BF_ACCESS_AWR) access = BF_ACCESS_NA;
    m_varAttribs[sid] = CVarAttrib(access);
  }
}

bool CBfBootFktTyp::saveBfTyp(FsSecCl& s) const {
  TraceCtx ctx(__FILE__, "CBfBootFktTyp::saveBfTyp");
  if (!s.isWritable()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "file is readonly");
    return false;
  }
  s << m_sid << fsBlank << m_name << fsBlank << m_vr << fsBlank << m_nr << writeNewLine;
  // Each list is preceded by its count, which tells the load loops where it ends.
  s << static_cast<ULONG>(m_sets.size()) << fsBlank;
  for (const CBfBootSet& set : m_sets) set.save(s);
  s << writeNewLine << static_cast<ULONG>(m_symbolCids.size()) << fsBlank;
  for (const auto& [sid, cid] : m_symbolCids) s << sid << fsBlank << cid << fsBlank;
  s << writeNewLine << static_cast<ULONG>(m_subFkts.size()) << fsBlank;
  for (const auto& [sid, attrib] : m_subFkts) s << sid << fsBlank << attrib.getU() << fsBlank << attrib.getR() << fsBlank;
  s << writeNewLine << static_cast<ULONG>(m_varAttribs.size()) << fsBlank;
  for (const auto& [sid, attrib] : m_varAttribs) s << sid << fsBlank << attrib.getAccess() << fsBlank;
  if (s.getError() != FS_SEC_OK) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "streamerror");
    return false;
  }
  return true;
}

// A sub-function is accepted even when it lies outside the type's ranges; another symbol has to
// lie in them. The table's address 4 gives 5. The sum is formed as DWORD because an unsigned
// addition wraps where a signed one could overflow.
LONG CBfBootFktTyp::getAdr(StSymbEntryID sid) const {
  TraceCtx ctx(__FILE__, "CBfBootFktTyp::getAdr");
  if (m_symbols != nullptr && (isSubFkt(sid) || m_symbols->isEntryInRange(sid, m_vr, m_nr))) {
    const LONG address = m_symbols->getSymbAddress(sid);
    if (address != BF_NO_ADDRESS) return static_cast<LONG>(static_cast<DWORD>(address) + 1);
  }
  if (getTraceClient().isTraceReleased(TRACE_NOTE)) {
    traceAt(ctx, TRACE_NOTE, __LINE__, "symbol for SID(%i) not exist", sidNumber(sid));
  }
  return BF_NO_ADDRESS;
}

// False can mean a cleared flag or an unknown SID; isSubFkt tells them apart.
bool CBfBootFktTyp::getSubFktFlags(StSymbEntryID sid, bool u) const {
  const auto it = m_subFkts.find(sid);
  if (it == m_subFkts.end()) return false;
  return u ? it->second.getU() : it->second.getR();
}

// Compares names through the symbol table in key order, so the first match wins if two
// sub-functions share a name. On false sid is left as it was.
bool CBfBootFktTyp::getSubFktSID(const String& name, StSymbEntryID& sid) const {
  if (m_symbols == nullptr) return false;
  for (const auto& entry : m_subFkts) {
    const String* entryName = m_symbols->getEntryName(entry.first);
    if (entryName != nullptr && *entryName == name) {
      sid = entry.first;
      return true;
    }
  }
  return false;
}

bool CBfBootFktTyp::hasBootSet(USHORT code) const {
  for (const CBfBootSet& set : m_sets) {
    if (set.getCode() == code) return true;
  }
  return false;
}

LONG CBfBootFktTyp::getVarAccess(StSymbEntryID sid) const {
  const auto it = m_varAttribs.find(sid);
  return it == m_varAttribs.end() ? BF_ACCESS_NA : it->second.getAccess();
}

StSymbEntryID CBfBootFktTyp::getTypeRefID(StSymbEntryID sid) const {
  return m_symbols == nullptr ? StSymbEntryID::invalid : m_symbols->getTypeRefID(sid);
}

// Needs a boot set from addBootSet or loading first, and without one changes nothing. A token is
// appended on each successful call, so a symbol may appear in several sets, while the two maps
// take the SID once; access is ignored for a SID that is already in either map.
bool CBfBootFktTyp::addSymbol(StSymbEntryID sid, LONG access) {
  if (m_sets.empty()) return false;
  const StConstEntryID cid = m_symbols == nullptr ? StConstEntryID::invalid : m_symbols->getInitValCID(sid);
  m_sets.back().tokens().emplace_back(BF_TOKEN_SYMBOL, sid, cid);
  if (m_symbolCids.count(sid) == 0 && m_varAttribs.count(sid) == 0) {
    // The nodes of the symbols come before those of the sub-functions, so one more symbol shifts
    // the offsets counted so far.
    m_offsets.clear();
    m_varAttribs.emplace(sid, CVarAttrib(access));
    m_symbolCids.emplace(sid, cid);
  }
  return true;
}

// Turning away other SIDs first means the type has at least one sub-function from here on, so an
// empty m_offsets means that nothing is counted yet or the counts were dropped.
bool CBfBootFktTyp::subFktOffset(const CBfSymbTable& symbols, StSymbEntryID sid, long long& offset) const {
  if (!isSubFkt(sid)) return false;
  // Instances of the type may ask from more than one thread.
  std::lock_guard lock(m_offsetsMutex);
  // Node counts are final only while the table's name index stands; before, count every time.
  const bool kept = symbols.hasNameIndex() && !m_offsets.empty() && m_offsetsTable == &symbols &&
                    m_offsetsGeneration == symbols.nodeCountsGeneration();
  if (!kept) countOffsets(symbols);
  for (const auto& [subFkt, before] : m_offsets) {
    if (subFkt != sid) continue;
    offset = before;
    return true;
  }
  return false;
}

std::shared_ptr<const CBfNameWalk> CBfBootFktTyp::findNameWalk(const CBfSymbTable& symbols,
                                                               std::string_view name) const {
  std::lock_guard lock(m_walksMutex);
  if (!symbols.hasNameIndex() || m_walksTable != &symbols || m_walksGeneration != symbols.nodeCountsGeneration())
    return nullptr;
  // The transparent hash and comparison let the string_view be looked up without building a
  // std::string. The result shares ownership, so a caller can go on using the walk after
  // keepNameWalk has dropped it from the map.
  const auto it = m_walks.find(name);
  return it == m_walks.end() ? nullptr : it->second;
}

void CBfBootFktTyp::keepNameWalk(const CBfSymbTable& symbols, std::string_view name, CBfNameWalk walk) const {
  // Before the name index stands the table may still change without notice.
  if (!symbols.hasNameIndex()) return;
  std::lock_guard lock(m_walksMutex);
  // Walks of another table or generation are dropped together before the new one goes in, since
  // one table pointer and one generation stand for the whole map.
  if (m_walksTable != &symbols || m_walksGeneration != symbols.nodeCountsGeneration()) {
    m_walks.clear();
    m_walksTable = &symbols;
    m_walksGeneration = symbols.nodeCountsGeneration();
  }
  // Names come from the host too: past this many a name is walked each time it is asked.
  if (m_walks.size() >= kMaxNameWalks) return;
  ++m_walkCounts;
  // Two threads may have walked the same name at once; the later result replaces the earlier,
  // which lives on for those who hold it.
  m_walks.insert_or_assign(std::string(name), std::make_shared<const CBfNameWalk>(std::move(walk)));
}

// Called with m_offsetsMutex held. Adds up the nodes of the symbols, then notes the running sum
// before each sub-function: symbols of 1 and 3 nodes followed by sub-functions of 5 and 2 give
// offsets 4 and 9.
void CBfBootFktTyp::countOffsets(const CBfSymbTable& symbols) const {
  ++m_offsetCounts;
  m_offsets.clear();
  m_offsets.reserve(m_subFkts.size());
  long long offset = 0;
  for (const auto& entry : m_symbolCids) offset += symbols.countEntryNodes(entry.first);
  for (const auto& entry : m_subFkts) {
    m_offsets.emplace_back(entry.first, offset);
    offset += symbols.countEntryNodes(entry.first);
  }
  m_offsetsTable = &symbols;
  m_offsetsGeneration = symbols.nodeCountsGeneration();
}

// A SID missing from cids is an error, whereas a SID with an invalid CID falls back to the initial
// value from the symbol table; if that is invalid too, BF_NO_INIT_VALUE is returned. Tokens of
// other kinds stay as they are.
LONG CBfBootFktTyp::fillTokenCids(const SymbolMap& cids, std::vector<CBfBootSet>& sets) const {
  TraceCtx ctx(__FILE__, "CBfBootFktTyp::writeToTel");
  for (CBfBootSet& set : sets) {
    for (CBfBootToken& token : set.tokens()) {
      if (token.getKind() != BF_TOKEN_SYMBOL) continue;
      const auto it = cids.find(token.getSID());
      if (it == cids.end()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "Symbol for SID(%i) not found", sidNumber(token.getSID()));
        return BF_INTERNAL_ERROR;
      }
      StConstEntryID cid = it->second;
      if (!cid.isValid()) {
        traceAt(ctx, TRACE_ERROR, __LINE__, "actval for SID(%i) not found - write initval", sidNumber(token.getSID()));
        cid = m_symbols == nullptr ? StConstEntryID::invalid : m_symbols->getInitValCID(token.getSID());
        if (!cid.isValid()) return BF_NO_INIT_VALUE;
      }
      token.setCID(cid);
    }
  }
  return 0;
}

LONG CBfBootFktTyp::writeToTel(ULONG instanceAddress, const SymbolMap& cids, const CBfConstValTable& constants,
                               FsSecBootTels& tels) const {
  // The caller's CIDs go into copies: the shared sets keep what the section gave them.
  std::vector<CBfBootSet> sets = m_sets;
  // The tokens of all sets are filled before the first telegram is written, so a missing value
  // leaves tels untouched. An error from a later set ends the loop below without taking back what
  // earlier sets wrote.
  const LONG result = fillTokenCids(cids, sets);
  if (result != 0) return result;
  // fillTokenCids copes with a missing symbol table, but the sets take it by reference.
  if (m_symbols == nullptr) return BF_INTERNAL_ERROR;
  for (const CBfBootSet& set : sets) {
    if (const LONG written = set.writeToTel(instanceAddress, *m_symbols, constants, tels); written != 0) return written;
  }
  return 0;
}

void CBfBootFktTyp::dump(std::ostream& os) const {
  os << m_name.chars() << " SID(" << m_sid.value() << ") ValidRange(" << m_vr.value() << "), NameRange("
     << m_nr.value() << ")\n";
  os << "  " << m_subFkts.size() << " SubFkt: ";
  for (const auto& [sid, attrib] : m_subFkts) os << " {" << sid.value() << " " << attrib << "}";
  os << "\n  " << m_symbolCids.size() << " Symbole:";
  for (const auto& [sid, cid] : m_symbolCids) {
    os << " {SID(" << sid.value() << ") CID(" << cid.value() << ")";
    const auto attrib = m_varAttribs.find(sid);
    if (attrib != m_varAttribs.end()) os << " ATR(" << attrib->second << ")";
    os << "}";
  }
  os << "\n  " << m_sets.size() << " Tel's: ";
  for (const CBfBootSet& set : m_sets) {
    os << " {";
    set.dump(os);
    os << "}";
  }
  os << "\n";
}
