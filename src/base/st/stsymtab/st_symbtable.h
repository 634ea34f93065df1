// StSymbTable: one compiled symbol table of the controller language. It owns its name table,
// entry table, constant table, type table and the two trees of scopes (validity ranges and
// name ranges), holds the table-wide settings for storing it and for addressing its
// variables online, and answers lookups by name, by ID and by scope.
//
// Scopes: an entry declared in (VR, NR) is visible from every (VR', NR') whose validity-range
// chain contains VR and whose name-range chain contains NR; the innermost declaration wins.
// Parents always have lower range IDs than their children. Name lookups are exact and
// case-sensitive; an entry named "$$" is anonymous.
//
// Every query first looks at the status: while it is not 0 (1 a part was not created,
// 2 unrecognised section version, 3 read error) it answers its "missing" value.
//
// Section form (operators at the end; st_symbtable_io.cpp): the version header, the name
// table, type table, entry table, constant table, validity ranges, name ranges, the global
// ranges and the flag word. Name chains and range spans are not stored; the reader rebuilds
// them. A filtered write (setWriteOptions) keeps only what export marking marked and what it
// references.
//
// Derived tables (compiler side, frame tables) reuse the operations and override the
// virtual ones.
//
// Thread rules: a table is used by one thread at a time; it takes no locks.
#pragma once

#include <istream>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/fs/fs_defs.h"
#include "base/fs/log_addr.h"
#include "base/st/stsymtab/st_addr_translate.h"
#include "base/st/stsymtab/st_const_elem.h"
#include "base/st/stsymtab/st_consttable.h"
#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_entrytable.h"
#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/stsymtab/st_operand.h"
#include "base/st/stsymtab/st_rangetable.h"
#include "base/st/stsymtab/st_stringtable.h"
#include "base/st/stsymtab/st_typetable.h"
#include "base/str/string.h"
#include "platform/types.h"

// A POU of the global scope as getGlobalPOUs exports it.
struct StPOURecord {
  String name;
  LONG kind = ST_KIND_NONE;
  LONG scope = ST_SCOPE_PRIVATE;
  bool functionFlag = false;
};

// A member of a POU's interface as getPOUInterface exports it.
struct StPOUMember {
  String name;
  String typeName;
  LONG access = ST_ACCESS_UNKNOWN;
  StConstEntryID initCID;
};

class StSymbTable {
 public:
  enum Status : LONG { STATUS_OK = 0, STATUS_NO_PART = 1, STATUS_BAD_VERSION = 2, STATUS_READ_ERROR = 3 };
  enum Filter : LONG { FILTER_NONE = 0, FILTER_ON = 1, FILTER_INTERFACES = 2 };
  enum Version : DWORD { VERSION_V016 = 0, VERSION_V41 = 1 };
  // Flag word layout.
  static constexpr DWORD kFlagModeMask = 0x0000000F;
  static constexpr DWORD kFlagModeSecond = 0x00000002;
  static constexpr DWORD kFlagModeActive = 0x00000010;
  static constexpr DWORD kFlagActiveMask = 0x000000F0;
  static constexpr DWORD kFlagEnumShift = 16;
  static constexpr DWORD kFlagEnumMask = 0x000F0000;
  // Enumeration base types (elementary codes) and their flag-word values.
  static constexpr LONG kEnumINT = 7;
  static constexpr LONG kEnumDINT = 8;
  static constexpr LONG kEnumUINT = 11;
  // Frame-property flags seen by the export marking.
  static constexpr DWORD kFrameNoExport = 0x4;
  static constexpr DWORD kFrameInterfaceOnly = 0x8;
  // The name of anonymous entries.
  static constexpr const char* kAnonymousName = "$$";
  static constexpr const char* kVersionV41 = "symbol-table__V4.1";
  static constexpr const char* kVersionV016 = "symbol-table__V0.16";

  StSymbTable(StRangeID globalVR = StRangeID::zero, StRangeID globalNR = StRangeID::zero);
  // Takes over the given parts; a missing one is created.
  StSymbTable(std::unique_ptr<StSyStringTable> strings, std::unique_ptr<StSyEntryTable> entries,
              std::unique_ptr<StSyConstValTable> constants, std::unique_ptr<StSyRangeTable> validityRanges,
              std::unique_ptr<StSyRangeTable> nameRanges, std::unique_ptr<StSyTypeTable> types, StRangeID globalVR,
              StRangeID globalNR);
  virtual ~StSymbTable();
  StSymbTable(const StSymbTable&) = delete;
  // Copies the other table through its text form (only its kept part when it filters).
  StSymbTable& operator=(const StSymbTable& other);

  // Virtual operations.
  virtual DWORD getStoreSizeEstimate() const;
  virtual bool hasError() const { return m_status != STATUS_OK; }
  virtual StSymbEntryID findNameSpaceEntry(StRangeID membVR, StRangeID membNR) const;

  void clear();
  LONG getStatus() const { return m_status; }

  // Settings.
  bool setWriteOptions(LONG filter, DWORD version);
  LONG getFilter() const { return m_filter; }
  DWORD getVersion() const { return m_version; }
  void setExportMarking(bool on);
  bool getExportMarking() const { return m_exportMarking; }
  void setAddressMode(bool first, bool second);
  bool setEnumBaseType(LONG code);
  LONG getEnumBaseType() const { return m_enumBaseType; }
  void setFlags(DWORD bits);
  DWORD getFlags() const { return m_flags; }
  StSymbEntryID getSysVarNumber(DWORD address) const;
  void setGlobalEntry(StRangeID vr, StRangeID nr);
  void getGlobalEntry(StRangeID& vr, StRangeID& nr) const;
  void initAddressContext(DWORD logicalAddress);
  void initZeroAddressContext();
  // record: the first word (16 bits), the context word (16 bits), then a byte.
  void initModeContext(const BYTE* record, LONG mode);
  void setHmiContext(USHORT block, std::unique_ptr<StBubAddressTranslate>& translator);
  void setContextWord(USHORT word);
  void setGlobalsBlock(LONG number) { m_globalsBlock = number; }
  LONG getGlobalsBlock() const { return m_globalsBlock; }
  bool isAddressContext() const { return m_toAddressContext != 0; }
  bool isZeroAddressContext() const { return m_zeroAddressContext != 0; }
  bool isHmiContext() const { return m_hmiContext != 0; }
  // Whether the device takes HMI addresses of STRING variables, decided once per table (until
  // then they are built).
  bool isBubStringDecided() const { return m_stringAddrSecond != 0; }
  void decideBubStrings(bool supported) {
    m_stringAddrSecond = 1;
    m_stringAddrFirst = supported ? 1 : 0;
  }
  LONG getTableMode() const { return m_tableMode; }
  USHORT getContextWord() const { return m_contextWord; }
  const CLogAddr& getLogAddr() const { return m_logAddr; }
  void setAddrTranslateHook(StSyAddrTranslateHook* hook) { m_hook = hook; }
  StSyAddrTranslateHook* getAddrTranslateHook() const { return m_hook; }
  const StBubAddressTranslate* getAddressTranslator() const { return m_translator.get(); }
  bool getNamesChanged() const { return m_namesChanged != 0; }
  void setNamesChanged(bool on) { m_namesChanged = on ? 1 : 0; }
  bool getLowerCaseKeys() const { return m_lowerCaseKeys != 0; }
  void setLowerCaseKeys(bool on) { m_lowerCaseKeys = on ? 1 : 0; }
  bool getRepeatCountConstants() const { return m_repeatCount != 0; }
  void setRepeatCountConstants(bool on) { m_repeatCount = on ? 1 : 0; }
  const std::set<StSymbEntryID>& getLocalExportIDs() const { return m_localIDs; }

  // Names, entries and scopes. Null name: "$$", no duplicate check.
  StSymbEntryID createEntry(String* name, StRangeID vr, StRangeID nr, LONG kind, StSyBaseSymbEntry*& entry,
                            StSymbEntryID requested = StSymbEntryID::invalid, bool checkDuplicates = true,
                            bool takeName = false);
  StSymbEntryID getEntryIDByName(std::string_view name, StRangeID vr, StRangeID nr, LONG kind = 0) const;
  StSymbEntryID findVisibleEntryID(std::string_view name, StRangeID vr, StRangeID nr, LONG kind = 0) const;
  bool isVisibleFrom(const StSyBaseSymbEntry* entry, StRangeID vr, StRangeID nr) const;
  LONG compareVisibility(const StSyBaseSymbEntry* first, const StSyBaseSymbEntry* second, StRangeID vr,
                         StRangeID nr) const;
  void getEntryIDsInRange(StSymbEntryIDVect& ids, StRangeID vr, StRangeID nr, bool skipAnonymous) const;
  void getEntriesInRange(std::vector<StSyBaseSymbEntry*>& entries, StRangeID vr, StRangeID nr,
                         bool skipAnonymous) const;
  LONG getStructMemberIDs(const StSyBaseSymbEntry* userType, StSymbEntryIDVect& ids) const;
  LONG setEntryInitConstant(StSyBaseSymbEntry* entry, StConstEntryID cid);
  void getEntryIDsOfKind(StSymbEntryIDVect& ids, LONG kind) const;
  void getEntryIDsBetween(StSymbEntryIDVect& ids, StSymbEntryID first, StSymbEntryID last) const;
  void getSIDSpan(StRangeID vr, StRangeID nr, StSymbEntryID& first, StSymbEntryID& last) const;
  StRangeID addValidityRange(StRangeID parent);
  StRangeID addNameRange(StRangeID parent);
  StRangeID getParentValidityRange(StRangeID vr, bool close);
  StRangeID getParentNameRange(StRangeID nr, bool close);
  bool getEntryRanges(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const;
  StSyBaseSymbEntry* findEntry(StSymbEntryID id) const;
  bool entryExists(StSymbEntryID id) const { return findEntry(id) != nullptr; }
  LONG getEntryKind(StSymbEntryID id) const;
  const String* getEntryName(StSymbEntryID id) const;
  StSymbEntryID getNextEntryID() const;
  bool isEmpty() const;
  size_t getEntryCount() const;
  void removeEntry(StSymbEntryID id);
  bool renameEntry(StSymbEntryID id, const String* newName);
  // Takes the entry off its name's chain and leaves it without a name (a hidden entry); the
  // name's key goes when no other entry bears it.
  bool releaseEntryName(StSymbEntryID id) {
    StSyBaseSymbEntry* e = hasError() ? nullptr : findEntry(id);
    if (e == nullptr || e->getName() == nullptr) return false;
    unlinkFromName(*e);
    m_namesChanged = 1;
    return true;
  }
  void registerEntryInRanges(StSymbEntryID id);
  void startValidityRange(StRangeID vr);
  void extendValidityRange(StRangeID vr, StSymbEntryID id);
  void extendNameRange(StRangeID nr, StSymbEntryID id);
  void markRange(StRangeID range, bool isNameRange);
  void markEntry(StSymbEntryID id, bool throughReference);
  StSymbEntryID getTypeEntry(StSymbEntryID id) const;
  StSymbEntryID getBaseTOType(StSymbEntryID id) const;
  StSymbEntryID getTOTypeOfTO(StSymbEntryID to, StRangeID& membVR, StRangeID& membNR) const;
  StTaskProps getEntryTaskProps(StSymbEntryID id) const;
  LONG getEntryAccess(StSymbEntryID id, bool& hasUnitIndex) const;
  StFrameProperties getFrameProperties(StSymbEntryID id) const;
  void getGlobalPOUs(std::list<StPOURecord>& pous) const;
  LONG addGlobalPOUs(const std::list<StPOURecord>& pous);
  LONG getPOUInterface(std::string_view name, std::list<StPOUMember>& members) const;

  // Type services (st_symb_services.cpp).
  LONG getTypeCode(StTypeSpec word) const;
  StTypeID getElementaryTypeID(StTypeID id) const;
  LONG getStdTypeCode(StTypeID id) const;
  StValClass getValClass(StTypeID id) const;
  bool isEnumType(StTypeID id) const;
  bool isStringType(StTypeID id) const;
  LONG getStringLength(StTypeID id) const;
  StTypeID getStringTypeOfLength(LONG length) const;
  // User-type entry given: its name when it declares the type.
  String getTypeName(StTypeID id, StSymbEntryID declaring = StSymbEntryID::invalid) const;
  StSymbEntryID resolveTypeRef(StSymbEntryID id) const;
  // "ARRAY [l..u] OF <element>" of a user-type entry of an array type; false without a name.
  bool getArrayTypeName(StSymbEntryID id, String& name) const;
  // 0, or 2 when the entry, the type or a given referenced entry is missing.
  LONG setEntryType(StSymbEntryID id, StTypeID type, StSymbEntryID typeRef);
  LONG getTypeSize(StTypeID id, bool flat) const;
  LONG getAlignedTypeSize(StTypeID id) const;
  bool getArrayBounds(StTypeID id, LONG& lower, LONG& upper) const;
  StTypeID getArrayElemType(StTypeID id) const;
  bool isIndexInRange(StTypeID id, LONG index) const;
  LONG getElemCount(StTypeID id) const;
  bool isFunctionTypeThroughArrays(StTypeID id) const;
  DWORD getFuncTypeAlignment(StTypeID id) const;
  StTypeID getEntryTypeID(StSymbEntryID id) const;
  bool getEnumValueNames(StTypeID type, std::list<String>& names) const;
  bool getEnumValueByName(StTypeID type, std::string_view name, LONG& value) const;
  bool getEnumValueMap(StTypeID type, std::map<LONG, String>& values) const;
  // Whether getEnumValueMap's map of the type would hold value, without building it (every
  // enumerated value of a configuration is checked against its type).
  bool hasEnumValue(StTypeID type, LONG value) const;

  // Constant services (st_symb_services.cpp).
  enum InsertResult : LONG { INSERT_OK = 0, INSERT_FAILED = 1, INSERT_TYPE = 2, INSERT_VALUE = 3, INSERT_LOSS = 4 };
  StConstantVal* getConstant(StConstEntryID cid) const;
  StConstEntryID getEntryConstID(StSymbEntryID id) const;
  LONG checkConstantForType(StConstantElem* element, StTypeID type, bool strict);
  LONG insertConstantElem(StConstantElem* element, StTypeID type);
  StConstEntryID insertConstant(StTypeID type, StConstantValPtr& constant, LONG& error);
  bool adaptConstantToType(StTypeID type, StConstantVal& constant);
  bool isConstantInSubrange(StTypeID type, StConstEntryID cid) const;
  StConstantValPtr createConstantOfType(StTypeID type) const;
  StConstantValPtr newConstantOfType(StTypeID type, bool countMode) const;
  // INT_MAX when missing; throws StMemException while the address is unassigned.
  LONG getConstAddress(StConstEntryID cid) const;
  LONG getEntryAddress(StSymbEntryID id) const;
  // The constant element of a constant entry (a copy is kept); false without the entry.
  bool setEntryValueElement(StSymbEntryID id, const StConstantElem& element);
  const StConstantElem* getEntryValueElement(StSymbEntryID id) const;
  // The string length of the operand's value or STRING type; false (length 0) otherwise.
  bool getOperandStringLength(const StASMOperand* operand, LONG& length) const;

  // Entries standing for types and variables (st_symb_typeentries.cpp).
  StSymbEntryID findArrayTypeEntry(StRangeID vr, StRangeID nr, StTypeID elemType, StSymbEntryID typeRef, LONG lower,
                                   LONG upper, StTypeID& typeID) const;
  StSymbEntryID addArrayTypeEntry(String* name, StRangeID vr, StRangeID nr, StTypeID elemType, StSymbEntryID typeRef,
                                  LONG lower, LONG upper, StSymbEntryID unitRef, bool exported);
  StSymbEntryID addTOTypeEntry(String* name, StRangeID vr, StRangeID nr, LONG address, StRangeID membVR,
                               StRangeID membNR, StSymbEntryID baseTOType, StSymbEntryID unitRef);
  StSymbEntryID addSysVarEntry(String* name, StSymbEntryID toType, LONG address, LONG access, StTypeID type,
                               StSymbEntryID typeRef);
  StSymbEntryID addInterfaceVarEntry(String* name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef,
                                     LONG access, LONG address);
  StSymbEntryID addDirectVarEntry(String* name, StRangeID vr, StRangeID nr, const StASMOperand& direct, StTypeID type,
                                  StSymbEntryID owner, LONG scope);
  bool isSameBaseType(StSymbEntryID first, StSymbEntryID second) const;
  bool isSameEntryType(StSymbEntryID id, const StSymbTable& other, StSymbEntryID otherId) const;

  // Operands (st_symb_operands.cpp). Results: 0 ok, 1 table error or no operand wanted,
  // 2 missing or no operand of that kind, 3 refused member, 4 bit number above 7.
  enum OperandResult : LONG { OPERAND_OK = 0, OPERAND_FAILED = 1, OPERAND_MISSING = 2, OPERAND_REFUSED = 3,
                              OPERAND_BAD_BIT = 4 };
  LONG createOperand(StSymbEntryID id, StASMOperandPtr& operand, bool funcParam);
  LONG createOperandByName(std::string_view name, StRangeID vr, StRangeID nr, StASMOperandPtr& operand, bool exact,
                           bool funcParam, StRangeID& membVR, StRangeID& membNR);
  LONG createSubOperand(std::string_view member, StRangeID& vr, StRangeID& nr, StASMOperandPtr& operand,
                        bool unrestricted, bool marking);
  LONG makeElementOperand(StASMOperand& operand, LONG& indexOffset, StRangeID& vr, StRangeID& nr);
  bool createTOOperand(StSymbEntryID to, StRangeID& membVR, StRangeID& membNR, StASMOperandPtr& operand);
  // 0 ok, 2 syntax, 3 byte offset out of range, 4 bit number above 7.
  LONG createDirectOperand(std::string_view text, StASMOperandPtr& operand);
  String getOperandName(const StASMOperand* operand) const;
  String getDirectOperandName(const StASMOperand* operand) const;
  bool isSysVarEntry(StSymbEntryID id) const;
  bool isSysVarOperand(const StASMOperand* operand) const;
  bool isOperandReadable(const StASMOperand* operand) const;
  bool isOperandWritable(const StASMOperand* operand);
  // INT_MAX when the operand has no address.
  LONG getOperandAddress(const StASMOperand* operand) const;
  LONG getArrayElemOffset(StTypeID arrayType, LONG index) const;
  // The flattened node position of a member of the operand's structure (0 when not found)
  // and its byte offset.
  LONG getStructMemberOffset(const StASMOperand& operand, StSymbEntryID member, LONG& byteOffset) const;
  bool hookCheckOperand(const StASMOperand& operand, void* data) const;

  // Online addresses (st_symb_online.cpp).
  bool calcTISAddress(DWORD request, const StASMOperand* operand, bool& valid, StTISAddress& record) const;
  bool getTISAddress(DWORD request, const StASMOperand* operand, bool& valid, StTISAddress& record) const;
  bool getBubAddress(DWORD request, const StASMOperand* operand, BubAnyPointer& record,
                     StBubAddrList* list = nullptr) const;
  bool translateBubAddress(ULONG& address, const StSyBaseSymbEntry& entry) const;
  bool getBubAddrList(StTypeID type, StBubAddrList* list) const;
  static bool bubValuesToConstant(const StBubAddrList& list, StConstantValPtr& constant);

  // The parts, for the services built on this table.
  StSyStringTable& strings() { return *m_strings; }
  const StSyStringTable& strings() const { return *m_strings; }
  StSyEntryTable& entries() { return *m_entries; }
  const StSyEntryTable& entries() const { return *m_entries; }
  StSyConstValTable& constants() { return *m_constants; }
  StSyTypeTable& types() { return *m_types; }
  const StSyTypeTable& types() const { return *m_types; }
  const StSyConstValTable& constants() const { return *m_constants; }
  const StSyRangeTable& validityRanges() const { return *m_validityRanges; }
  const StSyRangeTable& nameRanges() const { return *m_nameRanges; }

  // Section and text forms (st_symbtable_io.cpp).
  void write(FsSecCl& s);
  void read(FsSecCl& s);
  void write(std::ostream& os);
  void read(std::istream& is);
  // Keeps marked names only on the chains of marked entries; run by a filtered write.
  void markReferenced();
  void dump(std::ostream& os) const;
  // The debug dump: the same text on standard error (the process's diagnostic sink here).
  // False when standard error is not writable.
  bool dumpToPipe() const;
  // Reader steps.
  void rebuildNameChains();
  void rebuildRangeSpans();

 protected:
  void setStatus(LONG status) { m_status = status; }
  // Parts a derived table may have borrowed from another table (bits of detachParts).
  static constexpr DWORD kPartStrings = 0x01;
  static constexpr DWORD kPartEntries = 0x02;
  static constexpr DWORD kPartConstants = 0x04;
  static constexpr DWORD kPartValidityRanges = 0x08;
  static constexpr DWORD kPartNameRanges = 0x10;
  static constexpr DWORD kPartTypes = 0x20;
  // Lets go of the named parts without deleting them: a table built over another table's
  // parts calls it before this destructor runs, so the lender keeps them.
  void detachParts(DWORD parts) {
    if (parts & kPartEntries) (void)m_entries.release();
    if (parts & kPartStrings) (void)m_strings.release();
    if (parts & kPartConstants) (void)m_constants.release();
    if (parts & kPartValidityRanges) (void)m_validityRanges.release();
    if (parts & kPartNameRanges) (void)m_nameRanges.release();
    if (parts & kPartTypes) (void)m_types.release();
  }
  // The walk of markEntry; hidden: the call for a non-interface member of an
  // interface-only POU.
  void markForExport(StSyBaseSymbEntry* entry, bool throughReference, bool hidden);

 private:
  bool partsExist() const;
  void passFilter(bool on);
  bool declaredIn(const StSyBaseSymbEntry& e, StRangeID vr, StRangeID nr) const {
    return e.getVR() == vr && e.getNR() == nr;
  }
  static bool kindMatches(LONG entryKind, LONG kind) {
    return kind == 0 ? entryKind != ST_KIND_TOTYPE : entryKind == kind;
  }
  StSyBaseSymbEntry* firstOfName(std::string_view name) const;
  // Calls visit for each entry of a chain along the next IDs while it answers true; false
  // when a visit stopped the walk. At most as many steps as entries, so a damaged chain
  // that loops ends.
  template <class Visit>
  bool walkChain(const StSyBaseSymbEntry* first, Visit visit) const {
    size_t steps = m_entries->size();
    for (const StSyBaseSymbEntry* e = first; e != nullptr && steps-- > 0; e = m_entries->findEntry(e->getNextID())) {
      if (!visit(*e)) return false;
    }
    return true;
  }
  bool onChain(const StSyRangeTable& table, StRangeID from, StRangeID target) const;
  void unlinkFromName(StSyBaseSymbEntry& entry);
  void linkAsHead(StSyBaseSymbEntry& entry, StSymbIDStStore& record, const String* key);
  void markMembers(StSyBaseSymbEntry& entry);
  void markTypeParts(StTypeID type);
  // Export marking of a new entry.
  void markNew(StSyBaseSymbEntry& entry);
  template <class Out>
  void writeParts(Out& out);
  template <class In>
  void readParts(In& in);
  void applyFlagWord(DWORD word);
  // One item of an HMI address list and its parts; the counting pass only counts words.
  bool buildBubItems(StTypeID type, StTypeID next, StBubAddrList& list, LONG& offset, bool counting,
                     LONG& words) const;

  BYTE m_toAddressContext = 0;
  BYTE m_zeroAddressContext = 0;
  BYTE m_hmiContext = 0;
  LONG m_tableMode = 0;
  BYTE m_stringAddrFirst = 0;
  BYTE m_stringAddrSecond = 0;
  CLogAddr m_logAddr;
  USHORT m_contextWord = 0;
  LONG m_globalsBlock = 0;
  StSyAddrTranslateHook* m_hook = nullptr;
  std::unique_ptr<StBubAddressTranslate> m_translator;
  BYTE m_namesChanged = 0;
  BYTE m_lowerCaseKeys = 0;
  DWORD m_flags = 0;
  LONG m_status = STATUS_OK;
  std::set<StSymbEntryID> m_localIDs;
  std::unique_ptr<StSyStringTable> m_strings;
  std::unique_ptr<StSyEntryTable> m_entries;
  std::unique_ptr<StSyConstValTable> m_constants;
  std::unique_ptr<StSyRangeTable> m_validityRanges;
  std::unique_ptr<StSyRangeTable> m_nameRanges;
  std::unique_ptr<StSyTypeTable> m_types;
  StRangeID m_globalVR;
  StRangeID m_globalNR;
  LONG m_filter = FILTER_NONE;
  DWORD m_version = VERSION_V016;
  BYTE m_exportMarking = 0;
  LONG m_enumBaseType = kEnumDINT;
  BYTE m_repeatCount = 0;
  BYTE m_spare = 0;
  // The entries a running export marking has visited (it may meet unmarked ones again).
  std::set<StSymbEntryID> m_markVisited;
  int m_markDepth = 0;
  // Constant elements of constant entries, with the entry they were stored for.
  std::map<StSymbEntryID, std::pair<const StSyBaseSymbEntry*, std::unique_ptr<StConstantElem>>> m_valueElems;
};

FsSecCl& operator<<(FsSecCl& s, StSymbTable& table);
FsSecCl& operator>>(FsSecCl& s, StSymbTable& table);
std::ostream& operator<<(std::ostream& os, StSymbTable& table);
std::istream& operator>>(std::istream& is, StSymbTable& table);
