/*
 * Translates symbol-table kinds, elementary type codes and a readable/writable pair into the words
 * of configuration descriptions, by pure functions without shared state.
 */
#include "bo/bfcfg/cfg_codes.h"

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_typeword.h"

namespace {
constexpr DWORD kCodeOtherKind = 8;
constexpr DWORD kUserTypeKind = 6;
constexpr DWORD kCodeNoElementary = 30;
}  // namespace

DWORD cfgEntryKind(LONG stEntryKind) {
  switch (stEntryKind) {
    case ST_KIND_CONST:
    case ST_KIND_TASKVAR:
    case ST_KIND_GLOBVAR:
      return 0;
    case ST_KIND_USERTYPE:
      return kUserTypeKind;
    default:
      return kCodeOtherKind;
  }
}

DWORD cfgElementaryType(LONG code) {
  switch (code) {
    case ST_VOID:
    case ST_BOOL:
    case ST_BYTE:
    case ST_WORD:
    case ST_DWORD:
    case ST_SINT:
    case ST_INT:
    case ST_DINT:
    case ST_USINT:
    case ST_UINT:
    case ST_UDINT:
    case ST_REAL:
    case ST_LREAL:
    case ST_MEMADR:
      return static_cast<DWORD>(code);
    // An unlisted code is no error: it yields 30, while the listed codes keep their own number.
    default:
      return kCodeNoElementary;
  }
}

// Both flags set give 0x3000000, neither gives 0.
DWORD cfgAccessBits(bool readable, bool writable) {
  return (readable ? 0x1000000u : 0u) | (writable ? 0x2000000u : 0u);
}
