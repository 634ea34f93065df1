// CpSymbTable: the symbol table as a compiler builds it. It is a StSymbTable (a virtual base,
// so that a configuration-side table can also derive from the access-side table) plus what
// building needs: an index from a namespace's member ranges to its entry, a pool of
// temporaries, and a CpConstValTable that places constants in the constant area.
//
// A compiler declares namespaces and units, types, variables and POU frames through the
// add* operations, lays out members, frames, globals and constants (cp_layout.cpp) and builds
// operands for constants, parameters and calls (cp_operands.cpp); the table is then written
// through the base's section writer.
//
// Every operation first asks hasError and, while it is true, answers its failure value
// (invalid ID, null, false, -1 or an error code) without change. A failed creation leaves
// the entries created so far in the table.
//
// Borrowing: a table built over another table's parts (CpBorrowedParts) lets go of exactly
// those parts before the base destructor runs; the lender keeps them.
//
// Attributes the entry kinds have no field for (entry flags, the reference attributes and
// the unit class and attribute) are kept by this table beside the entries, in memory only,
// like the tag word (the base entry's owner word).
//
// With a virtual base the most-derived class builds the StSymbTable: a class deriving from
// this one constructs the base with the constant table it wants; this table then finds its
// CpConstValTable among the base's parts (none when the base holds another kind).
//
// Thread rules: like every symbol table, used by one thread at a time; no locks.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "base/st/stsymtab/cp_consttable.h"
#include "base/st/stsymtab/cp_datadescr.h"
#include "base/st/stsymtab/cp_funcarg.h"
#include "base/st/stsymtab/st_operand.h"
#include "base/st/stsymtab/st_symbtable.h"

class CpMemImage;
class StASMTempOperand;
class StASMConstOperand;
class StASMDirectOperand;

// The parts of an existing table a CpSymbTable may be built over; null parts are created.
struct CpBorrowedParts {
  StSyStringTable* strings = nullptr;
  StSyEntryTable* entries = nullptr;
  StSyConstValTable* constants = nullptr;
  StSyRangeTable* validityRanges = nullptr;
  StSyRangeTable* nameRanges = nullptr;
  StSyTypeTable* types = nullptr;
  StRangeID globalVR = StRangeID::zero;
  StRangeID globalNR = StRangeID::zero;
};

// One member of a structure or frame being laid out: the entry and the node of its type
// (@MEMADR for a reference member).
struct CpMember {
  StSyBaseSymbEntry* entry = nullptr;
  const StSyBaseTypeNode* node = nullptr;
};
using CpMemberList = std::vector<CpMember>;

// A range of a type's layout in the string map (buildStringMap).
struct CpStringRange {
  enum Kind : LONG { PLAIN = 0, STRING = 1, STRING_ARRAY = 2, OPEN = 3 };
  LONG kind = OPEN;
  LONG start = 0;
  LONG end = 0x7FFFFFFF;
  DWORD alignment = 1;
  std::list<CpStringRange> sub;  // the element's map of a STRING_ARRAY
  LONG elemSize = 0;
};
using CpStringMap = std::list<CpStringRange>;

// An initialiser element of createInitConstant: a value and how often it repeats.
struct CpInitElement {
  const StConstantVal* value = nullptr;
  LONG count = 1;
};

class CpSymbTable : public virtual StSymbTable {
 public:
  // Results of the frame and signature builders.
  enum BuildResult : LONG { BUILD_OK = 0, BUILD_ENTRY = 1, BUILD_LAYOUT = 2, BUILD_OPERAND = 3 };
  // Errors of createInitConstant.
  enum InitError : LONG { INIT_OK = 0, INIT_ENTER = 1, INIT_CONVERT = 2, INIT_SHAPE = 3 };
  // Frame-property flags.
  static constexpr DWORD kFrameHasID = 0x1;
  static constexpr DWORD kFrameLaidOut = 0x2;
  static constexpr DWORD kFrameInstanceRef = 0x10000;
  // Entry flags kept beside the entries.
  static constexpr DWORD kEntryInterface = 0x4;  // an input or in/out member
  static constexpr DWORD kEntryVoidOrReported = 0x8;
  // The first offset of a frame: the frame header.
  static constexpr LONG kFrameHeader = 16;
  static constexpr LONG kMaxFrameEnd = 0xEFFFFF;
  static constexpr LONG kMaxSegmentEnd = 0xFFFFFF;
  static constexpr LONG kGlobalsWarnSize = 0x10000;
  static constexpr DWORD kDirectSegment = 0xFC000000;
  static constexpr DWORD kFrameSegment = 0xFD000000;
  static constexpr DWORD kTaskFrameSegment = 0xFA000000;
  static constexpr const char* kArrayTypeNameFormat = "ARRAY[%d..%d] OF ";

  // A CpConstValTable with start address 0 becomes the base's constant table.
  explicit CpSymbTable(StRangeID tempScope = StRangeID::zero, StRangeID globalVR = StRangeID::zero,
                       StRangeID globalNR = StRangeID::zero);
  // The given table becomes the base's constant table.
  CpSymbTable(StRangeID tempScope, std::unique_ptr<CpConstValTable> constants,
              StRangeID globalVR = StRangeID::zero, StRangeID globalNR = StRangeID::zero);
  // Built over another table's parts; the constant-table pointer stays null.
  CpSymbTable(StRangeID tempScope, const CpBorrowedParts& parts);
  ~CpSymbTable() override;

  bool hasError() const override { return !m_temps || StSymbTable::hasError(); }
  StSymbEntryID findNameSpaceEntry(StRangeID membVR, StRangeID membNR) const override;

  CpConstValTable* getConstTable() const { return m_constTable; }
  DWORD getBorrowedParts() const { return m_borrowed; }

  // ---- entry building (cp_build.cpp): the new entry's ID, invalid on failure.
  StSymbEntryID addNameSpace(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR, StRangeID membNR,
                             StTypeID type, LONG address, StSymbEntryID requested = StSymbEntryID::invalid);
  StSymbEntryID addDeviceType(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR, StRangeID membNR);
  StSymbEntryID addDevice(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR, StRangeID membNR);
  StSymbEntryID addTO(const String& name, StRangeID vr, StRangeID nr, StSymbEntryID typeEntry, LONG address);
  // Unit classes 1 and 2 only.
  StSymbEntryID addUnit(const String& name, StRangeID vr, StRangeID nr, LONG unitClass, StRangeID membVR,
                        StRangeID membNR);
  StSymbEntryID addPackageType(const String& name, StRangeID vr, StRangeID nr);
  StSymbEntryID addTask(const String& name, StRangeID vr, StRangeID nr, StRangeID membVR, StRangeID membNR);
  // Kinds 6, 7 and 8.
  StSymbEntryID addPOU(LONG kind, const String& name, StRangeID vr, StRangeID nr, StRangeID membVR,
                       StRangeID membNR, StSymbEntryID typeRef, DWORD tag);
  // The result variable of a function; resultFlag needs type ID 1 (else invalid, the entry
  // stays).
  StSymbEntryID addResultVar(StSymbEntryID function, StTypeID type, StSymbEntryID typeRef, bool resultFlag);
  StSymbEntryID addVariable(const String& name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef,
                            LONG access, DWORD tag);
  StSymbEntryID addGlobalVar(const String& name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef,
                             LONG access, bool retain, DWORD tag);
  StSymbEntryID addDirectVar(const String& name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef,
                             DWORD address, bool readOnly);
  StSymbEntryID addConstant(const String& name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef,
                            StConstEntryID value, DWORD tag);
  // The type reference's entry must declare the same type.
  StSymbEntryID addUserType(const String& name, StRangeID vr, StRangeID nr, StTypeID type, StSymbEntryID typeRef,
                            DWORD tag);
  StSymbEntryID addArrayType(const String& name, StRangeID vr, StRangeID nr, StTypeID elemType, LONG lower,
                             LONG upper, DWORD tag);
  // Creates the enumerators (kind 1, in the enumeration's own ranges) with the values 0, 1, ...
  StSymbEntryID addEnumType(const String& name, StRangeID vr, StRangeID nr, const std::list<String>& enumerators);
  // Starts an enumeration whose enumerators follow one by one (addEnumerator).
  StSymbEntryID beginEnumType(const String& name, StRangeID vr, StRangeID nr);
  StSymbEntryID addEnumerator(const String& name, LONG value);
  // Lays out the members (entry IDs of variables) and gives the type its default value.
  StSymbEntryID addStructType(const String& name, StRangeID vr, StRangeID nr, const StSymbEntryIDVect& members);
  StTypeID getEnumUnderConstruction() const { return m_enumType; }

  // ---- signatures and frames (cp_layout.cpp)
  LONG buildFunctionType(StSymbEntryID function, const StSymbEntryIDVect& params, LONG givenSize);
  LONG buildFrame(StSymbEntryID owner, StSymbEntryIDVect& placed);
  // Members with access 2, with access 4 and with access 3 that have a type.
  bool countParameters(StSymbEntryID owner, LONG& inputs, LONG& inOuts, LONG& outputs) const;
  StSymbEntryID getFBTypeOfInstance(StSymbEntryID id) const;

  // ---- address assignment (cp_layout.cpp)
  bool collectMembers(const StSymbEntryIDVect& ids, CpMemberList& members) const;
  static DWORD maxAlignment(const CpMemberList& members, DWORD fixedAlignment);
  LONG placeMembers(const CpMemberList& members, LONG start, DWORD endAlignment) const;
  static bool shiftAddresses(const CpMemberList& members, LONG delta);
  bool checkMembersFit(const CpMemberList& members) const;
  bool placeLocals(StSymbEntryID owner, StSymbEntryIDVect& listed);
  bool placeGlobals(const StSymbEntryIDVect& ids, LONG start, LONG& runningSize, LONG& end,
                    StSymbEntryID& firstPast64K, StSymbEntryID& failing);
  bool frameSizeConstants(StSymbEntryID owner, StConstEntryID& first, StConstEntryID& second, bool split);
  StConstEntryID memberOffsetConstant(StSymbEntryID owner, StSymbEntryID member);
  bool setEntryAddress(StSymbEntryID id, LONG address);
  LONG getFrameSizes(StSymbEntryID owner, LONG& retainSize) const;
  bool buildStringMap(StTypeID type, CpStringMap& ranges) const;

  // ---- data description and initial values (cp_describe.cpp)
  // Options: 0 only variables whose type holds ANYOBJECT, @MEMADR or STRING values; any
  // other value also those of plain elementary data.
  bool describeSegment(StSymbEntryID owner, CpMemImage* image, CpDataDescrBuilder* builder, LONG options,
                       DWORD segment);
  // Results of writeConstImage.
  enum ConstImageResult : LONG { IMAGE_OK = 0, IMAGE_REFUSED = 1, IMAGE_NO_AREA = 2 };
  LONG writeConstImage(CpMemImage* image) const;

  // ---- operands (cp_operands.cpp)
  std::unique_ptr<CpfuncArgList> createArgList(StSymbEntryID callee, StSymbEntryID currFrame) const;
  StASMOperandPtr createFBOperand(StSymbEntryID id) const;
  StASMOperandPtr createCallOperand(StSymbEntryID id, StSymbEntryID frame, const StASMOperand& instance,
                                    std::list<StASMOperandPtr>& params, std::list<StASMOperandPtr>& outParams) const;
  StASMOperandPtr createConstOperand(StConstEntryID cid) const;
  StConstEntryID createInitConstant(StTypeID type, const std::list<CpInitElement>& elements, LONG& error);
  StASMOperandPtr createIntConstOperand(LONG value);
  StASMOperandPtr createConstOperandFromText(const String& text, LONG type);
  StASMOperandPtr createConstOperandOfType(LONG value, StTypeID type);
  bool replaceConstByNamedConst(StASMOperandPtr& operand) const;
  bool changeOperandType(StASMOperand* operand, StTypeID type, bool keepName);
  void beginTemporaries(StRangeID scope);
  StASMOperandPtr createTempOperand(StTypeID type, LONG count);
  // Gives a temporary back to the pool.
  bool releaseTemp(StSymbEntryID id);
  StASMOperandPtr createInstanceRefOperand(StSymbEntryID owner) const;
  std::unique_ptr<StConstantElem> getOperandConstant(const StASMOperand& operand) const;
  LONG getOperandStringSize(const StASMOperand& operand) const;
  bool createMemberOperands(const StASMOperand& operand, std::list<StASMOperandPtr>& members) const;

  // ---- queries and setters on entries (cp_symbtable.cpp)
  const String* getName(StSymbEntryID id) const;
  DWORD getTag(StSymbEntryID id) const;
  String getEntryTypeName(StSymbEntryID id) const;
  bool getMemberRanges(StSymbEntryID id, StRangeID& membVR, StRangeID& membNR) const;
  bool setMemberRanges(StSymbEntryID id, StRangeID membVR, StRangeID membNR);
  bool setTaskFrameID(StSymbEntryID task, StFrameID frame);
  bool hasFrameID(StSymbEntryID id) const;
  bool copyFrameProperties(StSymbEntryID id, const StFrameProperties& props);
  bool getUnitAttributes(StSymbEntryID unit, LONG& unitClass, LONG& attribute) const;
  bool isParameter(StSymbEntryID id) const;
  bool isReference(StSymbEntryID id) const;
  bool isSecondReference(StSymbEntryID id) const;
  void setSecondReference(StSymbEntryID id, bool on);
  bool isEntryReadable(StSymbEntryID id) const;
  bool isEntryWritable(StSymbEntryID id) const;
  DWORD getEntryFlags(StSymbEntryID id) const;
  // A shared DINT constant holding the type's size (padded to its alignment when asked).
  StConstEntryID sizeOfConstant(StTypeID type, bool padded);
  StConstEntryID getInitConstID(StSymbEntryID id) const;
  void markEntriesForExport(const StSymbEntryIDVect& ids);
  void markPOUsForExport(bool onlyUnitAttributeZero);
  void hideEntries(const StSymbEntryIDVect& ids);

 protected:
  // The attributes kept beside the entries.
  struct EntryAttrs {
    DWORD flags = 0;
    bool reference = false;
    bool secondReference = false;
    LONG unitClass = 0;
    LONG unitAttribute = 0;
  };
  // A temporary of the pool and whether it is handed out.
  struct Temp {
    StSymbEntryID id;
    bool inUse = false;
  };
  using TempPool = std::map<StTypeID, std::vector<Temp>>;

  EntryAttrs& attrs(StSymbEntryID id) { return m_attrs[id]; }
  const EntryAttrs* findAttrs(StSymbEntryID id) const;
  // The entry when the table is sound and holds it.
  StSyBaseSymbEntry* entryOf(StSymbEntryID id) const { return hasError() ? nullptr : findEntry(id); }
  // createEntry for a copy of the name.
  StSymbEntryID create(const String* name, StRangeID vr, StRangeID nr, LONG kind, StSyBaseSymbEntry*& entry,
                       StSymbEntryID requested = StSymbEntryID::invalid);
  static void initFrame(StSyBaseSymbEntry& entry, StRangeID membVR, StRangeID membNR);
  StConstEntryID sharedIntConstant(LONG value);
  StSymbEntryID findResultVar(const StSyBaseSymbEntry& function) const;
  void frameMembers(const StSyBaseSymbEntry& owner, std::vector<StSyBaseSymbEntry*>& members) const;
  const StSyBaseTypeNode* memberNode(const StSyBaseSymbEntry& member) const;
  LONG memberSize(const StSyBaseSymbEntry& member) const;
  DWORD memberAlignment(const StSyBaseSymbEntry& member) const;
  bool walkStringMap(StTypeID type, LONG& offset, CpStringMap& ranges, int depth) const;
  bool typeHoldsString(StTypeID type, int depth) const;
  StConstEntryID createStructDefault(StTypeID type, const CpMemberList& members);
  StASMOperandPtr constOperandFor(StConstEntryID cid) const;
  StASMOperandPtr replaceByInstance(const StASMOperand& param, const StASMOperand& instance) const;
  bool typeIsDescribed(StTypeID type, LONG options, int depth) const;
  bool entryIsDescribed(const StSyBaseSymbEntry& e, LONG options) const;
  bool describeType(const CpDescrKey& key, LONG options, CpDataDescrBuilder& builder) const;

  // Null only while the pool is missing; hasError is then true.
  std::unique_ptr<TempPool> m_temps;

 private:
  void setUp();

  StRangeID m_tempScope;
  CpConstValTable* m_constTable = nullptr;
  StTypeID m_enumType = StTypeID::invalid;
  StSymbEntryID m_enumEntry = StSymbEntryID::invalid;
  DWORD m_borrowed = 0;
  std::map<std::pair<StRangeID, StRangeID>, StSymbEntryID> m_nameSpaces;
  std::map<StSymbEntryID, EntryAttrs> m_attrs;
};
