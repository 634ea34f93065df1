/*
 * Reads and writes the tables of an object file, each in its own section. A read or write opens
 * the section, transfers the table and closes the section through one shared helper, which also
 * settles the result code. An empty section is a valid, empty table for the readers. The section
 * getters at the end work differently: they pass a member and a factory to openCached and hand the
 * section to the caller without closing it.
 */
#include "base/fs/obj/fs_binadm.h"

#include "base/st/stsymtab/st_symbtable.h"

namespace {

// Closes the section and answers the first failure: the work's, else the close's.
LONG finish(FsSectMan& man, FsSecCl* sec, LONG work) {
  // Closing happens whatever the work's result, so a failed transfer does not leave the section
  // open. If the work gave FS_FAILED, that is returned even when the close fails as well.
  LONG closed = man.CloseSect(sec);
  return work != FS_OK ? work : closed;
}

}  // namespace

LONG FsBinAdm::readSymbTab(StSymbTable* table) {
  if (table == nullptr) return FS_FAILED;
  FsSecSymbTab* sec = nullptr;
  LONG rc = openTable(g_sect_symb, sec, 0);
  // Without a section there is nothing to close. A section that comes with an error code still has
  // to pass through finish, which is why sec is tested here and rc later.
  if (sec == nullptr) return rc;
  // An empty section gives FS_OK and leaves the caller's table as it was, unlike the list readers,
  // which clear their list first.
  if (rc == FS_OK && sec->getSize() > 0) {
    sec->seek(0, 0);
    *sec >> *table;
    // A version the reader does not know sets no section error but leaves an empty table.
    if (sec->getError() != FS_SEC_OK || table->hasError()) rc = FS_FAILED;
  }
  return finish(*this, sec, rc);
}

LONG FsBinAdm::writeSymbTab(StSymbTable* table) {
  if (table == nullptr) return FS_FAILED;
  FsSecSymbTab* sec = nullptr;
  LONG rc = openTable(g_sect_symb, sec, FS_OPEN_WRITE);
  if (sec == nullptr) return rc;
  // Pre-sizing spares the stream growing step by step while the table is written.
  if (rc == FS_OK) rc = sec->setSize(0);
  if (rc == FS_OK) rc = sec->setSize(table->getStoreSizeEstimate());
  if (rc == FS_OK) {
    sec->seek(0, 0);
    *sec << *table;
    // Cuts off what the estimate reserved beyond the written data: with 1000 bytes reserved and
    // 940 written, the section ends at 940. The cut is made only when writing succeeded.
    rc = sec->getError() != FS_SEC_OK ? FS_FAILED : sec->setSize(sec->position());
  }
  return finish(*this, sec, rc);
}

LONG FsBinAdm::readExtTable(FsExtSymbRefList* symbols, FsExtUnitRefList* units, FsExtQualRefList* qualified,
                            FsExtNamedStampList* namedStamps, FsExtStampList* stamps) {
  FsSecExtTable* sec = nullptr;
  LONG rc = openTable(g_sect_externrefs, sec, 0);
  if (sec == nullptr) return rc;
  if (rc == FS_OK && sec->getSize() > 0 && !sec->readTable(symbols, units, qualified, namedStamps, stamps)) {
    // Keeps a table of a foreign version distinguishable from a damaged one, so callers can react
    // to each.
    rc = sec->isForeignVersion() ? FS_UNKNOWN_VERSION : FS_FAILED;
  }
  return finish(*this, sec, rc);
}

LONG FsBinAdm::writeExtTable(const FsExtSymbRefList* symbols, const FsExtUnitRefList* units,
                             const FsExtQualRefList* qualified, const FsExtNamedStampList* namedStamps,
                             const FsExtStampList* stamps) {
  FsSecExtTable* sec = nullptr;
  LONG rc = openTable(g_sect_externrefs, sec, FS_OPEN_WRITE);
  if (sec == nullptr) return rc;
  bool ok = sec->writeTable(symbols, units, qualified, namedStamps, stamps);
  return finish(*this, sec, ok ? FS_OK : FS_FAILED);
}

LONG FsBinAdm::readUnitUseTable(std::list<FsUnitUseEntry>& entries, int mode) {
  // Cleared before opening, so that entries from an earlier call do not survive when the section
  // cannot be opened.
  entries.clear();
  FsSecUnUseTable* sec = nullptr;
  LONG rc = openTable(g_sect_unitused, sec, 0);
  if (sec == nullptr) return rc;
  if (rc == FS_OK && sec->getSize() > 0 && !sec->readTable(entries)) rc = FS_FAILED;
  rc = finish(*this, sec, rc);
  if (rc != FS_OK) return rc;
  // Filtering needs only the list, so it runs after the section is closed. Its code becomes the
  // result: FS_WRONG_KIND here means that the used entries are not numbered without a gap, not
  // that reading failed.
  return FsSecUnUseTable::filterUsed(entries, mode);
}

LONG FsBinAdm::writeUnitUseTable(const std::list<FsUnitUseEntry>& entries) {
  FsSecUnUseTable* sec = nullptr;
  LONG rc = openTable(g_sect_unitused, sec, FS_OPEN_WRITE);
  if (sec == nullptr) return rc;
  return finish(*this, sec, sec->writeTable(entries) ? FS_OK : FS_FAILED);
}

LONG FsBinAdm::readFuncExport(std::list<FsFuncExport>& entries) {
  entries.clear();
  FsSecUnFuncExportTable* sec = nullptr;
  LONG rc = openTable(g_sect_funcexport, sec, 0);
  if (sec == nullptr) return rc;
  if (rc == FS_OK && sec->getSize() > 0 && !sec->readTable(entries)) rc = FS_FAILED;
  return finish(*this, sec, rc);
}

LONG FsBinAdm::writeFuncExport(const std::list<FsFuncExport>& entries) {
  FsSecUnFuncExportTable* sec = nullptr;
  LONG rc = openTable(g_sect_funcexport, sec, FS_OPEN_WRITE);
  if (sec == nullptr) return rc;
  return finish(*this, sec, sec->writeTable(entries) ? FS_OK : FS_FAILED);
}

LONG FsBinAdm::readAlarmRefs(std::list<FsAlarmRef>& entries) {
  entries.clear();
  FsSecAlarmUsing* sec = nullptr;
  LONG rc = openTable(g_sect_alarmrefs, sec, 0);
  if (sec == nullptr) return rc;
  if (rc == FS_OK && sec->getSize() > 0 && !sec->readTable(entries)) rc = FS_FAILED;
  return finish(*this, sec, rc);
}

LONG FsBinAdm::writeAlarmRefs(const std::list<FsAlarmRef>& entries) {
  // An empty list returns before the section is opened, so none is created and the content of an
  // existing one stays unchanged.
  if (entries.empty()) return FS_OK;
  FsSecAlarmUsing* sec = nullptr;
  LONG rc = openTable(g_sect_alarmrefs, sec, FS_OPEN_WRITE);
  if (sec == nullptr) return rc;
  return finish(*this, sec, sec->writeTable(entries) ? FS_OK : FS_FAILED);
}

FsSecSymbTab* FsBinAdm::getSymbTabSect(DWORD flags) {
  return openCached(g_sect_symb, m_symb, flags, &FsSecSymbTab::create);
}

FsSecUnInterface* FsBinAdm::getUnitInterfSect(DWORD flags) {
  return openCached(g_sect_unitinterf, m_unitInterf, flags, &FsSecUnInterface::create);
}

FsSecUnDataEx* FsBinAdm::getDataExSect(DWORD flags) {
  return openCached(g_sect_bss_symbolic, m_dataEx, flags, &FsSecUnDataEx::create);
}

FsSecProgState* FsBinAdm::getProgStateSect(DWORD flags) {
  return openCached(g_sect_progstate, m_progState, flags, &FsSecProgState::create);
}

// The empty factory leaves the choice of section class to the open call, hence the plain FsSecCl
// result here and in the next getter.
FsSecCl* FsBinAdm::getFuncTreeSect(DWORD flags) { return openCached(g_sect_func_tree, m_funcTree, flags, {}); }

FsSecCl* FsBinAdm::getPropsSect(DWORD flags) { return openCached(g_sect_props, m_props, flags, {}); }
