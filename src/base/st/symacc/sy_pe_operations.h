// SyPeOperations: the engine's operations behind the program editors' symbol interface: the
// handle of a symbol's data type, the unit name of a symbol, a 10-byte HMI address as a byte
// array, and the types of the standard table that the editors list as imported.
//
// Thread rules: those of the engine it works over.
#pragma once

#include <vector>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symacc/sy_access_impl.h"
#include "base/st/symacc/sy_imported_type.h"
#include "hostif/symbol.h"
#include "platform/types.h"
#include "platform/variant.h"

class SyPeOperations {
 public:
  // The listing of the imported types of the standard table.
  static constexpr DWORD kImportedTypeFilter = 0x0821000A;
  // Bare answer: some records are incomplete (a type without source, a name not made).
  static constexpr DWORD kIncomplete = 30;

  explicit SyPeOperations(SymbolAccessImpl& engine) : m_engine(engine) {}

  // The handle of the symbol's type entry (user types, functions, function blocks, programs);
  // result the handle's status, or 0xBE04FFFF without table or type entry. S_OK, E_POINTER.
  HRESULT getTypeHdlByHdl(const VARIANT* handle, VARIANT* typeHandle, DWORD* result);
  // The unit name of the symbol as a CoTaskMem text: 0, the handle's status, 0xBE04FFFF without
  // table, 0xBE04000D without name, 0xFFFF when the copy fails.
  DWORD getTypeNameByHdl(const VARIANT* handle, LPSTR* name);
  // The record as a VT_ARRAY | VT_UI1 of 10 bytes: 0, or 0xBE04FFFF when the array cannot be made.
  static DWORD AddrToVariant(const BubAnyPointer& address, VARIANT& out);
  // One record per type of the standard table that passes kImportedTypeFilter: handle, name in
  // lower case, source (empty when none: result kIncomplete). E_POINTER, E_OUTOFMEMORY, S_OK.
  HRESULT getImportedTypes(DWORD* count, ESImportedType** list, DWORD* result);

 private:
  // Appends the imported types of one table.
  void collectImportedTypes(LONG index, std::vector<ImportedTypeEntry>& records, DWORD& result);

  SymbolAccessImpl& m_engine;
};
