// SySymbHdl: the symbol handle (ESSymbHdl), a resolved symbol as it crosses the COM
// interfaces: a VARIANT of VT_ARRAY | VT_UI4 with bounds 0 to 7 holding eight words from which
// the operand is rebuilt in a later call, as long as its table keeps its session number.
//
//   word 0  handle kind (bits 0-7), flags (8-15: 0x01 array, 0x02 global, 0x04 reference
//           access), the table's session number (16-31)
//   word 1  the operand's ID; for a constant the entry ID of its constant element
//   word 2  SymID of the user-operand family, the address word of a direct operand, the
//           number of a virtual operand; invalid for a constant
//   word 3  the type ID, word 4 FixOff (a direct operand keeps its offset there)
//   word 5  ToID of a system variable, DvID of an interface operand, the bit offset of a
//           direct operand; invalid otherwise
//   word 6  the stab number; word 7 the checksum, so that all eight words add up to 0
//
// Kinds: 0 user, 1 system variable, 2 user-type entry (a type handle), 3 constant,
// 4 temporary, 5 direct, 6 virtual, 7 interface variable, 8 by-reference user operand.
//
// A SySymbHdl lives for one request on its caller's stack; it owns the operand it decoded or
// cloned and borrows its table. Decoding never throws: the result is the status.
//
// Thread rules: the caller's thread; the table's rules apply.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/st/symacc/table/sy_operand_entry.h"
#include "base/st/symacc/table/sy_st_symbtable.h"
#include "base/st/stsymtab/st_operand.h"
#include "platform/types.h"
#include "platform/variant.h"

class SyStabCont;

class SySymbHdl {
 public:
  static constexpr VARTYPE kHandleType = VT_ARRAY | VT_UI4;
  static constexpr size_t kWords = 8;
  using Words = std::array<DWORD, kWords>;
  // Handle kinds.
  enum Kind : DWORD {
    KIND_USER = 0, KIND_SYSVAR = 1, KIND_USERTYPE = 2, KIND_CONST = 3, KIND_TEMP = 4,
    KIND_DIRECT = 5, KIND_VIRTUAL = 6, KIND_INTERFACE = 7, KIND_USERREF = 8,
  };
  // Flags in bits 8-15 of word 0.
  static constexpr DWORD kFlagArray = 0x01;
  static constexpr DWORD kFlagGlobal = 0x02;
  static constexpr DWORD kFlagRefAccess = 0x04;

  // Decodes against the container (the session is compared unless skipSession).
  SySymbHdl(const VARIANT& handle, SyStabCont* container, bool skipSession = false);
  // Decodes against one table, without the session check.
  SySymbHdl(const VARIANT& handle, SyStSymbTable& table);
  // A clone of the entry's operand and the container's table of its stab number.
  SySymbHdl(const OperandEntry& entry, SyStabCont* container);
  SySymbHdl(const OperandEntry& entry, SyStSymbTable& table);
  ~SySymbHdl() = default;
  SySymbHdl(const SySymbHdl&) = delete;
  SySymbHdl& operator=(const SySymbHdl&) = delete;

  DWORD getStatus() const { return m_status; }
  LONG getStabNo() const { return m_stabNo; }
  SyStSymbTable* getTable() const { return m_table; }
  const StASMOperand* peekOperand() const { return m_operand.get(); }

  // Decodes a handle (container null: the table given at construction); the status.
  DWORD variant2Od(const VARIANT& handle, SyStabCont* container);
  // Encodes the operand; 0 or a code, out stays VT_EMPTY on failure.
  DWORD od2Variant(VARIANT& out) const;
  // out initialised; true only for a usable handle that encoded.
  bool makeVariant(VARIANT& out) const;
  // The handle's operand, still owned by the handle; resolved by the table when asked.
  OperandEntry getOperand(bool resolve) const;
  // The operand as an owning entry; the handle keeps none.
  OperandEntryAuto takeOperand(bool resolve);

  // The eight words of a well-formed handle VARIANT (type, bounds, element size); false
  // otherwise.
  static bool readWords(const VARIANT& handle, Words& words);
  static DWORD checksumOf(const Words& words);
  // Whether two handles' words are the same, compared in 64-bit pieces: a held read compares
  // them on every call, and a call of memcmp costs more than the comparison.
  static bool sameWords(const Words& a, const Words& b) {
    static_assert(sizeof(Words) % sizeof(std::uint64_t) == 0);
    std::uint64_t differ = 0;
    for (std::size_t at = 0; at < sizeof(Words); at += sizeof(std::uint64_t)) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, reinterpret_cast<const char*>(a.data()) + at, sizeof x);
      std::memcpy(&y, reinterpret_cast<const char*>(b.data()) + at, sizeof y);
      differ |= x ^ y;
    }
    return differ == 0;
  }
  // The handle VARIANT of the words (out as it was on failure: no memory for the array).
  static bool wordsToVariant(const Words& words, VARIANT& out);

 private:
  void fromEntry(const OperandEntry& entry);
  // Step 7 of decoding: the operand of the kind; a status or 0.
  DWORD rebuild(const Words& words);
  DWORD kindOf(const StASMOperand& operand) const;
  Words encode(DWORD kind) const;

  DWORD m_status = 0;
  bool m_skipSession = false;
  LONG m_stabNo = -1;
  StASMOperandPtr m_operand;
  SyStSymbTable* m_table = nullptr;
};

// The stab number (word 6) of a well-formed handle whose words add up to 0; -1 otherwise.
// Neither session nor kind is looked at.
LONG getHdlStabNo(const VARIANT& handle);
