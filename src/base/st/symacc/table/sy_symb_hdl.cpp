/*
 * Turns a resolved operand into the eight-word handle VARIANT and back. Decoding runs through
 * variant2Od, which checks the form, finds the table, compares the session and the checksum, and
 * lets rebuild create the operand for the kind in word 0. Encoding runs the other way: od2Variant
 * asks kindOf for the kind, encode fills the words, and wordsToVariant puts them into a new array.
 * Both directions need m_table, and rebuild and encode must agree on what each word means for each
 * kind, so a change to one needs the matching change to the other.
 */
#include "base/st/symacc/table/sy_symb_hdl.h"

#include <cstring>
#include <new>

#include "base/st/stsymtab/st_const_elem.h"
#include "base/st/stsymtab/st_operand_direct.h"
#include "base/st/stsymtab/st_operand_user.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_stab_cont.h"
#include "co/trace/trace.h"
#include "platform/safearray.h"

namespace {

constexpr DWORD kByteMask = 0xFF;
constexpr int kFlagShift = 8;
constexpr int kSessionShift = 16;
constexpr DWORD kInvalidWord = 0xFFFFFFFF;
constexpr LONG kNoStab = -1;
// Real kinds run from 0 to 8, so this value cannot be mistaken for one.
constexpr DWORD kNoKind = 0xFFFFFFFF;
// Word indexes.
enum Word : size_t { W_HEAD, W_ID, W_SYM, W_TYPE, W_OFFSET, W_OWNER, W_STAB, W_CHECKSUM };

// Dimension 1 from 0 to 7 with 32-bit elements: the form every handle has. Read from the
// descriptor (dimension 1 is its last bound), as every value request by handle asks it.
bool hasHandleForm(const SAFEARRAY* array) {
  if (array == nullptr || array->cDims < 1) return false;
  // SAFEARRAY stores its bounds in reverse order, so dimension 1 is found at index cDims - 1.
  const SAFEARRAYBOUND& first = array->rgsabound[array->cDims - 1];
  return first.lLbound == 0 && first.cElements == SySymbHdl::kWords && array->cbElements == sizeof(DWORD);
}

// A copy taken at once on the caller's thread: locking the array for it would guard against
// nothing (a handle read on every value request by handle, so the lock's cost counts).
bool copyWords(const SAFEARRAY* array, SySymbHdl::Words& words) {
  // A descriptor can exist without data; the copy would then read from null.
  if (array->pvData == nullptr) return false;
  std::memcpy(words.data(), array->pvData, sizeof(DWORD) * SySymbHdl::kWords);
  return true;
}

StSymbEntryID symOf(DWORD word) { return StSymbEntryID{word}; }
StTypeID typeOf(DWORD word) { return StTypeID{word}; }
// Signed numbers cross the unsigned words by cast: a stab number of -1 is stored as 0xFFFFFFFF and
// read back as -1.
LONG signedOf(DWORD word) { return static_cast<LONG>(word); }
DWORD wordOf(LONG value) { return static_cast<DWORD>(value); }

}  // namespace

// The check after decoding fills in a status only where variant2Od left 0, so its more exact code
// is kept.
SySymbHdl::SySymbHdl(const VARIANT& handle, SyStabCont* container, bool skipSession) : m_skipSession(skipSession) {
  variant2Od(handle, container);
  if ((m_operand == nullptr || m_table == nullptr) && m_status == 0) m_status = kSyRetNoStabOrOperand;
}

SySymbHdl::SySymbHdl(const VARIANT& handle, SyStSymbTable& table) : m_skipSession(true), m_table(&table) {
  variant2Od(handle, nullptr);
  if ((m_operand == nullptr || m_table == nullptr) && m_status == 0) m_status = kSyRetNoStabOrOperand;
}

// No VARIANT is decoded here, so neither session nor checksum plays a part. A null container
// leaves the table null and ends in kSyRetNoStabOrOperand.
SySymbHdl::SySymbHdl(const OperandEntry& entry, SyStabCont* container) {
  fromEntry(entry);
  if (container != nullptr) m_table = container->getStab(m_stabNo);
  if (m_operand == nullptr || m_table == nullptr) m_status = kSyRetNoStabOrOperand;
}

// The stab number comes from the entry, not from the given table, and is what a handle encoded
// later carries in word 6.
SySymbHdl::SySymbHdl(const OperandEntry& entry, SyStSymbTable& table) : m_skipSession(true), m_table(&table) {
  fromEntry(entry);
  if (m_operand == nullptr) m_status = kSyRetNoStabOrOperand;
}

// The clone gives the handle an operand of its own, so the entry's operand stays with its owner.
// An entry without an operand leaves m_operand null, which the constructors turn into a status.
void SySymbHdl::fromEntry(const OperandEntry& entry) {
  m_stabNo = entry.getStabNo();
  if (entry.getOperand() != nullptr) m_operand = entry.getOperand()->clone();
}

bool SySymbHdl::readWords(const VARIANT& handle, Words& words) {
  // The order matters: parray is a valid member of the union only for this type, and the copy
  // takes a fixed 32 bytes, so the form must be known first.
  return handle.vt == kHandleType && hasHandleForm(handle.parray) && copyWords(handle.parray, words);
}

// The negated sum of words 0 to 6, modulo 2^32. If they add up to 6, the checksum is 0xFFFFFFFA,
// and all eight words add up to 0.
DWORD SySymbHdl::checksumOf(const Words& words) {
  DWORD sum = 0;
  for (size_t i = 0; i < W_CHECKSUM; ++i) sum += words[i];
  return 0u - sum;
}

DWORD SySymbHdl::variant2Od(const VARIANT& handle, SyStabCont* container) {
  TraceCtx ctx(__FILE__, "SySymbHdl::variant2Od");
  if (handle.vt != kHandleType) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "wrong VARIANT type in ESSymbHdl 0x%08X", static_cast<unsigned>(handle.vt));
    return m_status = kSyRetWrongType;
  }
  if (!hasHandleForm(handle.parray)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "wrong VARIANT format in ESSymbHdl");
    return m_status = kSyRetWrongFormat;
  }
  Words words{};
  if (!copyWords(handle.parray, words)) return m_status = kSyRetFailed;
  // The table must be found before the session can be compared, as the session number is the
  // table's. Word 6 is therefore used before the checksum is tested, and a damaged stab number may
  // be reported as a missing table or a wrong session instead.
  if (container != nullptr) {
    m_table = container->getStab(signedOf(words[W_STAB]));
    if (m_table == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "can not get stab");
      return m_status = kSyRetNoStabOrOperand;
    }
  } else if (m_table == nullptr) {
    return m_status = kSyRetFailed;
  }
  if (!m_skipSession && (words[W_HEAD] >> kSessionShift) != m_table->getSessionNumber()) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "wrong session ID in ESSymbHdl");
    return m_status = kSyRetWrongSession;
  }
  if (checksumOf(words) != words[W_CHECKSUM]) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "wrong checksum in ESSymbHdl");
    return m_status = kSyRetWrongChecksum;
  }
  // An operand from an earlier decoding must not pass for the result if rebuild returns before
  // creating one.
  m_operand.reset();
  m_status = rebuild(words);
  // Success needs both a status of 0 and an operand; if either is lacking, the status becomes
  // nonzero and no operand is kept.
  if (m_operand == nullptr || m_status != 0) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "new failed");
    if (m_status == 0) m_status = kSyRetNoOperand;
    m_operand.reset();
  } else {
    // The array flag is applied in both states and for every kind, reference access only where the
    // operand is a StASMUserOperand. The global flag is not handled here because rebuild has
    // already used it to choose the scope.
    const DWORD flags = (words[W_HEAD] >> kFlagShift) & kByteMask;
    m_operand->setArray((flags & kFlagArray) != 0, StTypeID::invalid);
    auto* user = dynamic_cast<StASMUserOperand*>(m_operand.get());
    if ((flags & kFlagRefAccess) != 0 && user != nullptr) user->setRefAccess();
  }
  // Also set when rebuild failed; the earlier returns leave the number as it was.
  m_stabNo = signedOf(words[W_STAB]);
  return m_status;
}

DWORD SySymbHdl::rebuild(const Words& words) {
  TraceCtx ctx(__FILE__, "SySymbHdl::variant2Od");
  const StTypeID type = typeOf(words[W_TYPE]);
  // The handle does not carry the machine mode; it is derived again from the type, so m_table must
  // be set before this call.
  const LONG machMode = m_table->getValClass(type);
  const StSymbEntryID sym = symOf(words[W_SYM]);
  const LONG fixOff = signedOf(words[W_OFFSET]);
  const DWORD flags = (words[W_HEAD] >> kFlagShift) & kByteMask;
  // Running out of memory while creating the operand becomes a status, as callers expect a code
  // and not an exception.
  try {
    switch (words[W_HEAD] & kByteMask) {
      case KIND_USER: {
        const LONG scope = (flags & kFlagGlobal) != 0 ? ST_OPSCOPE_GLOBAL : ST_OPSCOPE_LOCAL;
        m_operand = std::make_unique<StASMUserOperand>(sym, type, machMode, fixOff, scope, StSymbEntryID::invalid);
        break;
      }
      case KIND_SYSVAR:
        m_operand = std::make_unique<StASMSysVarOperand>(symOf(words[W_OWNER]));
        m_operand->setVariable(sym, type, machMode, fixOff);
        break;
      case KIND_USERTYPE:
        // The table creates the operand from the symbol ID alone; type, mode and offset from the
        // handle are then applied on top.
        if (m_table->createUserOperand(sym, m_operand) != SyStSymbTable::CREATE_OK) {
          traceAt(ctx, TRACE_ERROR, __LINE__, "error createASMUserOperandfromVarType");
          return kSyRetFailed;
        }
        m_operand->setTypeAndMode(type, machMode);
        m_operand->addOffset(fixOff);
        break;
      case KIND_CONST:
        // Word 1 is the entry ID of the constant element here, not the operand's ID, so this case
        // returns before setID below.
        if (m_table->createConstOperand(symOf(words[W_ID]), m_operand) != SyStSymbTable::CREATE_OK) {
          traceAt(ctx, TRACE_ERROR, __LINE__, "error createASMConstOperand");
          return kSyRetFailed;
        }
        return 0;
      // Returns before setID as well: the ID that encode wrote into word 1 is not restored for a
      // temporary operand.
      case KIND_TEMP:
        m_operand = std::make_unique<StASMTempOperand>(sym, type, machMode, fixOff);
        return 0;
      // Word 2 is an address and no symbol ID, hence the invalid ID, and word 5 is the bit offset
      // instead of an owner.
      case KIND_DIRECT:
        m_operand = std::make_unique<StASMDirectOperand>(StSymbEntryID::invalid, type, machMode, words[W_SYM]);
        m_operand->addOffset(fixOff);
        m_operand->setBitOffset(signedOf(words[W_OWNER]));
        break;
      case KIND_VIRTUAL:
        m_operand = std::make_unique<StASMVirtualOperand>(sym);
        m_operand->setTypeAndMode(type, machMode);
        break;
      case KIND_INTERFACE:
        m_operand = std::make_unique<StASMExtInterfOperand>(symOf(words[W_OWNER]));
        m_operand->setVariable(sym, type, machMode, fixOff);
        break;
      case KIND_USERREF:
        m_operand = std::make_unique<StASMUserRefOperand>(sym, type, machMode, fixOff);
        break;
      default:
        traceAt(ctx, TRACE_ERROR, __LINE__, "invalid operand type from handle");
        return kSyRetNotFound;
    }
  } catch (const std::bad_alloc&) {
    m_operand.reset();
    return kSyRetNotCreated;
  }
  m_operand->setID(symOf(words[W_ID]));
  return 0;
}

DWORD SySymbHdl::kindOf(const StASMOperand& operand) const {
  switch (operand.getOperandKind()) {
    case ST_OPK_DIRECT:
      return KIND_DIRECT;
    case ST_OPK_USER:
      // User variables and user-type entries share one operand kind; the table tells them apart.
      // od2Variant makes sure that m_table is not null before it calls this.
      return m_table->isUserTypeOperand(&operand) ? KIND_USERTYPE : KIND_USER;
    case ST_OPK_SYSVAR:
      return KIND_SYSVAR;
    case ST_OPK_EXTINTERF:
      return KIND_INTERFACE;
    case ST_OPK_CONST:
      return KIND_CONST;
    case ST_OPK_TEMP:
      return KIND_TEMP;
    case ST_OPK_USERREF:
      return KIND_USERREF;
    case ST_OPK_VIRTUAL:
      return KIND_VIRTUAL;
    default:
      return kNoKind;
  }
}

// Fills the words with the common meaning first, then replaces those the kind uses differently.
// The checksum must come last because it covers words 0 to 6.
SySymbHdl::Words SySymbHdl::encode(DWORD kind) const {
  const StASMOperand& op = *m_operand;
  DWORD flags = 0;
  if (op.getAccessMode() == ST_OPA_REF_ACCESS) flags |= kFlagRefAccess;
  if (op.getStorageClass() == ST_OPS_GLOBAL) flags |= kFlagGlobal;
  if (op.isArray()) flags |= kFlagArray;
  Words words{};
  // For example, kind 5 with the array flag in session 0x12 gives 0x00120105; decoding takes 0x05,
  // 0x01 and 0x12 out again.
  words[W_HEAD] = kind | flags << kFlagShift | static_cast<DWORD>(m_table->getSessionNumber()) << kSessionShift;
  words[W_ID] = op.getID().value();
  words[W_SYM] = op.getSymID().value();
  words[W_TYPE] = op.getOperandType().value();
  words[W_OFFSET] = wordOf(op.getFixOff());
  words[W_OWNER] = kInvalidWord;
  switch (kind) {
    case KIND_CONST:
      words[W_ID] = op.getConstElem() != nullptr ? op.getConstElem()->getSymbolID().value() : kInvalidWord;
      words[W_SYM] = kInvalidWord;
      break;
    case KIND_DIRECT:
      // The cast relies on kind having come from kindOf, which answers KIND_DIRECT only for
      // ST_OPK_DIRECT.
      words[W_SYM] = static_cast<const StASMDirectOperand&>(op).getAddressWord();
      words[W_OWNER] = wordOf(op.getBitOffset());
      break;
    case KIND_SYSVAR:
    case KIND_INTERFACE:
      words[W_OWNER] = op.getOwnerID().value();
      break;
    default:
      break;
  }
  words[W_STAB] = wordOf(m_stabNo);
  words[W_CHECKSUM] = checksumOf(words);
  return words;
}

DWORD SySymbHdl::od2Variant(VARIANT& out) const {
  TraceCtx ctx(__FILE__, "SySymbHdl::od2Variant");
  // Frees what out held, so out must be an initialised VARIANT; for raw storage use makeVariant.
  VariantClear(&out);
  if (m_operand == nullptr || m_table == nullptr) return kSyRetFailed;
  const DWORD kind = kindOf(*m_operand);
  if (kind == kNoKind) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid operand type");
    return kSyRetWrongType;
  }
  return wordsToVariant(encode(kind), out) ? 0 : kSyRetFailed;
}

// Overwrites out without clearing it, so out must hold nothing that needs freeing. On success the
// array belongs to out and goes with its VariantClear.
bool SySymbHdl::wordsToVariant(const Words& words, VARIANT& out) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI4, 0, kWords);
  if (array == nullptr) return false;
  // A new array no one else sees yet: no lock needed to fill it.
  auto* target = static_cast<DWORD*>(array->pvData);
  for (size_t i = 0; i < kWords; ++i) target[i] = words[i];
  out.vt = kHandleType;
  out.parray = array;
  return true;
}

// VariantInit frees nothing, so this suits a fresh VARIANT or record field, not one that still
// holds a value.
bool SySymbHdl::makeVariant(VARIANT& out) const {
  VariantInit(&out);
  return m_status == 0 && od2Variant(out) == 0;
}

// The entry points at the operand inside this handle and must not be used after the handle is
// gone.
OperandEntry SySymbHdl::getOperand(bool resolve) const {
  OperandEntry entry(m_operand.get(), m_stabNo);
  if (resolve && m_table != nullptr) m_table->resolveOperandEntry(entry);
  return entry;
}

// Leaves m_operand null while m_status stays as it was, so od2Variant fails from then on; encode
// first if both are needed.
OperandEntryAuto SySymbHdl::takeOperand(bool resolve) {
  OperandEntryAuto entry(std::move(m_operand), m_stabNo);
  if (resolve && m_table != nullptr) m_table->resolveOperandEntry(entry);
  return entry;
}

// A stored stab number of -1 gives the same answer as a malformed handle or a wrong checksum.
LONG getHdlStabNo(const VARIANT& handle) {
  SySymbHdl::Words words{};
  if (!SySymbHdl::readWords(handle, words) || SySymbHdl::checksumOf(words) != words[W_CHECKSUM]) return kNoStab;
  return signedOf(words[W_STAB]);
}
