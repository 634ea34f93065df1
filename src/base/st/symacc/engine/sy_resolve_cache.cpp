#include "base/st/symacc/engine/sy_resolve_cache.h"

#include <functional>

#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_st_symbtable.h"

namespace {

// Boost's combination step: spreads each part over the whole word.
size_t combined(size_t seed, size_t part) { return seed ^ (part + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2)); }

}  // namespace

size_t SyResolveCache::PathHash::operator()(const PathKey& key) const {
  size_t seed = std::hash<std::string>{}(key.name);
  seed = combined(seed, key.flags);
  seed = combined(seed, key.vr.value());
  seed = combined(seed, key.nr.value());
  seed = combined(seed, static_cast<size_t>(key.lookupMode));
  seed = combined(seed, static_cast<size_t>(key.stabNo));
  return combined(seed, key.firstElement ? 1 : 0);
}

size_t SyResolveCache::WordsHash::operator()(const SySymbHdl::Words& words) const {
  size_t seed = 0;
  for (DWORD word : words) seed = combined(seed, word);
  return seed;
}

SyResolveCache::Snapshot SyResolveCache::snapshot(const SyStabCont& tables, LONG first, LONG end) {
  Snapshot seen;
  seen.generation = tables.getGeneration();
  seen.first = first;
  for (LONG index = first; index < end; ++index) {
    const SyStSymbTable* table = tables.peekStab(index);
    seen.seen.push_back({table, table != nullptr ? table->getVersion() : 0});
  }
  return seen;
}

bool SyResolveCache::stillValid(const Snapshot& seen, SyStabCont& tables, LONG upTo) {
  for (LONG index = seen.first; index <= upTo; ++index) {
    if (tables.getStab(index) == nullptr) return false;
  }
  return matches(seen, tables);
}

bool SyResolveCache::matches(const Snapshot& seen, const SyStabCont& tables) {
  if (tables.getGeneration() != seen.generation) return false;
  LONG index = seen.first;
  for (const SeenTable& was : seen.seen) {
    const SyStSymbTable* table = tables.peekStab(index++);
    if (table != was.table || (table != nullptr && table->getVersion() != was.version)) return false;
  }
  return true;
}

SyResolveCache::PathEntry* SyResolveCache::validPath(const PathKey& key, SyStabCont& tables) {
  const auto found = m_paths.find(key);
  if (found == m_paths.end()) return nullptr;
  if (!stillValid(found->second.tables, tables, found->second.stabIndex)) {
    m_paths.erase(found);
    return nullptr;
  }
  return &found->second;
}

bool SyResolveCache::findPath(const PathKey& key, SyStabCont& tables, OperandEntryAuto& result) {
  const PathEntry* entry = validPath(key, tables);
  if (entry == nullptr) return false;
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
  const auto found = m_paths.find(key);
  if (found == m_paths.end() || !matches(found->second.tables, tables)) return;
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
  if (m_paths.size() >= kMaxEntries) m_paths.clear();
  PathEntry entry{snapshot(tables, firstStab, tables.getStabCount()), std::move(operand), stabIndex};
  m_paths.insert_or_assign(key, std::move(entry));
}

bool SyResolveCache::findAddress(const SySymbHdl::Words& words, SyStabCont& tables, LONG& stabIndex,
                                 DWORD& address) {
  const auto found = m_addresses.find(words);
  if (found == m_addresses.end()) return false;
  const AddressEntry& entry = found->second;
  if (!stillValid(entry.tables, tables, entry.stabIndex)) {
    m_addresses.erase(found);
    return false;
  }
  stabIndex = entry.stabIndex;
  address = entry.address;
  return true;
}

void SyResolveCache::keepAddress(const SySymbHdl::Words& words, LONG stabIndex, DWORD address,
                                 const SyStabCont& tables) {
  if (stabIndex < 0 || tables.peekStab(stabIndex) == nullptr) return;
  if (m_addresses.size() >= kMaxEntries) m_addresses.clear();
  m_addresses.insert_or_assign(words, AddressEntry{snapshot(tables, stabIndex, stabIndex + 1), stabIndex, address});
}

void SyResolveCache::clear() {
  m_paths.clear();
  m_addresses.clear();
}
