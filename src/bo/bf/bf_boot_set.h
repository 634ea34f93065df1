// CBfBootSet and CBfBootToken: one telegram template of a boot-function type. A set has the
// telegram code ("cs") and the tokens whose values make up the telegram, in order. A token
// is either a symbol of the instance (kind 1: its CID is filled with the instance's actual
// value before each write) or a fixed constant (kind 0: its stored CID is written as is).
//
// Thread rules: the sets belong to a shared type and are used by one thread at a time.
#pragma once

#include <ostream>
#include <vector>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/types.h"

class CBfConstValTable;
class CBfSymbTable;

enum CBfTokenKind : LONG {
  BF_TOKEN_CONST = 0,
  BF_TOKEN_SYMBOL = 1,
};

class CBfBootToken {
 public:
  CBfBootToken() = default;
  CBfBootToken(LONG kind, StSymbEntryID sid, StConstEntryID cid) : m_kind(kind), m_sid(sid), m_cid(cid) {}
  virtual ~CBfBootToken() = default;
  CBfBootToken(const CBfBootToken&) = default;
  CBfBootToken& operator=(const CBfBootToken&) = default;

  LONG getKind() const { return m_kind; }
  StSymbEntryID getSID() const { return m_sid; }
  StConstEntryID getCID() const { return m_cid; }
  void setCID(StConstEntryID cid) { m_cid = cid; }

  // Kind, SID and CID as the section holds them. A kind other than 0 or 1 leaves the token
  // at kind 1 with an invalid SID; the CID is taken either way.
  void load(FsSecCl& s);
  void save(FsSecCl& s) const;
  // "S - SID(n) " or "C - ", then "CID(n)".
  virtual void dump(std::ostream& os) const;

 private:
  LONG m_kind = BF_TOKEN_SYMBOL;
  StSymbEntryID m_sid;
  StConstEntryID m_cid;
};

class CBfBootSet {
 public:
  CBfBootSet() = default;
  explicit CBfBootSet(USHORT code) : m_code(code) {}
  virtual ~CBfBootSet() = default;
  CBfBootSet(const CBfBootSet&) = default;
  CBfBootSet& operator=(const CBfBootSet&) = default;
  CBfBootSet(CBfBootSet&&) = default;
  CBfBootSet& operator=(CBfBootSet&&) = default;

  USHORT getCode() const { return m_code; }
  std::vector<CBfBootToken>& tokens() { return m_tokens; }
  const std::vector<CBfBootToken>& tokens() const { return m_tokens; }

  // Code, token count and tokens; a stream error ends the list at once.
  void load(FsSecCl& s);
  void save(FsSecCl& s) const;

  // Appends the set's telegram (its code, the instance address) with the values of the
  // tokens' CIDs to the section: 0, or BF_TEL_FAILED when a token has no value or its value no
  // telegram form (traced with the member's name); the section then keeps no telegram of it.
  LONG writeToTel(ULONG instanceAddress, const CBfSymbTable& symbols, const CBfConstValTable& constants,
                  FsSecBootTels& tels) const;

  // "CS(code) " and the tokens.
  virtual void dump(std::ostream& os) const;

 private:
  USHORT m_code = 0;
  std::vector<CBfBootToken> m_tokens;
};

// Result of CBfBootSet::writeToTel: the set's telegram could not be completed.
inline constexpr LONG BF_TEL_FAILED = 0xFFFF;

// Counts below this reserve their elements before reading.
inline constexpr ULONG kBfReserveLimit = 16000;
