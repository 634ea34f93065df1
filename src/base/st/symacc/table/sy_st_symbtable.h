// SyStSymbTable: one compiled symbol table ("stab") as symbol access uses it. It adds to the
// compiled table, which it shares as a virtual base with the table classes of the objects
// (the frame's system-variable table, the boot-function table):
// - the session number that symbol handles carry (a handle is refused once it no longer
//   matches), renewed by setModified, which also tells the owner;
// - its version (SyTableVersion), which moves with every change it announces;
// - the stab number under which the container of loaded tables keeps it (0 standard,
//   1 system variables, 2 interface, 3 tasks);
// - resolution of operand entries, predicates and accessors over entries and type nodes,
//   creation of operands, member lookups and the check whether an operand may be written
//   online.
//
// Predicates and accessors answer false, null, the invalid ID or their documented code for a
// table in error or an absent entry or type; none of them throws or traces.
//
// Thread rules: as StSymbTable, one thread at a time.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/table/sy_poe_list.h"
#include "base/st/symacc/table/sy_segment_map.h"
#include "base/st/symacc/table/sy_segment_place.h"
#include "base/st/symacc/table/sy_symbol_iterator.h"
#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "base/str/string.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// One name of a scope query: class 0 until classified (1 plain variable or constant, 2 declared
// without a unit reference, 3 device-level variable, 4 with a unit reference, 5 of a
// technology object), its flags and the scope's name.
struct SyVarScopeInfo {
  String name;
  DWORD scopeClass = 0;
  DWORD scopeFlags = 0;
  String scopeName;
};

// One name of an address query in a scope: the name and its part below the scope, the ranges
// it is declared in once found, its class (0 until resolved; as SyVarScopeInfo) and the scope's
// name.
struct SyVarAddrScopeInfo {
  String name;
  String relName;
  StRangeID vr;
  StRangeID nr;
  DWORD scopeClass = 0;
  String scopeName;
  bool found = false;
};

// The object that loaded a table; told when the table changed. Not owned by the table.
class ISyStabOwner {
 public:
  virtual void onSymbTableEvent(LONG eventCode) = 0;

 protected:
  ~ISyStabOwner() = default;
};

// A number no other state of any table had, process-wide and never reused: drawn when a
// table is made or copied and whenever it announces a change. Caches of lookups over a table
// keep the number they saw and trust nothing once it moved.
class SyTableVersion {
 public:
  SyTableVersion() : m_value(next()) {}
  SyTableVersion(const SyTableVersion& /*other*/) : m_value(next()) {}
  SyTableVersion& operator=(const SyTableVersion& /*other*/) {
    renew();
    return *this;
  }
  ~SyTableVersion() = default;

  void renew() { m_value = next(); }
  DWORDLONG value() const { return m_value; }
  // The last number drawn by any table: while it stays, no table anywhere was made, copied or
  // changed, so a cache may skip comparing its tables one by one.
  static DWORDLONG latest() { return s_last.load(std::memory_order_relaxed); }

 private:
  static DWORDLONG next() { return s_last.fetch_add(1, std::memory_order_relaxed) + 1; }

  static inline std::atomic<DWORDLONG> s_last{0};

  DWORDLONG m_value;
};

// high + (high >> 16) + (low >> 16) + low of the file time, unsigned 32-bit with wrap-around.
DWORD timeCodeOf(const FILETIME& time);
// timeCodeOf the current file time (CoFileTimeNow).
DWORD getTimeCode();

class SyStSymbTable : public virtual StSymbTable {
 public:
  // The event setModified tells the owner.
  static constexpr LONG kEventModified = 26;
  // Results of the operand creators.
  enum CreateResult : LONG { CREATE_OK = 0, CREATE_FAILED = 1, CREATE_NOT_FOUND = 2, CREATE_WRONG_KIND = 3 };
  // The type word of a type that cannot be determined, and the type-code ceiling it implies.
  static constexpr StTypeSpec kUnknownTypeWord = ST_TS_ELEMENTARY | ST_ANYTYPE;
  // setEntryAddressFlag: the bits kept and the flag bit.
  static constexpr DWORD kAddressFlagKeep = 0x01FFFFFF;
  static constexpr DWORD kAddressFlagBit = 0x20000000;
  // The table mode of system-variable tables whose addresses count flattened elements.
  static constexpr LONG kTableModeSysVar = 2;

  // Stab numbers of the tables of one object.
  static constexpr LONG kStabStandard = 0;
  static constexpr LONG kStabSysVars = 1;
  static constexpr LONG kStabInterface = 2;
  static constexpr LONG kStabTasks = 3;

  explicit SyStSymbTable(ISyStabOwner* owner = nullptr) : m_owner(owner) {}
  ~SyStSymbTable() override = default;

  // ---- session, owner, stab number
  USHORT getSessionNumber() const { return m_session; }
  void setSessionNumber(USHORT session) {
    m_session = session;
    m_version.renew();
  }
  // Moves with every change the table announces: setModified, a session or stab number.
  DWORDLONG getVersion() const { return m_version.value(); }
  // A new session number (the low 16 bits of the current time code), then the owner is told
  // kEventModified. Older symbol handles of the table are refused from then on.
  virtual void setModified();
  ISyStabOwner* getOwner() const { return m_owner; }
  void setOwner(ISyStabOwner* owner) { m_owner = owner; }
  LONG getStabNo() const { return m_stabNo; }
  void setStabNo(LONG stabNo) {
    if (stabNo != m_stabNo) m_version.renew();
    m_stabNo = stabNo;
  }

  // ---- resolution
  // Fills symbol entry, variable entry and type node of an entry once; nothing when it is
  // resolved already or has no operand.
  void resolveOperandEntry(OperandEntry& entry) const;

  // ---- predicates
  using StSymbTable::isEnumType;
  // An enumeration: code is the table's enum base type; otherwise 30.
  bool isEnumType(StTypeID type, LONG& code) const;
  bool isStructType(StTypeID type) const;
  bool isArrayType(StTypeID type) const;
  // False for a table in error or an absent type; expandable: a structure, or an array that
  // is no STRING.
  bool isExpandableType(StTypeID type, bool& expandable) const;
  bool isFuncBlockEntry(StSymbEntryID id) const;
  bool isPOUEntry(StSymbEntryID id) const;
  bool isTOTypeEntry(StSymbEntryID id) const;
  bool isTaskOperand(OperandEntry& entry) const;
  bool isUserTypeOperand(const StASMOperand* operand) const;
  static bool isGlobalOperand(const StASMOperand* operand);
  bool isDirectVarOperand(OperandEntry& entry) const;
  bool hasDeclaredType(OperandEntry& entry) const;
  bool isPOUWithOtherType(OperandEntry& entry) const;
  bool isRetainEntry(StSymbEntryID id) const;

  // ---- accessors and setters of one entry
  using StSymbTable::getEntryTypeID;
  bool getEntryTypeID(StSymbEntryID id, StTypeID& type) const;
  StTypeID getTypeIDOfEntry(StSymbEntryID id) const;
  StSymbEntryID getTypeRefID(StSymbEntryID id) const;
  // The type reference of the first entry (in ID order) of that type.
  StSymbEntryID getTypeRefIDByTypeID(StTypeID type) const;
  // 2 (private) for an absent entry.
  LONG getEntryScope(StSymbEntryID id) const;
  // Keeps the entry's unit flag.
  bool setEntryScope(StSymbEntryID id, LONG scope);
  bool setRetainEntry(StSymbEntryID id, bool on);
  using StSymbTable::getEntryAddress;
  bool getEntryAddress(StSymbEntryID id, LONG& address, StSymbEntryID* typeRef = nullptr) const;
  bool setEntryAddress(StSymbEntryID id, LONG address);
  // Direct-variable entries (kind 20) only.
  bool setDirectVarAddress(StSymbEntryID id, DWORD word);
  // address = (address & 0x01FFFFFF) | (flag ? 0x20000000 : 0).
  bool setEntryAddressFlag(StSymbEntryID id, bool flag);
  // A direct-variable entry moves to the input (flag set) or output image at the operand's
  // byte address.
  bool setDirectVarSegment(OperandEntry& entry, bool input);
  // System and direct variables (kinds 5 and 20) only.
  bool setVarAccess(StSymbEntryID id, LONG access);
  // first: the operand's address; last: first + element count - 1. False for an operand
  // without address or a range reaching 0x80000000.
  bool getAddressRange(const StASMOperand* operand, LONG& first, LONG& last) const;
  bool getArrayLowerBound(StTypeID type, LONG& bound) const;
  // The name of the unit the variable entry was declared in; null without one.
  const String* getUnitNameOfOperand(OperandEntry& entry) const;
  // 0x2000 | special code of an array, 0x1000 | code of an elementary type, else 0x101E.
  StTypeSpec getEntryTypeWord(StSymbEntryID id) const;
  // Codes above 29 become 30.
  static StTypeSpec makeElemTypeWord(LONG code);

  // ---- operand creation (CreateResult)
  // exact: declared exactly in (vr, nr); otherwise visible from there, innermost first.
  StSymbEntryID findEntryIDByName(std::string_view name, StRangeID vr, StRangeID nr, bool exact) const;
  // User types, functions, function blocks and programs; vr and nr become the entry's member
  // ranges.
  LONG createUserOperandByName(std::string_view name, StRangeID& vr, StRangeID& nr, StASMOperandPtr& operand,
                               bool exact) const;
  LONG createUserOperand(StSymbEntryID id, StASMOperandPtr& operand) const;
  // A failed allocation leaves the operand null with the result 0; callers test the operand.
  LONG createConstOperand(StSymbEntryID id, StASMOperandPtr& operand) const;
  // Virtual and interface operands take type, value class and ID from their entry.
  void completeOperand(StASMOperand* operand) const;

  // ---- members and enumerations
  // The ranges in which the members of a structured entry are declared; false when the entry
  // is missing or has no member range of its own (the boot-function model's question).
  bool getMemberRange(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const;
  // The member ranges of an entry: those of its type entry when its type is expandable
  // (structured true), else its own; false for an absent entry or an unusable type.
  bool getMemberRange(StSymbEntryID id, StRangeID& vr, StRangeID& nr, bool& structured) const;
  // 0, kRetNotFound, kRetFailed (no member range).
  DWORD getMemberIDByName(StSymbEntryID id, std::string_view name, StSymbEntryID& member) const;
  DWORD getMemberAddressByName(StSymbEntryID id, std::string_view name, LONG& address) const;
  DWORD getMemberNameByOffset(StSymbEntryID id, LONG address, String& name) const;
  // 0, kRetNotFound, or kNoMemberRange.
  DWORD getMemberTypeNameByName(StSymbEntryID id, std::string_view name, String& typeName) const;
  StSymbEntryID getEnumEntryByValue(StTypeID type, LONG value) const;
  using StSymbTable::getEnumValueByName;
  // VT_I2 for INT-based, VT_I4 for DINT-based enumerations; false for any other base or an
  // unknown name (exact, case-sensitive).
  bool getEnumValueByName(StTypeID type, std::string_view name, VARIANT& value) const;

  // ---- online writing
  // allowReadOnlyTaskVar: a read-only task variable counts as writable.
  bool isOnlineWritable(const StASMOperand* operand, bool allowReadOnlyTaskVar);

  // ---- scoped names (sy_st_symbtable_scope.cpp)
  // Strips the leading dotted components of name that are namespaces visible from (vr, nr),
  // narrowing the ranges to each one's members; work receives the rest, dot whether it still
  // holds a '.', rest (when given) the rest as well. The characters consumed, plus the next
  // component and its '.' when a dot remains.
  LONG splitScopePrefix(std::string_view name, String& work, StRangeID& vr, StRangeID& nr, bool& prefix, bool& dot,
                        String* rest = nullptr) const;
  // The entry of a dotted name: declared exactly in the namespace a prefix names, else visible
  // from (vr, nr); of the kind when one is given. Null when none.
  const StSyBaseSymbEntry* findEntryByScopedName(StRangeID vr, StRangeID nr, std::string_view name, String& work,
                                                 bool& dot, LONG& consumed, String* rest = nullptr,
                                                 LONG kind = 0) const;
  StSymbEntryID findEntryIDByScopedName(StRangeID vr, StRangeID nr, std::string_view name, LONG kind = 0) const;
  // Whether the entry is declared in the namespace of that name of the global scope, or in the
  // global scope itself for an empty name.
  bool isEntryInScope(const StSyBaseSymbEntry& entry, std::string_view scopeName) const;
  // The member ranges of the namespace "_task" of the global scope; false without it.
  bool getTaskNamespace(StRangeID& vr, StRangeID& nr) const;
  // Classifies every record of class 0 (an object's record keeps only its name below the
  // object); 0, or 30 when a name was not found or not classifiable.
  DWORD getVarScopeInfoByName(StRangeID vr, StRangeID nr, std::list<SyVarScopeInfo>& records) const;
  // Resolves every record of class 0 by the name's first component (before '[' or '.'): the
  // declaring ranges and the class; 0, or kSyRetNotClassified when a name was not found.
  DWORD getVarAddressesInScope(StRangeID vr, StRangeID nr, std::list<SyVarAddrScopeInfo>& records) const;
  // The program unit (function, function block, program, task) a dotted name names, searched
  // in the global scope and then in "_task"; a global variable counts by the kind of its type.
  // The name is lower-cased first. False when there is none.
  bool findPOUEntryIDByName(std::string_view name, StSymbEntryID& id) const;
  // The number of entries declared exactly in (vr, nr) for which the visitor answered true,
  // stopping at the first false.
  LONG iterateSymbols(StRangeID vr, StRangeID nr, SymbolIteratorNative& visitor) const;
  // The system variable whose range starts at or below the address (start its address), or
  // null (start 0).
  const StSyBaseSymbEntry* findSysVarEntryByAddr(DWORD address, LONG& start) const;
  // A new operand on the element at the address, or null past the variable's last element.
  StASMOperandPtr getSysVarOperandByAddr(DWORD address, StSymbEntryID toID) const;
  bool getSysVarNameByAddr(DWORD address, String& name, StSymbEntryID toID) const;
  bool hasSysVarAtAddr(DWORD address) const;
  // The start of the system variable covering address | 0xFFFF (+1 for an array type) when it
  // lies in the address's 64 K block, else 0.
  DWORD getSysVarBlockStart(DWORD address) const;

  // ---- type texts and assignment checks (sy_st_symbtable_check.cpp)
  // States of buildTypeText: the type word still open, fixed, inside a structure, inside an
  // array.
  enum TypeTextState : LONG { TT_INITIAL = 0, TT_WORD_FIXED = 1, TT_IN_STRUCT = 2, TT_IN_ARRAY = 3 };
  // Appends the text of the type ("INT[0..3][0..4]", "STRING[80]", "(INT, REAL)", "enum/INT"),
  // fixing the type word and the descriptor class on the way; false without a type node.
  bool buildTypeText(StTypeID type, String& text, DWORD& typeWord, LONG& dscClass, LONG& state) const;
  // ---- descriptions (sy_st_symbtable_descr.cpp)
  // The attribute word of a description (sy_attribute_bits.h): program-unit kind, scope, table,
  // access, readable and writable, retain; bit 31 once built. False for an entry without
  // operand, an access without bit, or an operand that names no entry and is no direct one.
  bool getAttributeWord(OperandEntry& entry, DWORD& word);
  // Bits 24-27 cleared, then readable and online writable (without the read-only allowance).
  bool setEntryAttrBits(const StASMOperand* operand, DWORD& word);
  // Appends the description's type text ("'Block' = (INT, REAL)", "'main'", "INT[0..3]") and
  // fixes type word and class as buildTypeText does; a text decorated with "@@" is cut there.
  // The caller starts with an empty text, 0x101E, class 8 and TT_INITIAL.
  using StSymbTable::getTypeName;
  bool getTypeName(OperandEntry& entry, String& text, DWORD& typeWord, LONG& dscClass, LONG& state);
  // Whether the operand stands for a program unit; with text, appends its quoted name, or the
  // kind word ("FUNCTION_BLOCK", ...) when the text stays empty. False for a table in error or
  // an entry without operand.
  bool getPOUTypeText(OperandEntry& entry, bool& isPOU, String* text) const;
  // Cuts the text before its first "@@"; a quoted name gets its closing apostrophe back.
  static void stripTypeDecoration(String& text);

  // 0 when the value may be assigned to the type: element counts of arrays and structures (29),
  // enumeration values (10 not a number, 33 not a value), ANYOBJECT names ("TO#NIL" always;
  // 0xBE04000A not a text; the decoder's code for a name it cannot resolve); 0xFFFF for a type
  // or constant that does not fit.
  // navigator: the host's project object (IMC_ProjectNavigate, IMC_InstallNavigate).
  DWORD checkAssignCompatibility(StTypeID type, const StConstantVal* constant, const VARIANT& value,
                                 IUnknown* object = nullptr, IUnknown* navigator = nullptr) const;
  // The navigator's half of an ANYOBJECT check: the installed type of the object (its name
  // after "TO", lower-cased) must be the TO type that declares the ANYOBJECT type, or one
  // canAssignTO accepts beside it. 0; 0xBE04FFFF without the host's interfaces or for a TO
  // type without name; 0xBE04000D not declared; 0xBE04000A incompatible; a host's result word.
  DWORD checkObjectType(StTypeID type, const GUID& objectID, IUnknown* navigator) const;
  // Gives the array-typed system variable of the global scope at the address a new element
  // count; false for count 0, no such variable, one with an initial value, or no array type.
  virtual bool setArrayDimension(LONG address, LONG count);

  // ---- initial values and new entries (sy_st_symbtable_init.cpp)
  // Answers of the member operations besides 0 and the conversion codes (SyConvCode).
  static constexpr DWORD kMemberVarNotFound = 5;
  static constexpr DWORD kMemberWrongKind = 10;  // no task variable, or a member of another kind
  static constexpr DWORD kMemberUnchanged = 101;  // nothing to store: the value is the one in force
  // Refusals of canAssignTO.
  static constexpr DWORD kTONotATOType = 2;
  static constexpr DWORD kTONotInRange = 3;
  static constexpr DWORD kTOIncompatible = 4;
  // The entry's initial value, or the default of its type; with element, its element number
  // index (the value must then be structured). object and project are the decode contexts.
  bool getInitValueVariant(StSymbEntryID id, VARIANT& out, bool element = false, LONG index = 0,
                           IUnknown* object = nullptr, IUnknown* project = nullptr) const;
  // The part of the initial value the operand addresses: of its entry (a system variable in a
  // table of mode other than 0 reads its object's start values first), else of the entry's
  // type entry, else the default of the operand's type.
  bool getOperandInitValue(const StASMOperand* operand, VARIANT& out, IUnknown* object = nullptr,
                           IUnknown* project = nullptr) const;
  // The same part as text ("(INT)5" withType); false without a value of the entry or its type.
  bool getOperandInitValueText(const StASMOperand* operand, String& out, bool withType = false,
                               IUnknown* object = nullptr, IUnknown* project = nullptr) const;
  // The text of the entry's own initial value; false without one.
  bool getEntryInitValueText(StSymbEntryID id, String& out, bool withType = false, IUnknown* object = nullptr,
                             IUnknown* project = nullptr) const;
  bool hasInitValue(StSymbEntryID id) const;
  // The task variable's initial value as text; without one, its members' values in member
  // order. 0, kMemberVarNotFound, kMemberWrongKind or the conversion's code.
  DWORD getTaskVarInitValueText(StSymbEntryID id, String& out, bool withType = false) const;
  // The initial value of member (a system variable of the task variable's type) in the task
  // variable: the element at the member's address of the variable's value, else the member's
  // own. 0; kMemberVarNotFound, kMemberWrongKind, 0xFFFF; kMemberUnchanged with changedOnly
  // when it is the member's declared value (or zero without one). plain: no decoding of names.
  DWORD getMemberInitValue(StSymbEntryID variable, StSymbEntryID member, VARIANT& out, bool changedOnly, bool plain,
                           IUnknown* object = nullptr, IUnknown* project = nullptr) const;
  DWORD getMemberInitValueByName(StSymbEntryID variable, std::string_view name, VARIANT& out, bool changedOnly,
                                 bool plain, IUnknown* object = nullptr, IUnknown* project = nullptr) const;
  // Sets the member's element of the variable's value; a variable without one gets a new
  // structured value of every member's value. kMemberUnchanged when the value is in force.
  DWORD setMemberInitValue(StSymbEntryID variable, StSymbEntryID member, const VARIANT& value,
                           IUnknown* object = nullptr, IUnknown* project = nullptr);
  DWORD setMemberInitValueByName(StSymbEntryID variable, std::string_view name, const VARIANT& value,
                                 IUnknown* object = nullptr, IUnknown* project = nullptr);
  // The entry loses its initial value; a constant no other entry may share leaves the table.
  bool removeInitValue(StSymbEntryID id);
  // A new task variable of the type entry's type; an in/out (read-write) one is held by
  // reference. The invalid ID when the type entry or its type is missing.
  StSymbEntryID addVariableEntry(std::string_view name, StRangeID vr, StRangeID nr, LONG access, LONG address,
                                 StSymbEntryID typeEntry, StSymbEntryID unit);
  using StSymbTable::addSysVarEntry;
  // A new system variable of an elementary type in the owner's member ranges.
  StSymbEntryID addSysVarEntry(std::string_view name, StSymbEntryID owner, StSymbEntryID toTypeRef, LONG basicType,
                               LONG address, StSymbEntryID unit);
  // 0 when the TO type named (a version suffix ".3.1" dropped) is declared beside the TO type
  // and of its base type; kTONotATOType, kTONotInRange, kTOIncompatible, each traced.
  DWORD canAssignTO(StSymbEntryID toType, std::string_view typeName) const;

  // ---- operand ranges, sub-symbols and filters (sy_st_symbtable_filter.cpp)
  // Filter bits of the listings, as the host passes them through (-1 passes every parent).
  static constexpr DWORD kFilterAll = 0xFFFFFFFF;
  // The member operands of the parent (or, for an entry without operand, of the global scope)
  // that pass the filter, each a new operand the caller owns. An array parent lists the
  // elements in the window [start, start + count) (count -1: all). TSI# names and "$$" never
  // appear. False when the table is unusable or the parent's members cannot be had.
  bool getOperandsInRange(OperandEntry& parent, std::vector<StASMOperandPtr>& out, DWORD filter, LONG start,
                          LONG count, bool expandTO, bool perTable);
  // The element operands of an array parent; false without operand, for a window outside the
  // array or when an element cannot be made.
  bool getArraySubSymbols(OperandEntry& parent, std::vector<StASMOperandPtr>& out, LONG start, LONG count);
  // The operand of one member of the parent (or of the global scope); null when none results.
  StASMOperandPtr createMemberOperand(OperandEntry& parent, const StSyBaseSymbEntry& member, StRangeID vr,
                                      StRangeID nr, bool byName);
  // Whether the parent may be listed at all, and whether the entry is listed below it.
  bool matchesOperandFilter(OperandEntry& parent, DWORD filter, bool expandTO);
  bool matchesEntryFilter(OperandEntry& parent, const StSyBaseSymbEntry& entry, DWORD filter, bool perTable);
  // Appends the IDs of the entries whose names begin with the fragment (all for none), in name
  // order, the first visible (or exactly declared) entry of each name that passes the filter
  // (0: no filter).
  void getSymbolsByNameFragment(StSymbEntryIDVect& out, StRangeID vr, StRangeID nr, DWORD filter, bool exact,
                                const char* fragment);

  // ---- memory segments (sy_st_symbtable_memory.cpp). Addresses of the global scope's
  // variables are offsets in their segment: bits 24-31 the segment, ST_ADDRESS_UNASSIGNED while
  // unplaced. Short codes; callers widen them.
  static constexpr DWORD kSegData = 0xF4;
  static constexpr DWORD kSegStack = 0xFD;
  static constexpr DWORD kArrangeOk = 0;
  static constexpr DWORD kArrangeNoFrameProps = 6;
  static constexpr DWORD kArrangeUnusable = 13;
  static constexpr DWORD kArrangeNoSpace = 55;
  static constexpr DWORD kArrangeWarning = 83;
  static constexpr DWORD kAddrOverlaps = 4;
  static constexpr DWORD kAddrNoAlignment = 10;
  static constexpr DWORD kAddrOutOfRange = 60;
  static constexpr DWORD kNoSegmentAccess = 150;
  // The largest frame the system-variable numbering gives.
  static constexpr LONG kMaxSysVarFrame = 0xFFFFFE;
  // Set by numberFrameSysVars.
  static constexpr DWORD kFlagSysVarsNumbered = 0x1000;
  // Places the variables of the global scope in the frame's segment [start, limit): retain
  // variables first, then the others, fixed addresses kept (reset: none kept). Stores the
  // frame's retain and frame sizes; changed tells whether an address moved. kArrangeOk,
  // kArrangeWarning (a non-retain variable fixed inside the retain part), kArrangeNoSpace,
  // kArrangeUnusable (table or frame entry), kArrangeNoFrameProps.
  DWORD arrangePlanInterfMemory(bool reset, StSymbEntryID frameID, DWORD start, DWORD limit, bool& changed);
  // 0 when a variable of the type may lie at the address inside [lower, upper) (whole, aligned,
  // clear of the placed globals); kAddrOutOfRange, kAddrNoAlignment or kAddrOverlaps.
  DWORD checkNewAddr(DWORD address, StTypeID type, DWORD lower, DWORD upper) const;
  // The first free aligned offset for the type among the placed globals, or limit.
  DWORD findFreeAddr(StTypeID type, DWORD start, DWORD limit) const;
  // Places the data-segment variables declared exactly in (vr, nr), retain ones first; the
  // others start after the retain part rounded up to 8. False when an offset overflows.
  bool arrangeSegment(StRangeID vr, StRangeID nr, LONG& totalSize, LONG& retainSize);
  // The end of the placed retain variables of the data segment rounded up to 8; INT_MAX when
  // one is unplaced or the end overflows.
  LONG getRetainSegmentEnd() const;
  // Numbers the system variables of the frame's member ranges in name order by their
  // flattened element counts; false without frame properties or beyond kMaxSysVarFrame.
  bool numberFrameSysVars(StSymbEntryID frameID);
  // The online address of a segment offset (access kind 10, address form 1); 0, or
  // kNoSegmentAccess when the table offers no segment access.
  DWORD makeSegmentAddress(DWORD offset, DWORD length, SyAddrDescr& out) const;

  // ---- the memory map of a segment (sy_mem_mapping.cpp)
  // Enters the variables of the global scope (not imported) that lie in [start, start + size):
  // global variables when the table has the HMI context, interface variables when it has the
  // zero address context. False when entering one fails (the entries before stay).
  bool getMemMappingOfSegment(SyMemoryMap& map, LONG size, LONG start);
  // Enters the operand's leaves (elementary values and STRINGs, at their offset from start),
  // descending into members and elements; operands held by reference and system variables
  // enter nothing. False for a leaf without entry, an offset already in the map or members
  // that cannot be listed.
  bool getMemMappingOfOperand(SyMemoryMap& map, StASMOperand& operand, LONG start);

  // ---- the data section (sy_data_section.cpp)
  static constexpr DWORD kDataSectionOk = 0;
  static constexpr DWORD kDataSectionFailed = 1;  // no section, table unusable, constant missing or not written
  static constexpr DWORD kDataSectionNotArranged = 2;
  static constexpr DWORD kDataSectionStructured = 3;
  // The constant at address 0 with its elements laid out; false for none.
  bool layoutConstant(StConstantVal* constant, bool countMode) const;
  // Writes the initial values of the data segment's variables (segment 0xF4 or 0), each at its
  // variable's address; kDataSectionStructured for a structured value unless allowed.
  DWORD writeDataSection(FsSecData* data, bool countMode, bool allowStructured);

  // ---- program-unit lists (sy_st_symbtable_poe.cpp)
  // Filter bits of listPOEs: 0x8 must be set; the kinds and scopes wanted.
  static constexpr DWORD kPOEFilterUnits = 0x8;
  static constexpr DWORD kPOEFilterTasks = 0x100;
  static constexpr DWORD kPOEFilterPrograms = 0x200;
  static constexpr DWORD kPOEFilterFunctionBlocks = 0x400;
  static constexpr DWORD kPOEFilterFunctions = 0x800;
  static constexpr DWORD kPOEFilterFlaggedFunctions = 0x1000;
  static constexpr DWORD kPOEFilterImport = 0x200000;
  static constexpr DWORD kPOEFilterExport = 0x400000;
  static constexpr DWORD kPOEFilterPrivate = 0x800000;
  // The namespace whose functions count as global ones.
  static constexpr const char* kFunctionNamespace = "function";
  static constexpr const char* kIllegalEnumText = "?illegal enum value?";
  // Appends the program units of the global scope (and of the namespace "function") that pass
  // the filter, with the start line the host tells (0 when it cannot). True.
  bool listPOEs(DWORD filter, POEList& out, IMC_POEInfo* info);
  // The parameters (access read-only, write-only, read-write) of the named unit with type and
  // initial value as texts; false when the unit or its members are not found or a value cannot
  // be shown (the records before stay).
  bool _listPOEParams(const char* name, POEParamList& out, IUnknown* object = nullptr, IUnknown* project = nullptr);
  // The first function, function block or program whose frame has these member ranges; the
  // invalid ID when none does.
  StSymbEntryID findFrameOwnerByMemberRange(StRangeID vr, StRangeID nr) const;
  // The first stack address of the frame of a function block or program with an instance type
  // (in the stack segment); INT_MAX for any other entry.
  LONG getStackFrameStart(StSymbEntryID id) const;

  // Kept from before: the constant of an ID (null when invalid) and the member-range code of
  // getMemberTypeNameByName.
  StConstantVal* getConstVal(StConstEntryID id) const;
  static constexpr DWORD kNoMemberRange = 5;

 protected:
  // Session := low 16 bits of timeCode, then the owner is told.
  void markChanged(DWORD timeCode);

 private:
  const StSyBaseSymbEntry* entryOf(StSymbEntryID id) const { return hasError() ? nullptr : findEntry(id); }
  StSyBaseSymbEntry* mutableEntryOf(StSymbEntryID id) { return hasError() ? nullptr : findEntry(id); }
  const StSyBaseTypeNode* nodeOf(StTypeID type) const;
  LONG kindOf(StSymbEntryID id) const;
  // A user operand over the entry (kinds 2, 6, 7, 8).
  LONG makeUserOperand(const StSyBaseSymbEntry& entry, StASMOperandPtr& operand) const;
  // The member ranges for the member lookups; false when they cannot be had.
  bool memberRanges(StSymbEntryID id, StRangeID& vr, StRangeID& nr) const;
  const StSyBaseSymbEntry* findMember(StSymbEntryID id, std::string_view name, bool& haveRange) const;
  // Class, flags and scope name of one resolved name; false when the kind is not classified.
  bool classifyScope(const StSyBaseSymbEntry& entry, const String& work, bool dot, SyVarScopeInfo& record) const;
  // Class 4 with the unit's name when the entry refers to a unit, else 2.
  void unitScope(const StSyBaseSymbEntry& entry, SyVarScopeInfo& record) const;

  // The name of the installed type of the object, asked of the host.
  static DWORD objectTypeName(const GUID& objectID, IUnknown* navigator, std::string& name);
  // Descriptions.
  void variableAttrBits(const OperandEntry& entry, DWORD& word) const;
  void tableAttrBits(const StSyBaseSymbEntry& entry, LONG stabNo, DWORD& word) const;
  static bool finishAttrWord(const StASMOperand& operand, DWORD& word);
  bool appendTypeName(OperandEntry& entry, String& text, DWORD& typeWord, LONG& dscClass, LONG& state) const;
  // The name of the type the symbol entry declares; an anonymous array its declaration text.
  bool declaredTypeName(const StSyBaseSymbEntry& symbol, const StSyBaseSymbEntry& variable, StTypeID operandType,
                        String& name) const;

  // Initial values.
  const StConstantVal* initValueOf(const StSyBaseSymbEntry* entry) const;
  static DWORD convertInitValue(const StConstantVal* value, VARIANT& out, bool plain, IUnknown* object,
                                IUnknown* project);
  // A copy of the part of whole at position (bytes, or flattened nodes in countMode) of type.
  StConstantValPtr partAt(const StConstantVal& whole, LONG position, bool countMode, StTypeID type) const;
  // A copy of the part of the initial value the operand addresses (getOperandInitValue); the
  // default of its type only withDefault.
  StConstantValPtr operandInitPart(const StASMOperand* operand, bool withDefault) const;
  // A structured value of the variable's members: memb takes fresh, the others their own value
  // or their type's default, each at its member's address.
  StConstantValPtr memberValues(const StSyBaseSymbEntry& var, const StSyBaseSymbEntry* memb,
                                const StConstantVal* fresh) const;
  DWORD memberPair(StSymbEntryID variable, StSymbEntryID member, const StSyBaseSymbEntry*& var,
                   const StSyBaseSymbEntry*& memb) const;
  DWORD memberOfVariable(StSymbEntryID variable, std::string_view name, StSymbEntryID& member) const;
  static StConstantVal* elementAtAddress(const StConstantVal& value, LONG address);
  DWORD storeMemberValues(const StSyBaseSymbEntry& var, const StSyBaseSymbEntry& memb, const StConstantVal& fresh);

  // Program-unit lists: the unit's record when the filter selects it; the start line asked.
  bool selectPOE(const StSyBaseSymbEntry& entry, DWORD filter, POEListEntry& record) const;
  static LONG startLineOf(const String& name, IMC_POEInfo* info);
  // The parameter's type and value texts; false ends the list, skip leaves the member out.
  bool paramTypeText(const StSyBaseSymbEntry& member, String& text) const;
  bool paramValueText(const StSyBaseSymbEntry& member, String& text, bool& skip, IUnknown* object,
                      IUnknown* project) const;

  // Memory segments: size and alignment of a variable of the type in this table's mode; the
  // placed globals of the global scope.
  DWORDLONG placeSizeOf(StTypeID type) const;
  DWORD placeAlignmentOf(StTypeID type) const;
  DWORD segmentAlignment() const;
  void collectPlacedGlobals(SyOccupancyMap& placed) const;
  // Memory map: the type word a leaf is entered with (an enumeration's base type), one leaf.
  StTypeSpec mapTypeWordOf(StTypeID type) const;
  bool mapLeaf(SyMemoryMap& map, const StASMOperand& operand, StTypeSpec word, LONG start);

  USHORT m_session = 0;
  ISyStabOwner* m_owner = nullptr;
  LONG m_stabNo = 0;
  SyTableVersion m_version;
};
