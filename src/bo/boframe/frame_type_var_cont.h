// CBOFrameTypeVarCont: the type side of the frame's variable containers. It owns the
// configuration tables of a technology-object type (configurations, configuration groups and
// their entries, each with the string-resource id of its text), keeps them in their section,
// matches variable attributes against attribute queries (checkAttr), and declares the
// type-side interface that the type variable container and the type data container implement.
// Instance containers reach the type only through this interface.
//
// Codes are the bare frame codes: 0 success, 21 stream write error, 27 stream read error, 138
// attributes do not match. Traces use "Type(%s): " with the name from getTypeName.
//
// Thread rules: filled while the type description is read, then only read; one thread at a
// time while it changes.
#pragma once

#include <list>
#include <map>
#include <memory>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_stdconst.h"
#include "base/st/symacc/table/sy_sym_acc_interface.h"
#include "base/str/string.h"
#include "platform/types.h"

class CBOFrameConstValTable;
struct VarExt;

// Frame result codes of the variable containers.
enum BOVarContCode : LONG {
  BO_VC_OK = 0,
  BO_VC_INVALID_CFG = 5,
  BO_VC_NOT_SUPPORTED = 9,
  BO_VC_MISSING = 10,  // type container or symbol table missing or unusable
  BO_VC_WRITE_ERROR = 21,
  BO_VC_READ_ERROR = 27,
  BO_VC_NO_MATCH = 138,
  BO_VC_INTERNAL = 0xFFFF,
};

// A string-resource id; kNoText for none.
inline constexpr LONG kNoText = -1;

// Configuration id -> text id.
class CCfgEntryTable : public std::map<ULONG, LONG> {};

// A configuration group: its entries (entry id -> text id) and its own text id.
struct CfgGroupEntry {
  std::map<ULONG, LONG> entries;
  LONG text = kNoText;
};

// Group id -> group.
class CCfgGroupTable : public std::map<ULONG, CfgGroupEntry> {};

// The attribute query of checkAttr: must-be-set masks P1..P4, must-be-clear masks N1..N3.
struct AttrQuery {
  DWORD p1 = 0, n1 = 0, p2 = 0, n2 = 0, p3 = 0, n3 = 0;
  USHORT p4 = 0;
};

// Control bits of checkAttr.
enum AttrControl : DWORD {
  ATTR_ALL_OF = 0x1,
  ATTR_OR_WITHIN = 0x4,
  ATTR_OR_ACROSS = 0x8,
  ATTR_ORDERED = 0x10000000,
  ATTR_TRUE_BY_OR = 0x20000000,
  ATTR_FALSE_BY_OR = 0x40000000,
};

class CBOFrameTypeVarCont : public CCfgEntryTable, public CCfgGroupTable {
 public:
  static constexpr ULONG kNoConfiguration = 0xFFFFFFFF;

  // constTable: the owner's holder of the system-variable constant table (may hold null).
  explicit CBOFrameTypeVarCont(std::unique_ptr<CBOFrameConstValTable>& constTable);
  virtual ~CBOFrameTypeVarCont();
  CBOFrameTypeVarCont(const CBOFrameTypeVarCont&) = delete;
  CBOFrameTypeVarCont& operator=(const CBOFrameTypeVarCont&) = delete;

  // Configurations.
  virtual ULONG getDefaultConfiguration() const { return m_defaultCfg; }
  virtual bool isValidConfiguration(ULONG cfg) const = 0;
  virtual std::list<ULONG> getConfigurationEntrys() const;
  virtual LONG getConfigurationDsc(ULONG cfg, String& text) const = 0;
  virtual std::list<ULONG> getConfigurationGroups() const;
  virtual LONG getConfigurationGroupDsc(ULONG group, String& text) const = 0;
  // Empty for a group that does not exist (warning "group 0x%08X not found").
  virtual std::list<ULONG> getConfigurationGroupEntrys(ULONG group) const;
  virtual LONG getConfigurationGroupEntryDsc(ULONG group, ULONG entry, String& text) const = 0;

  // The section of the configuration tables: default configuration, configurations, groups.
  virtual LONG saveCfgTables(FsSecCl& s) const;
  virtual LONG loadCfgTables(FsSecCl& s);
  virtual void cleanCfgTables();
  virtual bool isCfgTablesLoaded() const;

  // Units.
  virtual LONG getDefaultUnit(LONG physGr) const = 0;
  virtual LONG getCompatibleIdx(LONG idx) const = 0;
  virtual LONG getPossibleUnits(LONG physGr, std::list<LONG>& units) const = 0;
  virtual LONG getPhysDims(std::list<LONG>& dims) const = 0;
  virtual bool matchUnit(LONG physGr, LONG unit) const = 0;

  // Values (not owned; null when there is none).
  virtual StStdConstantVal* getMinVal(LONG adr, ULONG cfg) const = 0;
  virtual StStdConstantVal* getStdVal(LONG adr, ULONG cfg) const = 0;
  virtual StStdConstantVal* getMaxVal(LONG adr, ULONG cfg) const = 0;
  virtual bool hasDynArrays() const = 0;

  // Texts.
  virtual bool getText(const String& typeName, ULONG cfg, String& text) const = 0;
  virtual bool getText(LONG adr, ULONG cfg, String& text) const = 0;
  // The persistence of the texts and of the enumerations, supplied by the type data
  // container; without one nothing is supported (9) and nothing is loaded.
  virtual LONG saveText(FsSecCl& /*s*/) { return BO_VC_NOT_SUPPORTED; }
  virtual LONG loadText(FsSecCl& /*s*/) { return BO_VC_NOT_SUPPORTED; }
  virtual void cleanText() {}
  virtual bool isTextLoaded() const { return false; }
  virtual LONG saveEnums(FsSecCl& /*s*/) { return BO_VC_NOT_SUPPORTED; }
  virtual LONG loadEnums(FsSecCl& /*s*/) { return BO_VC_NOT_SUPPORTED; }
  virtual void cleanEnums() {}
  virtual bool isEnumsLoaded() const { return false; }

  // Attributes.
  virtual VarExt* getVarExt(LONG adr, ULONG cfg) const = 0;
  virtual LONG findAddrByAttr(const AttrQuery& query, std::list<LONG>& addresses, ULONG cfg, DWORD control) const = 0;
  virtual bool checkForAttr(LONG first, LONG last, ULONG cfg, const AttrQuery& query, DWORD control) const = 0;

  // Bit fields and resource texts.
  virtual bool isBitField(LONG adr, ULONG cfg) const = 0;
  // Appends the named bits of the variable in the configuration, each bit number once.
  virtual LONG getBitEntries(LONG adr, ULONG cfg, std::list<BitEntryText>& entries) const = 0;
  virtual String loadResString(LONG id) const = 0;
  // New copies of the default value set to 0 / all ones; they belong to the caller.
  virtual std::unique_ptr<StStdConstantVal> getZeroVal(LONG adr, ULONG cfg) const = 0;
  virtual std::unique_ptr<StStdConstantVal> getAllOnesVal(LONG adr, ULONG cfg) const = 0;

  // Hooks that the type answers with 0 unless it has something to say.
  virtual LONG getVarHookByAdr(LONG /*adr*/, ULONG /*cfg*/) const { return 0; }
  virtual LONG getVarHookByAdr2(LONG /*adr*/, ULONG /*cfg*/) const { return 0; }
  virtual LONG getVarHookById(LONG /*id*/) const { return 0; }
  virtual String getEmptyText() const { return String(); }

  // The name used in "Type(%s): " messages.
  virtual void getTypeName(String& name) const = 0;
  virtual void freeTypeData() {}

  bool setDefaultConfiguration(ULONG cfg);
  bool addCfgEntry(ULONG cfg, LONG text);
  // Inserts a group without text.
  bool addCfgGroup(ULONG group);
  // insert: a new group with the text; else the text of an existing group without one.
  bool addCfgGroup(ULONG group, LONG text, bool insert);
  // Inserts an entry without text.
  bool addCfgGroupEntry(ULONG group, ULONG entry);
  // insert: a new entry with the text; else the text of an existing entry without one.
  bool addCfgGroupEntry(ULONG group, ULONG entry, LONG text, bool insert);

  // 0 when the attributes a1..a4 match the query under control, else BO_VC_NO_MATCH.
  static LONG checkAttr(DWORD a1, DWORD a2, DWORD a3, USHORT a4, const AttrQuery& query, DWORD control);

  const CCfgEntryTable& getCfgEntryTable() const { return *this; }
  const CCfgGroupTable& getCfgGroupTable() const { return *this; }
  CBOFrameConstValTable* constTable() const { return m_constTable.get(); }

 protected:
  CCfgEntryTable& cfgEntries() { return *this; }
  CCfgGroupTable& cfgGroups() { return *this; }
  const CCfgEntryTable& cfgEntries() const { return *this; }
  const CCfgGroupTable& cfgGroups() const { return *this; }
  // "Type(<name>): " + the message, at the given level.
  void traceType(int level, int line, const char* function, const char* format, ...) const;

 private:
  bool addGroupEntry(ULONG group, ULONG entry, LONG text, bool insert, int missingLevel);

  ULONG m_defaultCfg = kNoConfiguration;
  std::unique_ptr<CBOFrameConstValTable>& m_constTable;
};

// The configuration tables in their section form.
FsSecCl& operator<<(FsSecCl& s, const CCfgGroupTable& groups);
FsSecCl& operator>>(FsSecCl& s, CCfgGroupTable& groups);
