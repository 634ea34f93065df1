// SyPeOperations: the engine's operations behind the program editors' symbol interface: the
// handle of a symbol's data type, the unit name of a symbol, a 10-byte HMI address as a byte
// array, and the types of the standard table that the editors list as imported.
//
// Thread rules: those of the engine it works over.
#pragma once

#include <vector>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/engine/sy_imported_type.h"
#include "base/st/symacc/table/sy_symbol_descr.h"
#include "hostif/symbol.h"
#include "platform/types.h"
#include "platform/variant.h"

class SyPeOperations {
 public:
  // The listing of the imported types of the standard table.
  static constexpr DWORD kImportedTypeFilter = 0x0821000A;
  // Bare answer: some records are incomplete (a type without source, a name not made).
  static constexpr DWORD kIncomplete = 30;
  // Bare answer: the handle array is not a one-dimensional VARIANT array from 0, or too large.
  static constexpr DWORD kBadHandleArray = 0xFFFF;

  explicit SyPeOperations(SymbolAccessImpl& engine) : m_engine(engine) {}

  // The handle of the symbol's type entry (user types, functions, function blocks, programs);
  // result the handle's status, or 0xBE04FFFF without table or type entry. S_OK, E_POINTER.
  HRESULT getTypeHdlByHdl(const VARIANT* handle, VARIANT* typeHandle, DWORD* result);
  // The unit name of the symbol as a CoTaskMem text: 0, the handle's status, 0xBE04FFFF without
  // table, 0xBE04000D without name, 0xFFFF when the copy fails.
  DWORD getTypeNameByHdl(const VARIANT* handle, LPSTR* name);
  // The record as a VT_ARRAY | VT_UI1 of 10 bytes: 0, or 0xBE04FFFF when the array cannot be made.
  static DWORD AddrToVariant(const BubAnyPointer& address, VARIANT& out);
  // The HMI addresses of a VARIANT array of handles (one dimension, lower bound 0) as a new
  // VARIANT array, one VT_ARRAY | VT_UI1 of 10 bytes per handle (VT_EMPTY where one could not
  // be put): 0 (an empty array hands out nothing), kIncomplete when an address was not made,
  // a handle's status, the first packing failure, or kBadHandleArray (nothing handed out).
  DWORD getBubAddrListByHdl(SAFEARRAY* handles, DWORD selector, DWORD option, SAFEARRAY** list);
  // Extended descriptions of the symbols below the handle, or (handle VT_EMPTY) of the top-level
  // symbols of every table: one CoTaskMem record per symbol and the symbols' handles. The two
  // words of a record: below a handle the member's byte offset (and for system variables and
  // user types its flattened position in the parent); at the top level a global's address or
  // a system variable's address in the second word; for a type's own operand its aligned size
  // (and a user type's flattened node count). Result: a handle's status, 0xBE04001E when a
  // description failed, the handle list's result. E_POINTER, E_OUTOFMEMORY, S_OK.
  HRESULT getExtDscByHdl(DWORD mask, const VARIANT& handle, DWORD filter, VARIANT** handles, DWORD* count,
                         ESSymDscExt** dscs, DWORD* result);
  // Appends the operands and descriptions of one table (below the entry's operand, or its
  // global scope): 0, 13 without the table, 0xBE04001E when a description failed.
  DWORD getExtDescriptionList(DWORD filter, DWORD mask, LONG stabNo, const OperandEntry& entry,
                              std::vector<OperandEntryAuto>& operands, std::vector<CSySymbolDescrExt>& dscs);
  // One record per type of the standard table that passes kImportedTypeFilter: handle, name in
  // lower case, source (empty when none: result kIncomplete). E_POINTER, E_OUTOFMEMORY, S_OK.
  HRESULT getImportedTypes(DWORD* count, ESImportedType** list, DWORD* result);

 private:
  // Appends the imported types of one table.
  void collectImportedTypes(LONG index, std::vector<ImportedTypeEntry>& records, DWORD& result);
  // The addresses packed into a new VARIANT array; kBadHandleArray when it cannot be made.
  static DWORD packBubAddresses(const std::vector<CBubAddress>& addresses, DWORD code, SAFEARRAY** list);
  // The two words and the type reference of one extended description.
  void fillExtWords(SyStSymbTable& table, const OperandEntry& parent, const OperandEntryAuto& symbol,
                    CSySymbolDescrExt& dsc);
  // The descriptions as CoTaskMem records; E_OUTOFMEMORY or the first failing copy.
  HRESULT handOutExtDscs(const std::vector<CSySymbolDescrExt>& dscs, ESSymDscExt** out);

  SymbolAccessImpl& m_engine;
};
