// CSymbolCheckerStabLoader: loads the symbol tables of other technology-object types into the
// checker's table container (SyStabCont), so that the scoped-name parser finds a type's
// symbols by table index. Per type one record (TODscInfo) holds the type's description file
// object and its two tables: the symbol table (section "symb") and the boot-function table
// (section "bfsymb"). A table is read from the description file once; after unloadStab it
// returns without a second read, to its old index unless another table has taken that slot
// meanwhile (then to a free one: a table never replaces another). The file is open only while a table is
// read, also when the section is missing (the table then stays empty).
//
// loadStab answers 0, or 0xFFFF on every failure, changing no slot of the container; the
// caller traces. Index 0, the checker's standard table, is never touched.
//
// Threads: the host's thread, inside the checker's calls.
#pragma once

#include <map>
#include <memory>

#include "base/fs/fs_todsc.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "bo/bf/bf_symb_table.h"
#include "platform/guid.h"
#include "platform/types.h"

// One technology-object type's description file and the tables read from it.
class TODscInfo {
 public:
  TODscInfo() = default;
  virtual ~TODscInfo();
  TODscInfo(const TODscInfo&) = delete;
  TODscInfo& operator=(const TODscInfo&) = delete;

  std::unique_ptr<FsTODscFile> m_pDscFile;
  std::unique_ptr<SyStSymbTable> m_pSymbStab;
  std::unique_ptr<CBfSymbTable> m_pBfStab;
};

class CSymbolCheckerStabLoader : public virtual SyStabCont {
 public:
  static constexpr DWORD kLoadFailed = 0xFFFF;

  CSymbolCheckerStabLoader() = default;
  ~CSymbolCheckerStabLoader() override;

  // Loads the table of `kind` ("symb", ignoring case: the symbol table; anything else the
  // boot-function table) of the type from the description file at `path` into a free slot
  // (or the slot it had): 0 with *pIndex, or 0xFFFF.
  DWORD loadStab(const GUID& typeID, LONG* pIndex, const char* path, const char* kind);
  // Takes the type's table of `kind` out of its slot; it stays in its record. Always 0.
  DWORD unloadStab(const GUID& typeID, const char* kind);
  // The container's table at the index; null (traced) when there is none.
  SyStSymbTable* getLoadedStab(LONG index);

  // The number of records, for tests.
  std::size_t recordCount() const { return m_dscInfoMap.size(); }

 private:
  // The smallest valid index from 0 that holds no table; kMaxIndex + 1 when all are taken.
  LONG freeIndex() const;
  // Reads the section into the new table; false when the table reports an error.
  static bool readTable(FsTODscFile& file, bool symb, SyStSymbTable& table);

  std::map<GUID, std::unique_ptr<TODscInfo>> m_dscInfoMap;
};
