/*
 * Answers repeated path and handle requests from two hash maps, as long as the tables behind an
 * answer are unchanged. Storing an answer takes a snapshot of table pointers and versions; finding
 * one first fetches the tables, then compares them with that snapshot and drops the entry on a
 * difference. A handle is kept inside its path's entry, so the path must be stored first. Each map
 * also has a pointer to its last found element, which must be reset before that element is erased.
 */
#include "base/st/symacc/engine/sy_resolve_cache.h"

#include <functional>

#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_st_symbtable.h"

namespace {

// Mixes two 32-bit words into the seed (multiplied by the golden ratio): a key is hashed on
// every request by name or handle, so the steps are few.
DWORDLONG mixed(DWORDLONG seed, DWORD low, DWORD high) {
  constexpr DWORDLONG kSpread = 0x9E3779B97F4A7C15ULL;
  // The cast comes before the shift because shifting a 32-bit word by 32 is undefined. Low 1 and
  // high 2 combine to 0x0000000200000001; the product wraps modulo 2^64.
  return (seed ^ (low | static_cast<DWORDLONG>(high) << 32)) * kSpread;
}

// Multiplication carries only upwards, so the low bits miss what the high input bits hold; folding
// brings the upper half down. 0x0000000100000002 becomes 0x0000000100000003.
size_t folded(DWORDLONG seed) { return static_cast<size_t>(seed ^ (seed >> 32)); }

}  // namespace

size_t SyResolveCache::PathHash::operator()(const PathKey& key) const {
  DWORDLONG seed = std::hash<std::string_view>{}(key.name);
  seed = mixed(seed, key.flags, key.vr.value());
  seed = mixed(seed, key.nr.value(), static_cast<DWORD>(key.lookupMode));
  seed = mixed(seed, static_cast<DWORD>(key.stabNo), key.firstElement ? 1 : 0);
  return folded(seed);
}

size_t SyResolveCache::WordsHash::operator()(const SySymbHdl::Words& words) const {
  DWORDLONG seed = 0;
  for (size_t i = 0; i + 1 < words.size(); i += 2) seed = mixed(seed, words[i], words[i + 1]);
  return folded(seed);
}

SyResolveCache::Snapshot SyResolveCache::snapshot(const SyStabCont& tables, LONG first, LONG end) {
  Snapshot seen;
  seen.generation = tables.getGeneration();
  // Taken before the slots are read, so a version drawn during the loop makes the next comparison
  // look at the slots.
  seen.versionsDrawn = SyTableVersion::latest();
  seen.first = first;
  for (LONG index = first; index < end; ++index) {
    const SyStSymbTable* table = tables.peekStab(index);
    seen.seen.push_back({table, table != nullptr ? table->getVersion() : 0});
  }
  return seen;
}

bool SyResolveCache::stillValid(Snapshot& seen, SyStabCont& tables, LONG upTo) {
  for (LONG index = seen.first; index <= upTo; ++index) {
    // Fetching may change a table, so it has to precede the comparison. Slots after upTo are
    // compared but not fetched.
    if (tables.getStab(index) == nullptr) return false;
  }
  return matches(seen, tables);
}

bool SyResolveCache::matches(Snapshot& seen, const SyStabCont& tables) {
  if (tables.getGeneration() != seen.generation) return false;
  // Read before the slots: a version drawn while they are compared is seen by the next call.
  const DWORDLONG drawn = SyTableVersion::latest();
  // No version drawn since the last successful comparison means no slot needs checking. After a
  // full match the newer number is stored, which makes this shortcut work again.
  if (drawn == seen.versionsDrawn) return true;
  LONG index = seen.first;
  for (const SeenTable& was : seen.seen) {
    const SyStSymbTable* table = tables.peekStab(index++);
    if (table != was.table || (table != nullptr && table->getVersion() != was.version)) return false;
  }
  seen.versionsDrawn = drawn;
  return true;
}

SyResolveCache::Paths::value_type* SyResolveCache::lookUp(const PathKey& key) {
  if (m_lastPath != nullptr && m_lastPath->first.key() == key) return m_lastPath;
  const auto found = m_paths.find(key);
  if (found == m_paths.end()) return nullptr;
  return m_lastPath = &*found;
}

SyResolveCache::Addresses::value_type* SyResolveCache::lookUp(const SySymbHdl::Words& words) {
  if (m_lastAddress != nullptr && m_lastAddress->first == words) return m_lastAddress;
  const auto found = m_addresses.find(words);
  if (found == m_addresses.end()) return nullptr;
  return m_lastAddress = &*found;
}

void SyResolveCache::erase(Paths::value_type* entry) {
  if (entry == m_lastPath) m_lastPath = nullptr;
  // The map erases by iterator and only a pointer is at hand, so the element is found again
  // through its own key.
  m_paths.erase(m_paths.find(entry->first));
}

void SyResolveCache::erase(Addresses::value_type* entry) {
  if (entry == m_lastAddress) m_lastAddress = nullptr;
  m_addresses.erase(m_addresses.find(entry->first));
}

SyResolveCache::PathEntry* SyResolveCache::validPath(const PathKey& key, SyStabCont& tables) {
  Paths::value_type* found = lookUp(key);
  if (found == nullptr) return nullptr;
  if (!stillValid(found->second.tables, tables, found->second.stabIndex)) {
    erase(found);
    return nullptr;
  }
  return &found->second;
}

bool SyResolveCache::findPath(const PathKey& key, SyStabCont& tables, OperandEntryAuto& result) {
  const PathEntry* entry = validPath(key, tables);
  if (entry == nullptr) return false;
  // The caller gets a clone, so resolving it below leaves the kept operand as parsed.
  result.reset(entry->operand->clone(), entry->stabIndex);
  if (SyStSymbTable* table = tables.getStab(entry->stabIndex)) table->resolveOperandEntry(result);
  return true;
}

bool SyResolveCache::findHandle(const PathKey& key, SyStabCont& tables, SySymbHdl::Words& words) {
  const PathEntry* entry = validPath(key, tables);
  if (entry == nullptr || !entry->hasHandle) return false;
  words = entry->handle;
  return true;
}

void SyResolveCache::keepHandle(const PathKey& key, const SySymbHdl::Words& words, const SyStabCont& tables) {
  Paths::value_type* found = lookUp(key);
  // Without this check, a handle made after a table change would be attached to a resolution from
  // before it.
  if (found == nullptr || !matches(found->second.tables, tables)) return;
  found->second.handle = words;
  found->second.hasHandle = true;
}

void SyResolveCache::keepPath(const PathKey& key, StASMOperandPtr operand, LONG stabIndex, LONG firstStab,
                              const SyStabCont& tables) {
  if (operand == nullptr || stabIndex < firstStab) return;
  // A slot the resolution found empty was traced; only a full resolution traces it again.
  for (LONG index = firstStab; index <= stabIndex; ++index) {
    if (tables.peekStab(index) == nullptr) return;
  }
  if (m_paths.size() >= kMaxEntries) {
    m_lastPath = nullptr;
    m_paths.clear();
  }
  // The snapshot runs to the last slot, beyond the one that matched. With firstStab 0, stabIndex 2
  // and 5 slots, a hit fetches slots 0 to 2, while all 5 count in the comparison.
  PathEntry entry{snapshot(tables, firstStab, tables.getStabCount()), std::move(operand), stabIndex};
  KeptPath kept{std::string(key.name), key};
  // The copied key still views the caller's characters, which may not outlive the call; key() puts
  // the view back from the owned string.
  kept.rest.name = {};
  // Replacing an entry also discards its handle, since the new one starts with hasHandle false.
  m_paths.insert_or_assign(std::move(kept), std::move(entry));
}

bool SyResolveCache::findAddress(const SySymbHdl::Words& words, SyStabCont& tables, LONG& stabIndex,
                                 DWORD& address) {
  Addresses::value_type* found = lookUp(words);
  if (found == nullptr) return false;
  AddressEntry& entry = found->second;
  if (!stillValid(entry.tables, tables, entry.stabIndex)) {
    erase(found);
    return false;
  }
  stabIndex = entry.stabIndex;
  address = entry.address;
  return true;
}

void SyResolveCache::keepAddress(const SySymbHdl::Words& words, LONG stabIndex, DWORD address,
                                 const SyStabCont& tables) {
  if (stabIndex < 0 || tables.peekStab(stabIndex) == nullptr) return;
  if (m_addresses.size() >= kMaxEntries) {
    m_lastAddress = nullptr;
    m_addresses.clear();
  }
  // A decoded handle depends on a single table, so the snapshot covers just that slot.
  m_addresses.insert_or_assign(words, AddressEntry{snapshot(tables, stabIndex, stabIndex + 1), stabIndex, address});
}

void SyResolveCache::clear() {
  m_lastPath = nullptr;
  m_lastAddress = nullptr;
  m_paths.clear();
  m_addresses.clear();
}
