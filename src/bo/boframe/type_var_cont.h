// CBOTypeVarCont: the variable descriptions of one technology-object type. Per variable and
// configuration mask it keeps the default, minimum and maximum value with their unit (values
// are constant ids of the type's system-variable constant table), the attributes, the bit
// fields and which variables size which dynamic arrays; per physical dimension the default
// unit and the units offered; and the unit references of the runtime (resolve table). It
// implements the type side of CBOFrameTypeVarCont; the type data container derives from it
// and fills the tables by loading their sections (formats in var_value_tables.h).
//
// Lookups of a (address, configuration) take the applicable entry (findApplicableEntry).
// Unit numbers are rows of the built-in unit table (unit_table.h); a physical group is the
// row of a dimension heading.
//
// Codes are the bare frame codes: 0, 13 not found, 21 write, 27 read, 37 physical dimension
// not valid. Traces use "Type(%s): ".
//
// Thread rules: filled while the type description is read, then only read.
#pragma once

#include <list>
#include <memory>
#include <ostream>

#include "bo/boframe/frame_type_var_cont.h"
#include "bo/boframe/var_value_tables.h"
#include "platform/types.h"

class CBoVarComment;

enum BOTypeVarCode : LONG {
  BO_VC_NOT_FOUND = 13,
  BO_VC_BAD_PHYS_DIM = 37,
};

class CBOTypeVarCont : public virtual CBOFrameTypeVarCont,
                       public CVarTypeValueTable,
                       public CUnitEntryTable,
                       public CDynArrayTable,
                       public CBitFieldTable,
                       public CResolveTable,
                       public CUsedUnitTable,
                       public CAttribTable {
 public:
  // The three holders belong to the owner (the type data container) and outlive this object;
  // each may hold null.
  CBOTypeVarCont(std::unique_ptr<CBOFrameConstValTable>& constTable, const HINSTANCE& resourceModule,
                 const std::unique_ptr<CBoVarComment>& varComment);
  ~CBOTypeVarCont() override;

  // Configurations.
  bool isValidConfiguration(ULONG cfg) const override;
  LONG getConfigurationDsc(ULONG cfg, String& text) const override;
  LONG getConfigurationGroupDsc(ULONG group, String& text) const override;
  LONG getConfigurationGroupEntryDsc(ULONG group, ULONG entry, String& text) const override;

  // Units.
  LONG getDefaultUnit(LONG physGr) const override;
  LONG getCompatibleIdx(LONG idx) const override;
  LONG getPossibleUnits(LONG physGr, std::list<LONG>& units) const override;
  LONG getPhysDims(std::list<LONG>& dims) const override;
  bool matchUnit(LONG physGr, LONG unit) const override;
  LONG getUnitSize() const { return m_unitSize; }

  // Values: table values, not copies; not converted.
  StStdConstantVal* getMinVal(LONG adr, ULONG cfg) const override;
  StStdConstantVal* getStdVal(LONG adr, ULONG cfg) const override;
  StStdConstantVal* getMaxVal(LONG adr, ULONG cfg) const override;
  std::unique_ptr<StStdConstantVal> getZeroVal(LONG adr, ULONG cfg) const override;
  std::unique_ptr<StStdConstantVal> getAllOnesVal(LONG adr, ULONG cfg) const override;
  // Fix when set, else Unit; -1 without value.
  LONG getVarUnit(LONG adr, ULONG cfg) const;
  // Unit; 0 without value.
  LONG getUnit(LONG adr, ULONG cfg) const;
  // The applicable record, or null.
  const VarTypeValue* getTypeValue(LONG adr, ULONG cfg) const;
  bool addTypeValue(const VarExtKey& key, std::unique_ptr<VarTypeValue> value);

  // Attributes.
  VarExt* getVarExt(LONG adr, ULONG cfg) const override;
  LONG findAddrByAttr(const AttrQuery& query, std::list<LONG>& addresses, ULONG cfg, DWORD control) const override;
  bool checkForAttr(LONG first, LONG last, ULONG cfg, const AttrQuery& query, DWORD control) const override;
  bool addVarExt(const VarExtKey& key, const VarExt& ext);

  // Bit fields.
  bool isBitField(LONG adr, ULONG cfg) const override;
  LONG getBitEntries(LONG adr, ULONG cfg, std::list<BitEntryText>& entries) const override;
  bool addBitType(LONG type, LONG setText, LONG unsetText);
  LONG getBitSetText(LONG type) const;
  LONG getBitUnsetText(LONG type) const;
  bool addBitEntry(const VarExtKey& key, LONG bit, LONG type, LONG third);

  // Dynamic arrays.
  bool addDynArray(const VarExtKey& sizeVar, const std::list<LONG>& arrays);
  bool hasDynArrays() const override { return !dynArrayTable().empty(); }

  // Unit references.
  bool addResolveEntry(LONG id, LONG row);
  bool addDefaultUnit(LONG physGr, LONG unit);
  bool addPossibleUnit(LONG physGr, LONG unit);
  bool setUnitSize(LONG n);

  // Texts.
  bool getText(const String& typeName, ULONG cfg, String& text) const override;
  bool getText(LONG adr, ULONG cfg, String& text) const override;
  String loadResString(LONG id) const override;

  // Persistence (0, 21 or 27).
  LONG saveUnitTables(FsSecCl& s) const;
  LONG loadUnitTables(FsSecCl& s);
  void cleanUnitTables();
  bool isUnitTablesLoaded() const { return !defaultUnits().empty(); }
  LONG saveValueTable(FsSecCl& s) const;
  LONG loadValueTable(FsSecCl& s);
  void cleanValueTable() { typeValues().clear(); }
  bool isValueTableLoaded() const { return !typeValues().empty(); }
  LONG saveDynArrayTable(FsSecCl& s) const;
  LONG loadDynArrayTable(FsSecCl& s);
  void cleanDynArrayTable() { dynArrayTable().clear(); }
  bool isDynArrayTableLoaded() const { return !dynArrayTable().empty(); }
  LONG saveAttribTable(FsSecCl& s) const;
  LONG loadAttribTable(FsSecCl& s);
  void cleanAttribTable() { attribTable().clear(); }
  bool isAttribTableLoaded() const { return !attribTable().empty(); }
  LONG saveBitFieldTables(FsSecCl& s) const;
  LONG loadBitFieldTables(FsSecCl& s);
  void cleanBitFieldTables();
  bool isBitFieldTablesLoaded() const { return !m_bitTypes.empty(); }
  void freeTypeData() override;

  // Debugging aids: the tables as text; dumpToPipe writes to the diagnostic sink (standard
  // error) and answers whether it is writable.
  void dump(std::ostream& os) const;
  bool dumpToPipe() const;

  // The tables, for the instance container and the type data container.
  const CVarTypeValueTable& typeValues() const { return *this; }
  CVarTypeValueTable& typeValues() { return *this; }
  const CUnitEntryTable& defaultUnits() const { return *this; }
  const CDynArrayTable& dynArrayTable() const { return *this; }
  CDynArrayTable& dynArrayTable() { return *this; }
  const CBitFieldTable& bitFields() const { return *this; }
  const CResolveTable& resolveTable() const { return *this; }
  const CUsedUnitTable& usedUnits() const { return *this; }
  const CAttribTable& attribTable() const { return *this; }
  CAttribTable& attribTable() { return *this; }
  const CBitTypeTable& bitTypes() const { return m_bitTypes; }

 private:
  StStdConstantVal* constValue(StConstEntryID id) const;
  std::unique_ptr<StStdConstantVal> defaultCopy(LONG adr, ULONG cfg, ULONG value) const;
  // The text of a resource id into text; 0 when found, else 13 after the trace.
  LONG describe(LONG textId, String& text) const;
  // Both rows lie in one dimension and unit is a unit row.
  static bool sameDimensionUnit(LONG physGr, LONG unit);
  // min(unit table size, 429).
  LONG usableUnitSize() const;
  // checkAttr of the record's four words.
  bool attrMatches(const VarExt& ext, const AttrQuery& query, DWORD control) const;

  CUnitEntryTable& mutableDefaultUnits() { return *this; }
  CBitFieldTable& mutableBitFields() { return *this; }
  CResolveTable& mutableResolveTable() { return *this; }
  CUsedUnitTable& mutableUsedUnits() { return *this; }

  CBitTypeTable m_bitTypes;
  const HINSTANCE& m_resourceModule;
  LONG m_unitSize = 0;
  const std::unique_ptr<CBoVarComment>& m_pVarComment;
};

// The resource text id from the type's library; empty when there is no library or no text.
// The buffer starts at 256 characters and doubles while the text fills it.
String loadResourceText(HINSTANCE module, LONG id);
