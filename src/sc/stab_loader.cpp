#include "sc/stab_loader.h"

#include "base/fs/fs_names.h"
#include "co/trace/diagnostics.h"
#include "co/trace/trace.h"
#include "platform/crt.h"

namespace {

constexpr DWORD kReadOnly = 0;

bool isSymbKind(const char* kind) { return kind != nullptr && _stricmp(kind, g_sect_symb) == 0; }

}  // namespace

TODscInfo::~TODscInfo() {
  TraceCtx ctx("scstabload", "TODscInfo::~TODscInfo");
  guardCall(ctx, [&] {
    if (m_pDscFile) m_pDscFile->CloseAll();
    m_pDscFile.reset();
    m_pSymbStab.reset();
    m_pBfStab.reset();
  });
}

CSymbolCheckerStabLoader::~CSymbolCheckerStabLoader() {
  // The container still refers to the records' tables: empty their slots first.
  for (auto& [id, info] : m_dscInfoMap) {
    for (SyStSymbTable* table : {info->m_pSymbStab.get(), static_cast<SyStSymbTable*>(info->m_pBfStab.get())}) {
      if (table != nullptr && peekStab(table->getStabNo()) == table) removeStab(table->getStabNo());
    }
  }
  m_dscInfoMap.clear();
}

LONG CSymbolCheckerStabLoader::freeIndex() const {
  LONG index = 0;
  while (isValidIndex(index) && peekStab(index) != nullptr) ++index;
  return isValidIndex(index) ? index : kMaxIndex + 1;
}

bool CSymbolCheckerStabLoader::readTable(FsTODscFile& file, bool symb, SyStSymbTable& table) {
  const char* section = symb ? g_sect_symb : g_sect_bfsymb;
  FsSecCl* s = file.getSect(section, kReadOnly);
  if (s != nullptr) {
    *s >> table;
    static_cast<void>(file.closeSect(section));  // read only: closing loses nothing
  }
  // The file is open only while a table is read, whether or not the section was there.
  file.CloseFile();
  if (s == nullptr) return true;
  if (symb) {
    table.setModified();
    table.initAddressContext(0xFFFFFFFF);
  }
  return table.getStatus() == 0;
}

DWORD CSymbolCheckerStabLoader::loadStab(const GUID& typeID, LONG* pIndex, const char* path, const char* kind) {
  const bool symb = isSymbKind(kind);
  auto tableOf = [symb](TODscInfo& info) -> SyStSymbTable* {
    return symb ? info.m_pSymbStab.get() : static_cast<SyStSymbTable*>(info.m_pBfStab.get());
  };
  auto found = m_dscInfoMap.find(typeID);
  SyStSymbTable* table = found != m_dscInfoMap.end() ? tableOf(*found->second) : nullptr;
  if (table == nullptr) {
    // A record made here enters the map only when its table was read; on failure it goes.
    std::unique_ptr<TODscInfo> newInfo;
    TODscInfo* info = found != m_dscInfoMap.end() ? found->second.get() : (newInfo = std::make_unique<TODscInfo>()).get();
    std::unique_ptr<FsTODscFile> newFile;
    FsTODscFile* file = info->m_pDscFile ? info->m_pDscFile.get() : (newFile = std::make_unique<FsTODscFile>()).get();
    if (path == nullptr || file->openExistFile(path, 0) != 0) return kLoadFailed;
    const LONG index = freeIndex();
    std::unique_ptr<SyStSymbTable> newSymb;
    std::unique_ptr<CBfSymbTable> newBf;
    if (symb)
      table = (newSymb = std::make_unique<SyStSymbTable>()).get();
    else
      table = (newBf = std::make_unique<CBfSymbTable>()).get();
    if (!readTable(*file, symb, *table)) return kLoadFailed;
    if (!symb) newBf->buildNameIndex();
    table->setStabNo(index);
    if (newFile) info->m_pDscFile = std::move(newFile);
    if (symb)
      info->m_pSymbStab = std::move(newSymb);
    else
      info->m_pBfStab = std::move(newBf);
    if (newInfo) m_dscInfoMap.emplace(typeID, std::move(newInfo));
    found = m_dscInfoMap.find(typeID);
  } else if (const SyStSymbTable* holder = peekStab(table->getStabNo()); holder != nullptr && holder != table) {
    // Another table took the slot while this one was out: that one keeps it, so whoever holds
    // its index still finds it, and this one takes a free slot.
    const LONG index = freeIndex();
    if (!isValidIndex(index)) return kLoadFailed;
    table->setStabNo(index);
  }
  const LONG index = table->getStabNo();
  if (!insertStab(index, table, true, false, nullptr)) {
    // A record that holds nothing in the container goes with its tables.
    if (found != m_dscInfoMap.end() && peekStab(index) != table) {
      TODscInfo& info = *found->second;
      SyStSymbTable* other = symb ? static_cast<SyStSymbTable*>(info.m_pBfStab.get()) : info.m_pSymbStab.get();
      if (other == nullptr || peekStab(other->getStabNo()) != other) m_dscInfoMap.erase(found);
      else if (symb) info.m_pSymbStab.reset();
      else info.m_pBfStab.reset();
    }
    return kLoadFailed;
  }
  *pIndex = index;
  return 0;
}

DWORD CSymbolCheckerStabLoader::unloadStab(const GUID& typeID, const char* kind) {
  auto found = m_dscInfoMap.find(typeID);
  if (found == m_dscInfoMap.end()) return 0;
  TODscInfo& info = *found->second;
  SyStSymbTable* table =
      isSymbKind(kind) ? info.m_pSymbStab.get() : static_cast<SyStSymbTable*>(info.m_pBfStab.get());
  if (table != nullptr && peekStab(table->getStabNo()) == table) removeStab(table->getStabNo());
  return 0;
}

SyStSymbTable* CSymbolCheckerStabLoader::getLoadedStab(LONG index) { return getNativeStab(index, false); }
