// SymbolAccessImpl: the engine behind a symbol-access facade. The facade owns exactly one
// engine (ISymbolAccessOwner, sy_access_owner.h); the engine holds no table of its own: it
// works over the facade's container of loaded tables, resolves variable paths into operands
// (findMcSymbol, sy_access_path.cpp with the parser of sy_path_parser.h), and asks the owner
// hooks for what differs between a type and an instance.
//
// Limits: a request expands an array into at most 2000 elements (more only when the machine
// has memory to spare), and a variable read online is smaller than 4096 bytes (a system
// variable: elementary items).
//
// Results: bare short codes (0x0D, 0x83, 0x84, 0xFFFF) where the caller widens them, full
// codes 0xBE04xxxx elsewhere, as each operation says.
//
// Thread rules: no lock. The scanner is shared by all operations of one engine, so calls on
// one engine must not overlap; the facades' apartment guarantees that.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "base/st/stsymtab/st_id.h"
#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/engine/sy_access_owner.h"
#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/engine/sy_internal_values.h"
#include "base/st/symacc/cbjobs/sy_device_starts.h"
#include "base/st/symacc/cbjobs/sy_onl_var_services.h"
#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/cbjobs/sy_onl_addr_list.h"
#include "base/st/symacc/conv/sy_owned_variant.h"
#include "base/st/symacc/engine/sy_pou_addr_list.h"
#include "base/st/symacc/engine/sy_resolve_cache.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/str/string.h"
#include "platform/types.h"
#include "platform/variant.h"

class BubAnyPointer;
class CBubAddress;
class StBubAddrList;
class CmMessageHandler;
class StStdConstantVal;
struct ESBubAddress;
struct SyEnumEntry;
struct ESEnumEntry;
struct ESVarScopeInfo;
struct ESTisAddress;
struct ESVarAddress;
struct StTISAddress;
struct TraceCtx;

// A list of `count` entries given as a null pointer: refused with E_POINTER before anything is
// read or reserved for the count.
inline bool listMissing(DWORD count, const void* list) { return count != 0 && list == nullptr; }

// Variables to read offline: (variable address, table index). A single read, the common
// one, keeps its pair in place.
using SyAddrStabList = boost::container::small_vector<std::pair<DWORD, LONG>, 1>;

class SymbolAccessImpl final : public ISyInternalValues {
 public:
  // Most sub-symbols (array elements) one request may produce without the memory rule.
  static constexpr DWORD kMaxElements = 2000;
  // A variable read online must be smaller (bytes; items for a system variable).
  static constexpr DWORD kMaxTypeSize = 4096;
  // The memory rule: an element beyond the limit needs this many bytes of the tenth of the
  // available memory.
  static constexpr DWORDLONG kBytesPerElement = 500;
  static constexpr DWORDLONG kMemoryShare = 10;
  // Short codes handed to callers that widen them.
  static constexpr DWORD kTypeTooLarge = 0x83;
  static constexpr DWORD kTooManySubSymbols = 0x84;
  static constexpr DWORD kNameNotFound = 0x0D;
  // Lookup flags of findMcSymbol.
  static constexpr DWORD kLookupSymbols = 0x00000001;
  static constexpr DWORD kLookupUserOperands = 0x00000002;
  static constexpr DWORD kLookupMembers = 0x00100000;
  static constexpr DWORD kLookupByReference = 0x01000000;
  static constexpr DWORD kLookupAll = 0xFFFFFFFF;
  // Lookup modes: names declared exactly in the scope, or visible from it.
  static constexpr LONG kLookupExact = 0;
  static constexpr LONG kLookupVisible = 1;
  static constexpr LONG kAllStabs = -1;

  // Available memory in bytes (physical plus page file).
  using MemoryProbe = DWORDLONG (*)();

  explicit SymbolAccessImpl(ISymbolAccessOwner& owner);
  ~SymbolAccessImpl();
  SymbolAccessImpl(const SymbolAccessImpl&) = delete;
  SymbolAccessImpl& operator=(const SymbolAccessImpl&) = delete;

  // ---- life (sy_access_impl.cpp)
  // Makes the table with its variable container the standard table (index 0), emptying an
  // occupied slot first; false when the removal or the insertion fails.
  bool setStabReference(SyStSymbTable* stab, CSymAccInterface* varCont, bool preserve);
  DWORD setIndepMsgFiles(const String& first, const String& second);
  DWORD getIndepMsgFiles(String& first, String& second) const;
  // Null clears the hook.
  bool setValueChangeNotifier(ISySymAccessHook* hook);
  ISySymAccessHook* getValueChangeNotifier() const { return m_pSymAccessHook; }
  DWORD getMaxElements() const { return m_maxElements; }
  DWORD getMaxTypeSize() const { return m_maxTypeSize; }
  // Where getAvailableMemory asks; null restores the machine's memory status.
  void setMemoryProbe(MemoryProbe probe) { m_memoryProbe = probe; }

  // ---- shared helpers (sy_access_impl.cpp)
  // The operand's access path in any case; 0xFFFF without table or operand, 0x0D when the
  // path holds a '?'.
  DWORD getOperandName(const OperandEntry& entry, String& name);
  // 0 below the type-size limit, 0x83 at or above it, 0xBE04FFFF without table, operand or size.
  DWORD checkTypeSize(const OperandEntry& entry);
  // 0 for a non-array or an array within the element limit or the memory rule, else 0x84;
  // 0xBE04FFFF without table, operand or bounds.
  DWORD checkSubSymbolCount(const OperandEntry& entry);
  // Available physical memory plus available page file, in bytes.
  DWORDLONG getAvailableMemory() const;
  // Asks the owner once per stab number of a request (asked collects the numbers); 0 for a
  // direct address.
  [[nodiscard]] DWORD isOnlineConsistent(const OperandEntry& entry, std::vector<LONG>* asked);
  bool allStabsValid();
  static LONG getTypeCodeOfSpec(StTypeSpec word);
  static StTypeSpec getTypeSpecOfCode(LONG code);
  // The descriptor class of an entry kind whose type is not elementary.
  static LONG getDscClassOfTypeKind(LONG kind);
  // A CoTaskMem array of CoTaskMem copies: E_POINTER, E_OUTOFMEMORY or 0.
  static HRESULT copyStringListToCoTaskArray(const std::list<String>& list, DWORD* count, LPSTR** array);

  // ---- variable paths (sy_access_path.cpp)
  // Resolves a variable path into an operand of one of the tables (stabNo, or kAllStabs).
  // result is written only on success. Both scope words invalid: a global lookup. A path
  // resolved before over unchanged tables is answered from the resolve cache.
  DWORD findMcSymbol(const char* name, DWORD flags, OperandEntryAuto& result, StRangeID vr, StRangeID nr, bool quiet,
                     LONG lookupMode, LONG stabNo, bool firstElement);
  // One entry per name (empty where not found); the first failing code or 0.
  DWORD makeOperandList(DWORD count, const char* const* names, std::vector<OperandEntryAuto>& list);
  DWORD makeOperandList(DWORD count, const VARIANT* handles, std::vector<OperandEntryAuto>& list);

  // ---- offline values (sy_access_offline.cpp)
  // Fills the value (elementary or structure) from the container of the address.
  bool internalReadConstant(DWORD address, StConstantVal& value);
  // A new value of the container's type of the address, read from the container.
  DWORD getActValOfflineSingle(DWORD address, LONG stabIndex, StConstantValPtr& value);
  // Reads (address, table index) pairs: one VARIANT, or with the list flag a VARIANT array.
  HRESULT getActValOffline(const SyAddrStabList& list, VARIANT& out, bool listFlag, DWORD& result);
  // The stored value of a held handle whose address the resolve cache kept, straight from its
  // container when it is elementary; false (out empty) where the general read must answer.
  bool readHeldOffline(const VARIANT& handle, VARIANT& out);
  // The same read by the way the last held read kept, when the option reads the stored values
  // and nothing that way rests on moved; false (out empty) where the whole read must answer. The
  // facade asks it before the value operations' layers: a host reads a held handle again and
  // again.
  bool readKeptHeld(const VARIANT& handle, DWORD option, VARIANT& out);
  // Writes the value into the container with the checks of a system variable, dependent
  // arrays and side accesses; notify tells the offline jobs.
  DWORD internalSaveConstant(DWORD address, const StConstantVal& value, bool notify);
  // The VARIANT (index < 0) or its element index as a value of the operand's type, saved.
  DWORD internalSaveSysVar(const OperandEntry& entry, const VARIANT& value, LONG index);
  // Writes one VARIANT per operand (list flag) or one VARIANT to one operand; HRESULT 0.
  HRESULT setActValOffline(const std::vector<OperandEntryAuto>& list, const VARIANT& value, bool listFlag,
                           DWORD& result);
  DWORD notifyOfflineServ(DWORD address, const StConstantVal& value);
  // The description the system-variable server keeps the variable at address under: its
  // operand's TIS record. A write tells the server its value under it, so a watch of the
  // variable is filed under the same one. 0, or 0xBE04xxxx (traced in ctx) without one.
  [[nodiscard]] DWORD sysVarDescr(TraceCtx& ctx, DWORD address, SyAddrDescr& descr);
  // The description itself, then one for every elementary element of the value.
  void getSubTISAddrList(const SyAddrDescr& descr, const StConstantVal& value, std::list<SyAddrDescr>& out);
  static SyAddrDescr makeElementAddrRecord(const SyAddrDescr& descr, LONG offset, LONG typeCode);
  // The initialised value of each operand's type; false at the first that has none.
  bool makeCValList(const std::vector<OperandEntryAuto>& list, std::vector<StConstantValPtr>& values);

  // ---- system variables and container values (sy_access_sysvar.cpp)
  DWORD getSymbolAddr(const OperandEntry& entry, DWORD& address);
  DWORD getSymbolAddrByHdl(const VARIANT& handle, LONG& stabIndex, DWORD& address);
  DWORD getSysVarAddrByName(const char* name, DWORD& address, LONG& stabIndex, bool acceptAny);
  // Handle form: bare codes (0xFFFF, 0x32, widened handle codes); entry form: full codes.
  DWORD getSysVarHdlByAddr(DWORD address, VARIANT& handle);
  DWORD getSysVarHdlByAddr(DWORD address, OperandEntryAuto& entry);
  DWORD getAttributesByAddr(DWORD address, DWORD (&record)[4]);
  DWORD getAttributesByAddr(DWORD address, DWORD& bitField);
  DWORD getVarContAddrList(const DWORD (&filters)[8], bool withValueOnly, std::list<LONG>& addresses);
  DWORD getVarContValues(const std::list<LONG>& addresses, std::vector<OwnedVariant>& values);
  DWORD notifyValueChange(const std::list<LONG>& addresses);
  bool hasVarContEntries(const OperandEntry& entry);
  bool existVarContEntry(DWORD address);
  bool getSysVarComment(const OperandEntry& entry, String& text);
  bool getSysVarText(const char* name, String& text);

  // ---- units (sy_access_units.cpp): values along an operand list, converted in place
  // between the current and the default units; 0xFFFF for an empty list.
  DWORD convertToDefUnit(const std::vector<OperandEntryAuto>& list, VARIANT& values);
  DWORD convertFromDefUnit(const std::vector<OperandEntryAuto>& list, VARIANT& values);
  DWORD internalConvertValToDefUnit(DWORD address, const StConstantVal& value, VARIANT& variant);
  DWORD internalConvertValFromDefUnit(DWORD address, const StConstantVal& value, VARIANT& variant);

  // ---- entry descriptions (sy_access_dsc.cpp)
  // Description mask bits.
  static constexpr DWORD kDscName = 0x01;
  static constexpr DWORD kDscTypeName = 0x02;
  static constexpr DWORD kDscComment = 0x04;
  static constexpr DWORD kDscClass = 0x08;
  static constexpr DWORD kDscTypeCode = 0x10;
  static constexpr DWORD kDscAttributes = 0x20;
  static constexpr DWORD kDscInitValue = 0x40;
  DWORD getEntryDescription(DWORD mask, const char* name, CSySymbolDescr& dsc);
  // 0, 0x1E (incomplete, accepted by the list builders) or an error code.
  DWORD getEntryDescription(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc);
  // False leaves the type name to getTypeName.
  bool getVarDsc(DWORD mask, OperandEntry& entry, CSySymbolDescr& dsc);
  void getTypeName(DWORD mask, OperandEntry& entry, String& name, LONG& dscClass, DWORD& typeWord);
  HRESULT getSymbolName(const VARIANT& handle, DWORD* typeCode, LPSTR* name, DWORD* result);

  // ---- handle and name lists (sy_access_lists.cpp). Each sets result to 0 first and answers
  // S_OK when it ran to its end, also when result reports a failure; E_POINTER for a null
  // out-pointer, E_OUTOFMEMORY where an allocation failed. Lists are task memory the caller
  // owns: VARIANTs (symbol handles or VT_EMPTY) or strings, count beside them.
  // The element filter of an array slice.
  static constexpr DWORD kSliceFilter = 0x30007;
  // Option bit 25 of the global lists: only symbols the variable containers hold a value for.
  static constexpr LONG kOptionWithValues = 0x2000000;
  HRESULT getGlobalSymbHdl(LONG option, DWORD* count, VARIANT** handles, DWORD* result);
  HRESULT getGlobalSymbNames(LONG option, DWORD* count, LPSTR** names, DWORD* result);
  HRESULT getSubSymbHdlByHdl(const VARIANT& handle, DWORD filter, DWORD* count, VARIANT** handles, DWORD* result);
  HRESULT getSubSymbHdlByName(const char* name, DWORD filter, DWORD* count, VARIANT** handles, DWORD* result);
  // first is an array index; elements from there up to the upper bound, at most count.
  HRESULT getArraySubHdlByHdl(const VARIANT& handle, LONG first, DWORD count, DWORD* outCount, VARIANT** handles,
                              DWORD* result);
  HRESULT getArraySubHdlByName(const char* name, LONG first, DWORD count, DWORD* outCount, VARIANT** handles,
                               DWORD* result);
  // One VARIANT per name; a name no table holds stays VT_EMPTY.
  HRESULT getHdlByName(DWORD count, const char* const* names, DWORD* outCount, VARIANT** handles, DWORD* result);
  HRESULT internalGetArraySubHdl(OperandEntry& entry, LONG first, DWORD count, DWORD* outCount, VARIANT** handles,
                                 DWORD& result);
  // The list builders: handles of operands, handles of names, names of operands.
  HRESULT prepareHdlList(const std::vector<OperandEntryAuto>& list, DWORD* count, VARIANT** handles, DWORD& result);
  HRESULT prepareHdlList(DWORD count, const char* const* names, DWORD* outCount, VARIANT** handles, DWORD& result);
  HRESULT prepareNameList(const std::vector<OperandEntryAuto>& list, DWORD* count, LPSTR** names, DWORD& result);

  // ---- enumerations, array bounds and string lengths (sy_access_enums.cpp). Result set to
  // 0 first; S_OK unless said.
  // The enumeration's entries: the container's when it describes the variable, else the
  // type's; E_FAIL after an exception while building, E_OUTOFMEMORY; no list on failure.
  HRESULT getEnumEntryListByHdl(const VARIANT& handle, DWORD* count, ESEnumEntry** list, DWORD* result);
  HRESULT getEnumEntryListByName(const char* name, DWORD* count, ESEnumEntry** list, DWORD* result);
  HRESULT prepareEnumEntryList(const VARIANT& handle, std::list<SyEnumEntry>& entries, DWORD& result);
  HRESULT getArrayBoundsByHdl(const VARIANT& handle, LONG* lower, LONG* upper, DWORD* result);
  HRESULT getArrayBoundsByName(const char* name, LONG* lower, LONG* upper, DWORD* result);
  HRESULT getStringLengthByHdl(const VARIANT& handle, DWORD* length, DWORD* result);
  HRESULT getStringLengthByName(const char* name, DWORD* length, DWORD* result);

  // ---- lookups of the symbol checker (sy_access_checker.cpp)
  // Flags of the second resolution of a part that may be an enumeration value.
  static constexpr DWORD kLookupEnumValue = 0x10005;
  // Filter bits that let findSubSymbolsByName list anything (with a filter other than -1).
  static constexpr DWORD kFilterSubSymbols = 0x80010000;
  // Only symbols the variable containers hold a value for.
  static constexpr DWORD kFilterWithValues = 0x2000000;
  // An absolute dot-separated name whose parts may be program units, members or enumeration
  // values; enumValue tells whether the result is an enumeration value. 0, or the last
  // resolution's code (0xBE04000D when there was no table to search).
  DWORD findSymbolByAbsoluteName(const char* name, bool& enumValue, OperandEntryAuto& result, LONG lookupMode,
                                 LONG stabNo);
  // The global symbols of the tables that pass the filter; 0 when the list is not empty
  // afterwards, else 0xBE04000D.
  DWORD findSubSymbolsByName(DWORD filter, std::vector<OperandEntryAuto>& list, LONG stabNo);
  // The symbols whose names begin with the fragment (all for an empty one), appended to the
  // list in name order: below the parent when it holds an operand (only the parent's table),
  // else in the global scopes of the tables. excludeUnits refuses a program-unit parent and
  // lists only what is declared exactly in the range; userOperand keeps only bit 0 of the
  // flags below a variable. 0 when a table gave names, else 0xBE04000D.
  DWORD getSymbolsByNameFragment(const char* fragment, DWORD flags, const OperandEntry& parent,
                                 std::vector<OperandEntryAuto>& list, bool excludeUnits, LONG stabNo,
                                 bool userOperand);

  // ---- scope queries (sy_access_scope.cpp). Result set to 0 first; S_OK unless said.
  // One record per name (class 0, flags 0, empty scope name where no table classified it),
  // searched in the global scopes or in the program unit or namespace the scope names;
  // stabIndex (may be null) the table that answered.
  HRESULT getVarScopeInfoByName(const char* scope, DWORD count, const char* const* names, DWORD* outCount,
                                ESVarScopeInfo** list, DWORD* result, LONG* stabIndex);
  // Handles of names relative to the context symbol (0xBE04002E when it is not found).
  HRESULT getHdlByNameInScope(const char* context, DWORD count, const char* const* names, DWORD* outCount,
                              VARIANT** handles, DWORD* result);
  // Handles of the symbols below the context (null or empty: the standard table's globals).
  HRESULT getHdlInScope(const char* context, DWORD filter, DWORD* count, VARIANT** handles, DWORD* result);

  // ---- description lists, typed values and type names (sy_access_dsclist.cpp). Result set
  // to 0 first. A description list is a task-memory array of ESSymDsc records (sizeof apart:
  // 136 bytes here, the host's 92-byte record with 64-bit pointers); the caller frees the
  // texts, clears the values and frees the array. A name or handle not described gets the
  // defaults with the name "error occurred" and the result 0xBE04001E.
  static constexpr const char* kDscErrorName = "error occurred";
  HRESULT getDscByName(DWORD option, DWORD count, const char* const* names, DWORD* outCount, ESSymDsc** list,
                       DWORD* result);
  HRESULT getDscByHdl(DWORD option, DWORD count, const VARIANT* handles, DWORD* outCount, ESSymDsc** list,
                      DWORD* result);
  // A new initialised value of the symbol's type as the host edits it.
  HRESULT getTypedVariantByName(const char* name, VARIANT* value, DWORD* result);
  HRESULT getTypedVariantByHdl(const VARIANT& handle, VARIANT* value, DWORD* result);
  // The names of the elementary types: E_POINTER, E_OUTOFMEMORY or S_OK.
  HRESULT getBaseTypeNames(DWORD* count, LPSTR** names);
  // User comments cannot be changed: E_NOTIMPL with result 0.
  HRESULT setUserCommentByHdl(const VARIANT& handle, const char* comment, DWORD* result);
  HRESULT setUserCommentByName(const char* name, const char* comment, DWORD* result);
  // ---- variable addresses (sy_access_addr.cpp). Result set to 0 first; S_OK unless said.
  // The forms of a TIS record; incomplete when the table could not complete the address.
  static constexpr DWORD kTisIncomplete = 7;
  static constexpr DWORD kTisNoAccess = 13;
  // The access kind of an incomplete DT address.
  static constexpr DWORD kTisAccessDT = 10;
  // getAddrServices: the kinds of address service of the standard table (0 without one).
  static constexpr DWORD kAddrServicePlain = 3;
  static constexpr DWORD kAddrServiceMode = 4;
  // The TIS record of one variable path; the record is cleared first.
  HRESULT getVarAddressByName(const char* name, ESTisAddress* address, DWORD* result);
  // One entry per name, relative to the program unit the scope names or to the tables' global
  // scopes; E_OUTOFMEMORY (nothing handed out) when a list or a text cannot be allocated.
  HRESULT getVarAddressesInScope(const char* scope, DWORD count, const char* const* names, DWORD* outCount,
                                 ESVarAddress** list, DWORD* result);
  HRESULT getSysvarNameByAddr(DWORD address, LPSTR* name, DWORD* result);
  HRESULT getSymbolNameForSymID(DWORD symID, LPSTR* name, DWORD* result);
  DWORD getAddrServices();
  // Appends (address, stab index) per handle or system-variable name: 0, the first failing
  // code (the pairs before it stay), or E_OUTOFMEMORY.
  DWORD makeAddrListByHdl(SyAddrStabList& pairs, DWORD count, const VARIANT* handles);
  DWORD makeSysVarAddrListByName(SyAddrStabList& pairs, DWORD count, const char* const* names);
  // Readies an asynchronous read by handle: per operand a value template (decode list) and its
  // online address with the value's items (address list). 0, or the first failing operand's
  // code (0xBE040009 for a constant); the entries of the operands before it stay.
  DWORD prepareAddresses(const std::vector<OperandEntryAuto>& list, SyDecodeList& decode, SyOnlAddrList& addresses);

  // ---- HMI addresses (sy_access_hmi.cpp). Result set to 0 first; S_OK unless said. The
  // selector goes to the table as its request word; option bit 0 is the table's index switch
  // (an element of a numbered system variable is addressed with its index), bit 1 keeps only
  // the forms 0xA1 and 0xA2 (0xBE040032 otherwise).
  static constexpr DWORD kHmiOptionIndex = 0x01;
  static constexpr DWORD kHmiOptionExtendedOnly = 0x02;
  // The address into the caller's 10 bytes (ten 0xEE bytes and 0xBE04003C when none can be
  // made) and its words as a CoTaskMem array; a handle's status widened.
  HRESULT getAddrByHdl(const VARIANT& handle, DWORD selector, DWORD option, BYTE* address, DWORD* wordCount,
                       DWORD** words, DWORD* result);
  HRESULT getAddrByName(const char* name, DWORD selector, DWORD option, BYTE* address, DWORD* wordCount,
                        DWORD** words, DWORD* result);
  // One record per handle decoded (freeBubAddressList frees them); result 30 when an address
  // was not made, or the status of a handle that does not decode (the list ends before it).
  HRESULT getAddrListByHdl(DWORD count, const VARIANT* handles, DWORD selector, DWORD option, DWORD* outCount,
                           ESBubAddress** list, DWORD* result);
  // Appends one address per handle until one does not decode (its status is the answer); 30
  // when an address was not made (appended as far as it was filled). Readies each table of the
  // instance once (ISyInstanceAccess::setAddressAndContext).
  DWORD prepareBubAddressList(DWORD count, const VARIANT* handles, DWORD selector, DWORD option,
                              std::vector<CBubAddress>& list);
  // 0; 0xBE04FFFF without table; 0xBE04003C no address; 0xBE040032 refused by option bit 1.
  DWORD getBubAddress(DWORD selector, DWORD option, const OperandEntry& entry, CBubAddress& out);

  // ---- values by HMI address (sy_access_bub_values.cpp), always through the drive back-end
  // (ISyInstanceAccess::createOnlVarServices(true)). Mode word kBubModeCheck asks for the
  // standard table's online consistency first. Refusals are result codes with S_OK (0xFFFF on
  // a type, 0xBE040018 offline, the consistency code widened, 0xBE04FFFF for an address that
  // gives no layout); otherwise the HRESULT is the back-end's.
  static constexpr DWORD kBubModeCheck = 1;
  HRESULT setActValByAddr(const BYTE* address, DWORD mode, const VARIANT& value, DWORD* result);
  // count addresses of 10 bytes one after the other; values: a VARIANT array of at least count
  // VARIANTs, refused (0xBE04001D) before any element is read. One request; the first refusal
  // or failure stops it.
  HRESULT setActValByAddListr(DWORD count, const BYTE* addresses, DWORD mode, const VARIANT& values, DWORD* result);
  // words: the address words the address came with (the layout follows from them; without
  // them from the address's type and count).
  [[nodiscard]] HRESULT getActValByAddr(const BYTE* address, DWORD wordCount, const DWORD* words, DWORD mode,
                                        VARIANT* value, DWORD* result);
  // values: a new VARIANT array of count elements from 0, each element's value when every read
  // succeeded (else they stay VT_EMPTY).
  [[nodiscard]] HRESULT getActValByAddrList(DWORD count, const ESBubAddress* list, DWORD mode, VARIANT* values,
                                            DWORD* result);
  // Reads the address every period (0: once) for client (IReadVarAsyncCallback) through the
  // drive back-end: the back-end creates the read and names the job (jobID), which the
  // bookkeeping registers and the back-end starts; a collection job the device opens for it is
  // registered under its own ID. 0xFFFF (the HRESULT) on a type; refusals as the reads above.
  [[nodiscard]] HRESULT getActValByAddrAsync(const BYTE* address, DWORD wordCount, const DWORD* words, DWORD period,
                                             DWORD mode, IUnknown* client, DWORD& jobID, DWORD& result);
  // The same for count records as one job (count 0: none).
  [[nodiscard]] HRESULT getActValByAddrListAsync(DWORD count, const ESBubAddress* list, DWORD period, DWORD mode,
                                                 IUnknown* client, DWORD& jobID, DWORD& result);
  // The layout of an address and its runtime items: for a read the items to read, for a write
  // the items filled from value. 0 (layout set) or the code.
  DWORD prepareBubAccess(const BubAnyPointer& address, MCVarVariantList& items, const StBubAddrList* words,
                         StConstantValPtr& layout, const VARIANT* value, bool read, bool check);

  // ---- high-priority accessors (sy_access_highprio.cpp). Result set to 0 first; S_OK unless
  // the accessor's set-up was called, whose HRESULT is returned.
  // The variables of the name, each checked (type size, online writable 0xBE040006, no
  // constant and no drive-service table 0xBE040009, initial value and online address
  // 0xBE04FFFF) and handed to the accessor's IMC_HighPrioSymAccInit::setVarAccess with its
  // address entry and a value of its type, until one fails; 0xBE04FFFF without that interface.
  HRESULT initHighPrioSymAcc(const char* name, IUnknown* accessor, DWORD* result);
  // The 10-byte HMI records of the names (ten 0xEE bytes and 0xBE04003C where none is made)
  // to IMC_HighPrioPZDAccInit::setVarAccess, only when every name passed its checks.
  HRESULT initHighPrioPZDAcc(DWORD count, const char* const* names, IUnknown* accessor, DWORD* result);

  // ---- online addresses (sy_access_online.cpp)
  // The online address description of the operand: from the table's TIS record (option as
  // the table's request flags), the HMI record for a table of the drive-parameter service, or
  // translated through a program unit's address list (may be null); false when none is made.
  [[nodiscard]] bool getOnlAddress(DWORD option, const SyPouAddrList* list, const OperandEntry& entry,
                                   SyAddrDescr& out);
  static void descrOfTisRecord(const StTISAddress& record, SyAddrDescr& out);
  // Forms 4 and 5 of the unit data (area 0xFD) and form 4 of block data (0xFA) the table could
  // not complete; false when no valid entry of the list answers.
  static bool translatePouAddress(const SyPouAddrList& list, const StTISAddress& record, SyAddrDescr& out);

  // ---- online values (sy_access_online_values.cpp). The back-end is made per request by the
  // first operand's table (the drive-parameter service's or the debug services'); operand after
  // operand goes to it with its position among the operands it serves. HRESULT: the back-end's
  // on failure, else S_OK with the result word (0 or a code).
  // Option bits: online wanted, offline wanted, a high-priority read.
  static constexpr DWORD kOptionOnline = 0x1;
  static constexpr DWORD kOptionOffline = 0x2;
  static constexpr DWORD kOptionHighPrio = 0x10000;
  // Qualities of values read: extracted, not extracted.
  static constexpr SHORT kQualityGood = 192;
  static constexpr SHORT kQualityNone = 0;
  static constexpr DWORD kRetNotOnline = 0xBE040018;
  // The job identifier traced for a read without job slot.
  static constexpr DWORD kNoJobTraced = 0xAFFEAFFE;
  // The arguments of an asynchronous write: the caller's client value and job slot (may be null).
  struct AsyncWrite {
    DWORD client = 0;
    DWORD* jobID = nullptr;
  };
  // Writes value to the first operand, or with listFlag element i of the VARIANT array to
  // operand i; the first failing operand ends the request (those before it stay written).
  [[nodiscard]] HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option, const VARIANT& value,
                                        bool synchronous, bool listFlag, const SyPouAddrList* pouList, DWORD& result,
                                        const AsyncWrite& async, VARIANT* qualities, const ExtErrors& errors,
                                        bool highPriority);
  [[nodiscard]] HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option, const VARIANT& value,
                                        bool synchronous, bool listFlag, DWORD& result, VARIANT* qualities,
                                        const ExtErrors& errors, bool highPriority) override;
  // Reads the operands (listFlag: a VARIANT array and a VT_I2 quality array; else exactly one
  // operand, one value and one VT_I2 quality). backEnd may be null: one is made for the
  // request. An asynchronous read adds the operands to a cyclic read of the period (jobID
  // receives the job) and hands out nothing. Constants are read from their initial values,
  // synchronously only (0xBE040009). The qualities go to a caller's VARIANT that is VT_EMPTY.
  [[nodiscard]] HRESULT getActValOnline(const std::vector<OperandEntryAuto>& list, DWORD option, VARIANT& values,
                                        bool synchronous, bool listFlag, OnlVarServices* backEnd,
                                        const SyPouAddrList* pouList, DWORD& result, DWORD period, DWORD* jobID,
                                        VARIANT* qualities);
  // From the device when the instance is connected and the option asks for online or for
  // neither; else from the variable containers (every quality 192).
  [[nodiscard]] HRESULT getinternalActValByName(DWORD count, const char* const* names, DWORD option, VARIANT& values,
                                                bool synchronous, bool listFlag, DWORD& result,
                                                VARIANT* qualities) override;
  [[nodiscard]] HRESULT getinternalActValByHdl(DWORD count, const VARIANT* handles, DWORD option, VARIANT& values,
                                               bool synchronous, bool listFlag, DWORD& result,
                                               VARIANT* qualities) override;
  // 0 when the VARIANT may be assigned to a variable of the operand's type; 0xBE04FFFF without
  // table, 0xFFFF when the VARIANT cannot be copied, else the table's code.
  DWORD checkAssignCompatibility(const OperandEntry& entry, const StConstantVal* constant, const VARIANT& value);
  // The back-end the first operand's table needs; null when the instance cannot make one.
  std::unique_ptr<OnlVarServices> createOnlVarServices(const std::vector<OperandEntryAuto>& list);
  // Whether the list's back-end is the drive-parameter service's (also for an empty list).
  bool servedByDrive(const std::vector<OperandEntryAuto>& list) const;

  // ---- value check and write hooks (sy_access_check.cpp)
  // Messages of the value check (parameter: the variable's access path).
  static constexpr DWORD kMsgOutOfLimits = 6110;
  static constexpr DWORD kMsgNotPermitted = 6132;
  static constexpr DWORD kValuesReported = 0x53;
  static constexpr DWORD kCheckListingFailed = 0xFFFF;
  // Checks every value the variable containers hold: outside its limits (6110), or not an
  // element of its enumeration or permitted values (6132, unless the symbol's attribute word
  // marks it writable; a read-only enumeration is passed over). 0, kValuesReported when a
  // message went to the handler, kCheckListingFailed when a table's globals cannot be listed.
  DWORD checkSymbolValues(CmMessageHandler* handler);
  // The owner's write hooks.
  bool hasWriteHook1();
  bool hasWriteHook2();
  bool hasWriteHook3();
  DWORD writeHook1(const String& name, VARIANT value);
  DWORD writeHook2(const String& name, VARIANT value);
  DWORD writeHook3(DWORD key, VARIANT* value);

  // ---- asynchronous reads and cancel (sy_access_async.cpp)
  // The DWORD setting that refuses an offline read of period 0 when it is 1.
  static constexpr const char* kSingleAsyncOfflineSetting = "SINGLE_ASYNC_OFFLINE_DEBUG";
  // Where a read goes by option bits 0-1 and the instance's connection: mode 0 follows the
  // connection, 1 online only, 2 offline always, 3 neither.
  enum class AsyncMode { Online, Offline, NotOnline, NotOffline };
  static AsyncMode asyncReadMode(DWORD option, bool connected);
  // Reads the variables of the handles for client (IReadVarAsyncCallback): online every period
  // in a collection job of the device, once (period 0) on a thread of their own, or offline
  // from the system-variable server. jobID receives the job; result 0 or the refusal
  // (0xBE040018 not online, 0xBE040009 not offline or an offline read of period 0 refused by
  // the setting, 0xFFFF for types).
  [[nodiscard]] HRESULT readAsynchByHdl(DWORD count, const VARIANT* handles, DWORD option, DWORD period,
                                        IUnknown* client, DWORD& jobID, DWORD& result);
  [[nodiscard]] HRESULT readAsynchByHdlOnline(DWORD count, const VARIANT* handles, DWORD option, DWORD period,
                                              IUnknown* client, DWORD& jobID, DWORD& result);
  void readAsynchByHdlOffline(DWORD count, const VARIANT* handles, IUnknown* client, DWORD& jobID, DWORD& result);
  // readAsynchByHdl over the handles of the names; a name without handle 0xBE04FFFF.
  [[nodiscard]] HRESULT readAsynchByName(DWORD count, const char* const* names, DWORD option, DWORD period,
                                         IUnknown* client, DWORD& jobID, DWORD& result);
  // The online write of the values (a VARIANT array, element i to variable i) without waiting;
  // the back-end reports the end with the client value. jobID (may be null) receives the job.
  [[nodiscard]] HRESULT writeAsynchByName(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                          DWORD client, DWORD* jobID, DWORD& result);
  [[nodiscard]] HRESULT writeAsynchByHdl(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values,
                                         DWORD client, DWORD* jobID, DWORD& result);
  // Ends a job in the bookkeeping and on the device; the collection job it leaves is removed
  // (cancel action 0x20) or updated (0x80). 0xFFFF for types.
  [[nodiscard]] HRESULT cancelAsynchService(DWORD jobID, DWORD& result);

  ISymbolAccessOwner& owner() const { return *m_pOwner; }
  SyStabCont& stabs() const { return m_pOwner->getStabCont(); }

 private:
  // Steps of the asynchronous reads and cancel (sy_access_async.cpp).
  // endsAtStart: the bookkeeping's count of ends of all jobs as the start began (startMark), so
  // that a start an end overtook fails.
  [[nodiscard]] HRESULT startInCollectionJob(std::unique_ptr<OnlVarServices> backEnd,
                                             const std::vector<OperandEntryAuto>& list, DWORD option, DWORD period,
                                             IUnknown* client, DWORD jobID, DWORD endsAtStart, DWORD& result);
  // The count of ends of all jobs a start notes before its first call to the device.
  DWORD startMark() const;
  // The job's thread for a start (its sinks into start); false (result set) when none is made.
  [[nodiscard]] bool startJobThread(CSyAsyncServiceHandler& jobs, IUnknown* client, BYTE driveParam,
                                    SyDecodeList decode, SyReadStart& start, DWORD& result);
  // A start's change made by the owner of the device's collection jobs within the start's bound;
  // false (result set) when it was not.
  [[nodiscard]] bool runStart(CSyAsyncServiceHandler& jobs, SyDeviceJobs::Change change, DWORD jobID, DWORD& result);
  [[nodiscard]] HRESULT readAsynchOnce(const std::vector<OperandEntryAuto>& list, IUnknown* client, DWORD& jobID,
                                       DWORD& result);
  // The cyclic read of drive parameters: the drive back-end names the job as it creates the
  // read, then the job starts as a drive job.
  [[nodiscard]] HRESULT readAsynchDrive(std::unique_ptr<OnlVarServices> backEnd,
                                        const std::vector<OperandEntryAuto>& list, DWORD option, DWORD period,
                                        IUnknown* client, DWORD endsAtStart, DWORD& jobID, DWORD& result);
  [[nodiscard]] HRESULT writeAsynchOperands(const std::vector<OperandEntryAuto>& list, DWORD option,
                                            const VARIANT& values, DWORD client, DWORD* jobID, DWORD& result);
  // Registers the drive back-end's job created for jobID, with the decode list of its variables,
  // and starts it, with the collection job the device opens for it; a job that does not start
  // leaves the bookkeeping. result 0 or the code.
  void startDriveJob(std::unique_ptr<OnlVarServices> backEnd, IUnknown* client, DWORD jobID, DWORD period,
                     SyDecodeList decode, DWORD endsAtStart, DWORD& result);

  ISymbolAccessOwner* m_pOwner;
  std::unique_ptr<SyVarScannerFlexLexer> m_pScanner;
  DWORD m_maxElements = kMaxElements;
  DWORD m_maxTypeSize = kMaxTypeSize;
  ISySymAccessHook* m_pSymAccessHook = nullptr;
  String m_indepMsgFile1;
  String m_indepMsgFile2;
  MemoryProbe m_memoryProbe = nullptr;
  SyResolveCache m_resolved;
  // The elementary type code of the last type a held handle's read made a value of, while its
  // table is unchanged (a type's layout is fixed for a table version).
  struct StdTypeMemo {
    const SyStSymbTable* table = nullptr;
    DWORDLONG version = 0;
    StTypeID type = StTypeID::invalid;
    LONG stdType = -1;
  };
  StdTypeMemo m_stdType;
  // The type a held handle's read asked of a container for an address, while the container's
  // type generation stays (never kept for a container without one, nor a failed answer).
  struct AddressTypeMemo {
    const CSymAccInterface* container = nullptr;
    DWORD address = 0;
    DWORDLONG generation = 0;
    StTypeID type = StTypeID::invalid;
  };
  AddressTypeMemo m_addressType;
  StTypeID typeOfAddress(CSymAccInterface& container, DWORD address);
  // What the last held handle's read found on the general way, answered again in a few steps
  // while nothing it rests on moved: the same handle words and tables, their generation and
  // the table versions drawn (every bind, reload, read, resize or modification moves one), no
  // slot that a fetch would reload when it was found, both tables still
  // good and the container's type generation unchanged (kept only for a container that has
  // one). The value itself is read from the container every time.
  struct HeldRead {
    bool kept = false;  // false: the last read's way, not to be taken again
    SySymbHdl::Words words{};
    const SyStabCont* tables = nullptr;
    DWORDLONG generation = 0;
    DWORDLONG drawn = 0;
    const SyStSymbTable* table = nullptr;  // the handle's
    CSymAccInterface* typeCont = nullptr;  // the handle's slot's container, which gave the type
    DWORDLONG typeGeneration = 0;
    const SyStSymbTable* located = nullptr;  // the table and container of the address
    CSymAccInterface* varCont = nullptr;
    DWORD address = 0;
    LONG stdType = -1;
  };
  HeldRead m_held;
  bool heldStillValid(const SySymbHdl::Words& words, const SyStabCont& tables) const;
  // The general way of a held read to the container, address and type, into m_held (kept
  // when it may be taken again); false where the general read must answer.
  bool findHeld(const SySymbHdl::Words& words, SyStabCont& tables);
  // The container's value at the kept address into out, when it is of the kept elementary type.
  bool readHeldValue(VARIANT& out);
  // The elementary type code a value of `type` gets in `table` (newConstantOfType), or -1 when
  // such a value is no elementary one.
  LONG stdTypeOf(const SyStSymbTable& table, StTypeID type);

  // The table and container of an address; false when either is missing.
  bool locate(DWORD address, SyStSymbTable*& table, CSymAccInterface*& varCont, LONG* index = nullptr);
  DWORD checkNewValue(DWORD leaf, const StStdConstantVal& value, SyStSymbTable& table, CSymAccInterface& varCont);
  DWORD collectDependentArrays(DWORD leaf, CSymAccInterface& varCont, std::list<SyAddrDescr>& removed);
  DWORD reportRemoved(const std::list<SyAddrDescr>& removed);
  void writeSideAccesses(DWORD leaf, const StStdConstantVal& value);
  String sysVarName(DWORD leaf, DWORD& code);
  // One operand list walk of the unit conversions; toDefault chooses the direction.
  DWORD convertUnits(const std::vector<OperandEntryAuto>& list, VARIANT& values, bool toDefault);
  DWORD convertUnitsOf(DWORD address, const StConstantVal& value, VARIANT& variant, bool toDefault);
  DWORD convertElementUnits(DWORD leaf, SyStSymbTable& table, CSymAccInterface& varCont, VARIANT& variant,
                            bool toDefault);
  // The global symbols of the tables the option selects.
  void collectGlobalSymbols(LONG option, std::vector<OperandEntryAuto>& list);
  HRESULT listSubSymbols(OperandEntryAuto& entry, DWORD filter, DWORD* count, VARIANT** handles, DWORD& result);
  // An array type that is no STRING (the table keeps a STRING as an array of characters).
  static bool isArrayNotString(const SyStSymbTable& table, StTypeID type) {
    return table.isArrayType(type) && !table.isStringType(type);
  }
  // The tables a lookup of stabNo (or kAllStabs) walks: [first, end).
  void stabRange(LONG stabNo, LONG& first, LONG& end);
  DWORD resolveIn(const std::string& name, DWORD flags, StRangeID vr, StRangeID nr, LONG lookupMode, LONG stabNo,
                  OperandEntryAuto& out);
  // The member range of the operand's entry (its ID, else its reference ID); false unless
  // both words are valid.
  bool memberRangeOf(SyStSymbTable& table, const OperandEntry& entry, StRangeID& vr, StRangeID& nr);
  DWORD resolveParts(const std::vector<std::string>& parts, SyStSymbTable& table, LONG index, LONG lookupMode,
                     bool& enumValue, OperandEntryAuto& result);
  // Where a fragment search below a parent looks, and what it lets through.
  struct FragmentScope {
    StRangeID vr;
    StRangeID nr;
    DWORD flags = 0;
    bool exact = false;
    bool directOnly = false;    // below "_direct": only operands of the "i_o" entry
    bool functionOnly = false;  // below a function-typed variable: only its kind-3 entries
    const StSymbEntryIDList* enumValues = nullptr;  // below an enumeration type: its values
  };
  static bool fragmentScopeOf(const SyStSymbTable& table, const OperandEntry& parent, bool excludeUnits,
                              bool userOperand, FragmentScope& scope);
  static void appendFragmentSymbol(SyStSymbTable& table, LONG index, StSymbEntryID id, const FragmentScope& scope,
                                   std::vector<OperandEntryAuto>& list);
  static void enumValuesByFragment(const SyStSymbTable& table, const StSymbEntryIDList& values, const char* fragment,
                                   StSymbEntryIDVect& ids);
  // Handles of names: global lookups with reset scopes (visible), or in a scope (exact).
  HRESULT packHandlesOfNames(DWORD count, const char* const* names, StRangeID vr, StRangeID nr, bool inScope,
                             DWORD* outCount, VARIANT** handles, DWORD& result);
  // Calls visit with each loaded table and the ranges of its global scope, in the tables' order,
  // until visit answers true; answers that table's index, or -1. A table that is not loaded is
  // traced under ctx and passed over.
  LONG forEachGlobalScope(TraceCtx& ctx, const std::function<bool(SyStSymbTable&, StRangeID, StRangeID)>& visit);
  // The table index that answered, -1 when none did.
  LONG scopeInfoGlobal(std::list<SyVarScopeInfo>& records, DWORD& result);
  LONG scopeInfoInScope(const char* scope, std::list<SyVarScopeInfo>& records, DWORD& result);
  static HRESULT handOutScopeInfo(const std::list<SyVarScopeInfo>& records, DWORD* count, ESVarScopeInfo** list);
  DWORD enumEntriesOfContainer(CSymAccInterface& varCont, DWORD address, std::list<SyEnumEntry>& entries);
  DWORD enumEntriesOfType(const OperandEntry& entry, std::list<SyEnumEntry>& entries);
  // The operand of a decoded handle or a resolved name whose bounds or length are asked; 0 or
  // the code (table and type are checked).
  DWORD typeOfOperand(const OperandEntry& entry, SyStSymbTable*& table, StTypeID& type, const char* what);
  DWORD arrayBoundsOf(const OperandEntry& entry, LONG& lower, LONG& upper);
  DWORD stringLengthOf(const OperandEntry& entry, DWORD& length);
  DWORD refineUserType(DWORD mask, OperandEntry& entry, SyStSymbTable& table, CSySymbolDescr& dsc);
  // Description lists: the descriptions handed out as records; no list when one fails.
  HRESULT handOutDscList(const std::vector<CSySymbolDescr>& dscs, DWORD* count, ESSymDsc** list);
  // Records a description's failure in result; true when the description was dropped (its
  // defaults and the error name), which the caller traces.
  static bool markDscFailure(DWORD code, CSySymbolDescr& dsc, DWORD& result);
  // Value check: pushes the operands that have container values; checks one (true when it
  // was reported), expanding a structured one onto the work stack.
  bool pushWithValues(LONG index, std::vector<StASMOperandPtr>& operands, std::vector<OperandEntryAuto>& work);
  bool checkOneSymbol(OperandEntryAuto& entry, SyStSymbTable& table, CSymAccInterface& varCont,
                      CmMessageHandler* handler, std::vector<OperandEntryAuto>& work);
  // 0 for a valid value, else the message number.
  DWORD invalidValueMessage(OperandEntry& entry, SyStSymbTable& table, CSymAccInterface& varCont, LONG address,
                            const StStdConstantVal& value);
  static void reportInvalidValue(const OperandEntry& entry, SyStSymbTable& table, DWORD number,
                                 CmMessageHandler* handler);
  // Steps of a typed value after the operand is found: 0 or the result code.
  DWORD typedValueOf(const OperandEntry& entry, VARIANT& value);
  // Online values: whether the request may go to the device; the checks and value list of one
  // operand written (0 or the code); one operand read into its items (0 or the code).
  bool onlineAllowed(DWORD option, const OnlVarServices* backEnd);
  [[nodiscard]] DWORD prepareOnlineWrite(const OperandEntry& entry, const VARIANT& value, const SyPouAddrList* pouList,
                                         DWORD option, SyAddrDescr& descr, MCVarVariantList& items);
  [[nodiscard]] DWORD checkOnlineOperand(const OperandEntry& entry, const char* direction, SyStSymbTable*& table);
  [[nodiscard]] HRESULT readOperand(OnlVarServices& backEnd, const OperandEntry& entry, DWORD option, bool synchronous,
                                    const SyPouAddrList* pouList, DWORD position, DWORD total, DWORD period,
                                    DWORD* jobID, StConstantValPtr& value, MCVarVariantList& items, DWORD& result);
  // Every operand's value of a list read from the items of all of them (constants from their
  // initial values), with its quality.
  void collectListValues(const std::vector<OperandEntryAuto>& list, const std::vector<StConstantValPtr>& templates,
                         const MCVarVariantList& items, SAFEARRAY* values, SAFEARRAY* qualities, DWORD& result);
  // A synchronous single read's value from its items or its initial value; the quality.
  SHORT singleValue(const OperandEntry& entry, const StConstantVal* value, const MCVarVariantList& items,
                    VARIANT& out, DWORD& result);
  // The internal reads: the operand list or the offline (address, table) pairs made the caller's way.
  // Both makers are callables: DWORD(std::vector<OperandEntryAuto>&) and DWORD(SyAddrStabList&).
  template <class OperandListMaker, class AddrListMaker>
  HRESULT readInternal(const char* operation, DWORD count, DWORD option, VARIANT& values, bool synchronous,
                       bool listFlag, DWORD& result, VARIANT* qualities, const OperandListMaker& operands,
                       const AddrListMaker& addresses);
  // An instance's read with this option takes the stored values (the offline branch of readInternal).
  bool readsStoredValues(DWORD option);
  HRESULT readInternalOffline(DWORD count, const SyAddrStabList& pairs, VARIANT& values, bool listFlag,
                              DWORD& result, VARIANT* qualities);

  // Values by HMI address: the layout from the address words or from the address's type and
  // count (null when none can be made), the drive back-end, and the loops of the lists.
  StConstantValPtr bubLayoutOfWords(SyStSymbTable& table, const StBubAddrList& words);
  StConstantValPtr bubLayoutOfType(SyStSymbTable& table, const BubAnyPointer& address);
  static bool bubCountMode(const SyStSymbTable& table);
  std::unique_ptr<OnlVarServices> createDriveBackEnd();
  HRESULT writeBubList(OnlVarServices& backEnd, DWORD count, const BYTE* addresses, DWORD mode,
                       const VARIANT* values, DWORD& result);
  // The runtime items of a read of the address and its layout; false (result set, traced) when
  // it gives none.
  bool prepareBubRead(const BubAnyPointer& address, const StBubAddrList* words, DWORD mode, MCVarVariantList& items,
                      StConstantValPtr& layout, DWORD& result);
  HRESULT readBubList(OnlVarServices& backEnd, DWORD count, const ESBubAddress* list, DWORD mode, VARIANT* out,
                      DWORD& result);
  // The single HMI address of an operand handed out (getAddrByHdl, getAddrByName).
  void handOutBubAddress(DWORD selector, DWORD option, const OperandEntry& entry, BYTE* address, DWORD* wordCount,
                         DWORD** words, DWORD& result);
  // One variable of a high-priority accessor: 0 with its initial value and address entry
  // (syFreeVarAddresses), or the result code; one record of a process-data accessor.
  DWORD prepareHighPrioVar(const char* name, const OperandEntry& entry, VARIANT& initial, ESVarAddress*& address,
                           DWORD& count);
  DWORD preparePZDAddress(const char* name, BYTE* record);
  // The records of getVarAddressesInScope resolved by the tables.
  void addrScopeGlobal(std::list<SyVarAddrScopeInfo>& records, DWORD& result);
  void addrScopeInScope(const char* scope, std::list<SyVarAddrScopeInfo>& records, DWORD& result);
  // One entry of getVarAddressesInScope; false when the table of its operand is missing.
  bool fillVarAddress(const SyVarAddrScopeInfo& record, ESVarAddress& out, DWORD& result);
};
