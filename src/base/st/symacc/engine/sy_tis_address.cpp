/*
 * Turns a table's address description into the flat record handed to the host, and releases such
 * records again. The kind selects how the extra data is read and stays in the record as its form,
 * which the release later uses to tell an owned name from a plain number.
 */
#include "base/st/symacc/engine/sy_tis_address.h"

#include <climits>
#include <cstring>

#include "base/st/stsymtab/st_typeword.h"
#include "platform/taskmem.h"

namespace {

constexpr DWORD kFormLast = 6;
constexpr DWORD kFormValue5 = 5;
constexpr DWORD kNoAccess = 13;
constexpr DWORD kHighShift = 16;
constexpr DWORD kLowHalf = 0xFFFF;

}  // namespace

bool syFillTisAddress(const StTISAddress& descr, DWORD size, ESTisAddress& out) {
  std::memset(&out, 0, sizeof(out));
  out.form = static_cast<DWORD>(descr.kind);
  out.typeNumber = static_cast<DWORD>(McConvert::unmapTypeSpec(static_cast<StTypeSpec>(descr.typeWord & kLowHalf)));
  out.size = size;
  // A kind outside 0 to 6 still yields true: the record keeps its type and size but is marked with
  // kNoAccess and gets INT_MAX as address.
  if (descr.kind < 0 || out.form > kFormLast) {
    out.accessKind = kNoAccess;
    out.address = INT_MAX;
    return true;
  }
  out.accessKind = descr.valClass;
  out.address = static_cast<DWORD>(descr.address);
  switch (descr.kind) {
    case ST_TIS_TO_SYSVAR:
      out.detail.value = descr.getExtraWord() & kLowHalf;
      break;
    case ST_TIS_SYSVAR_NUMBER:
      // First number in the low half, second in the high half: 3 and 1 give 0x00010003.
      out.detail.value = static_cast<DWORD>(descr.getExtraFirst()) |
                         (static_cast<DWORD>(descr.getExtraSecond()) << kHighShift);
      break;
    case ST_TIS_UNIT_GLOBAL: {
      const size_t length = std::strlen(descr.getUnitName());
      out.detail.name = static_cast<LPSTR>(CoTaskMemAlloc(length + 1));
      if (out.detail.name == nullptr) return false;
      std::memcpy(out.detail.name, descr.getUnitName(), length + 1);
      break;
    }
    case ST_TIS_PROCESS_IMAGE:
      break;
    default:  // forms 3, 4 and 5: one 32-bit value
      out.detail.value = descr.getExtraWord();
      if (out.form == kFormValue5) out.extra = descr.reserved;
      break;
  }
  return true;
}

void syFreeTisAddress(ESTisAddress& record) {
  if (record.form == ST_TIS_UNIT_GLOBAL) CoTaskMemFree(record.detail.name);
  record.detail.name = nullptr;
}

void syFreeVarAddresses(ESVarAddress* list, DWORD count) {
  if (list == nullptr) return;
  // Entries go first, since their pointers live inside the array.
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(list[i].scopeName);
    syFreeTisAddress(list[i].tis);
  }
  CoTaskMemFree(list);
}
