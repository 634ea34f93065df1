/*
 * Reads, writes and prints the telegram templates of a boot-function type and turns one template
 * into a telegram for one instance address. Load and save must keep the same field order, because
 * the section holds bare values without names. A telegram is built from the CIDs the tokens hold
 * at that moment, so an instance's values must be set in the tokens before writeToTel runs.
 */
#include "bo/bf/bf_boot_set.h"

#include <list>

#include "bo/bf/bf_const_val_table.h"
#include "bo/bf/bf_sid_number.h"
#include "bo/bf/bf_symb_table.h"
#include "co/trace/trace.h"

// The fields go into locals first, so a read error leaves the token as it was.
void CBfBootToken::load(FsSecCl& s) {
  LONG kind = -1;
  StSymbEntryID sid;
  StConstEntryID cid;
  s >> kind >> sid >> cid;
  if (s.getError() != FS_SEC_OK) return;
  if (kind == BF_TOKEN_CONST || kind == BF_TOKEN_SYMBOL) {
    m_kind = kind;
    m_sid = sid;
  } else {
    m_kind = BF_TOKEN_SYMBOL;
    m_sid = StSymbEntryID::invalid;
  }
  m_cid = cid;
}

void CBfBootToken::save(FsSecCl& s) const { s << m_kind << fsBlank << m_sid << fsBlank << m_cid << fsBlank; }

void CBfBootToken::dump(std::ostream& os) const {
  if (m_kind == BF_TOKEN_SYMBOL) {
    os << "S - SID(" << m_sid.value() << ") ";
  } else {
    os << "C - ";
  }
  os << "CID(" << m_cid.value() << ")";
}

void CBfBootSet::load(FsSecCl& s) {
  ULONG count = 0;
  s >> m_code >> count;
  if (s.getError() != FS_SEC_OK) return;
  // Only an optimisation: a larger count, perhaps from a damaged section, reserves nothing up
  // front, and the list grows with the tokens really read.
  if (count < kBfReserveLimit) m_tokens.reserve(count);
  for (ULONG i = 0; i < count; ++i) {
    CBfBootToken token;
    token.load(s);
    if (s.getError() != FS_SEC_OK) return;
    m_tokens.push_back(token);
  }
}

void CBfBootSet::save(FsSecCl& s) const {
  s << m_code << writeNewLine << static_cast<ULONG>(m_tokens.size()) << fsBlank;
  for (const CBfBootToken& token : m_tokens) token.save(s);
  s << fsBlank;
}

LONG CBfBootSet::writeToTel(ULONG instanceAddress, const CBfSymbTable& symbols, const CBfConstValTable& constants,
                            FsSecBootTels& tels) const {
  TraceCtx ctx(__FILE__, "CBfBootSet::writeToTel");
  traceAt(ctx, TRACE_NOTE, __LINE__, "writing boot function with cs %d", static_cast<int>(m_code));
  FsBootTel* tel = tels.addTel(static_cast<SHORT>(m_code), instanceAddress);
  if (tel == nullptr) return BF_TEL_FAILED;
  // One CID per token in token order, so the index failedAt reported for this list also finds the
  // token in m_tokens.
  std::list<StConstEntryID> ids;
  for (const CBfBootToken& token : m_tokens) ids.push_back(token.getCID());
  size_t failedAt = 0;
  if (constants.writeToTel(ids, *tel, &failedAt) == CBfConstValTable::TEL_WRITTEN) return 0;
  // A telegram short of a value would shift every later value onto the wrong token.
  tels.dropLastTel();
  const CBfBootToken& token = m_tokens[failedAt];
  const String* name = token.getKind() == BF_TOKEN_SYMBOL ? symbols.getEntryName(token.getSID()) : nullptr;
  traceAt(ctx, TRACE_ERROR, __LINE__, "no telegram value for %s CID(%i) in cs %d",
          name != nullptr ? name->chars() : "constant", sidNumber(token.getCID()), static_cast<int>(m_code));
  return BF_TEL_FAILED;
}

void CBfBootSet::dump(std::ostream& os) const {
  os << "CS(" << m_code << ") ";
  for (const CBfBootToken& token : m_tokens) {
    token.dump(os);
    os << " ";
  }
}
