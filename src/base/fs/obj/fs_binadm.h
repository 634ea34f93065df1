// FsBinAdm: typed access to the sections of an object file on any section manager. The
// table operations open their section with its factory, do the work, close it and return an
// FsRetCode; the get/close pairs keep a section open and cache it until closed.
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include <list>

#include "base/fs/fs_alarmusing.h"
#include "base/fs/fs_exttable.h"
#include "base/fs/fs_funcexport.h"
#include "base/fs/fs_ifsects.h"
#include "base/fs/fs_seman.h"
#include "base/fs/fs_symbsect.h"
#include "base/fs/fs_unuse.h"
#include "base/fs/obj/fs_progstate.h"
#include "platform/types.h"

class StSymbTable;

class FsBinAdm : public virtual FsSectMan {
 public:
  FsBinAdm() = default;
  ~FsBinAdm() override = default;

  bool isSymbSectEmpty() { return isSectEmpty(g_sect_symb); }
  // Reads "symb" into the table from its start: 0 (also for an empty section, which leaves
  // the table alone); 1 for a null table, a section error or a table the reader refused.
  [[nodiscard]] LONG readSymbTab(StSymbTable* table);
  // Replaces "symb" by the table; the section is pre-sized to the table's estimate and cut
  // back to what was written.
  [[nodiscard]] LONG writeSymbTab(StSymbTable* table);

  // Reading an empty section is 0 with empty lists.
  [[nodiscard]] LONG readExtTable(FsExtSymbRefList* symbols, FsExtUnitRefList* units, FsExtQualRefList* qualified,
                    FsExtNamedStampList* namedStamps, FsExtStampList* stamps);
  [[nodiscard]] LONG writeExtTable(const FsExtSymbRefList* symbols, const FsExtUnitRefList* units,
                     const FsExtQualRefList* qualified, const FsExtNamedStampList* namedStamps,
                     const FsExtStampList* stamps);
  // After reading, FsSecUnUseTable::filterUsed with the mode (11 for a broken sequence).
  [[nodiscard]] LONG readUnitUseTable(std::list<FsUnitUseEntry>& entries, int mode);
  LONG writeUnitUseTable(const std::list<FsUnitUseEntry>& entries);
  [[nodiscard]] LONG readFuncExport(std::list<FsFuncExport>& entries);
  LONG writeFuncExport(const std::list<FsFuncExport>& entries);
  [[nodiscard]] LONG readAlarmRefs(std::list<FsAlarmRef>& entries);
  // An empty list leaves the section alone.
  [[nodiscard]] LONG writeAlarmRefs(const std::list<FsAlarmRef>& entries);

  // Cached sections (null when they cannot be opened).
  FsSecSymbTab* getSymbTabSect(DWORD flags);
  [[nodiscard]] LONG closeSymbTabSect() { return closeCached(g_sect_symb, m_symb); }
  FsSecUnInterface* getUnitInterfSect(DWORD flags);
  [[nodiscard]] LONG closeUnitInterfSect() { return closeCached(g_sect_unitinterf, m_unitInterf); }
  FsSecUnDataEx* getDataExSect(DWORD flags);
  [[nodiscard]] LONG closeDataExSect() { return closeCached(g_sect_bss_symbolic, m_dataEx); }
  FsSecProgState* getProgStateSect(DWORD flags);
  [[nodiscard]] LONG closeProgStateSect() { return closeCached(g_sect_progstate, m_progState); }
  FsSecCl* getFuncTreeSect(DWORD flags);
  [[nodiscard]] LONG closeFuncTreeSect() { return closeCached(g_sect_func_tree, m_funcTree); }
  // A copy of "func_tree" (one reference for the caller), or null.
  IStream* getCopyOfFuncTree() { return getCopyOfSect(g_sect_func_tree); }
  FsSecCl* getPropsSect(DWORD flags);
  [[nodiscard]] LONG closePropsSect() { return closeCached(g_sect_props, m_props); }

 protected:
  // Drops the cached pointers (before CloseAll or closing the file destroys the sections).
  virtual void forgetCached() {
    m_symb = nullptr;
    m_unitInterf = nullptr;
    m_dataEx = nullptr;
    m_progState = nullptr;
    m_funcTree = nullptr;
    m_props = nullptr;
  }
  // Opens the section with the factory into the cache slot unless it is cached.
  template <class Sec>
  Sec* openCached(const char* name, Sec*& slot, DWORD flags, const FsSecFactory& factory);
  template <class Sec>
  [[nodiscard]] LONG closeCached(const char* name, Sec*& slot);
  // Opens the section with the factory for a table operation: the open result (0 also for an
  // empty section; the caller checks getSize); 13 and no section when it is open elsewhere as
  // another class.
  template <class Sec>
  [[nodiscard]] LONG openTable(const char* name, Sec*& sec, DWORD flags);

 private:
  FsSecSymbTab* m_symb = nullptr;
  FsSecUnInterface* m_unitInterf = nullptr;
  FsSecUnDataEx* m_dataEx = nullptr;
  FsSecProgState* m_progState = nullptr;
  FsSecCl* m_funcTree = nullptr;
  FsSecCl* m_props = nullptr;
};

template <class Sec>
Sec* FsBinAdm::openCached(const char* name, Sec*& slot, DWORD flags, const FsSecFactory& factory) {
  if (slot != nullptr) return slot;
  FsSecCl* s = nullptr;
  LONG rc = OpenSect(name, s, flags, factory);
  if (s == nullptr) return nullptr;
  // A section opened elsewhere without this factory is not of the class asked for.
  auto* typed = dynamic_cast<Sec*>(s);
  if (rc != FS_OK || typed == nullptr) {
    if (typed != nullptr) CloseSect(s);
    return nullptr;
  }
  slot = typed;
  return slot;
}

template <class Sec>
LONG FsBinAdm::closeCached(const char* name, Sec*& slot) {
  if (slot == nullptr) return FS_OK;
  slot = nullptr;
  return CloseSect(name);
}

template <class Sec>
LONG FsBinAdm::openTable(const char* name, Sec*& sec, DWORD flags) {
  FsSecCl* s = nullptr;
  LONG rc = OpenSect(name, s, flags, &Sec::create);
  // A section opened elsewhere without this factory is not of the class asked for.
  sec = dynamic_cast<Sec*>(s);
  return s != nullptr && sec == nullptr ? FS_REFUSED : rc;
}
