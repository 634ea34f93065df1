// CBfBootFktTypCont: the boot-function types of one technology-object type version, read
// once from the "boot" section of the version's type-description file, and the map from
// configuration addresses to telegram addresses. It also resolves dotted configuration names
// on the type side. The type data container derives from it and supplies the status (a
// container whose data is unusable refuses every name operation with "bad status").
//
// Section "boot" (text): the type count, per type its SID and the type record
// (CBfBootFktTyp), then the address-pair count and the pairs (configuration address,
// telegram address).
//
// Thread rules: read-only after loading and used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string_view>

#include "base/fs/fs_boottel.h"
#include "base/st/stsymtab/st_id.h"
#include "base/st/symacc/conv/sy_var_scanner.h"
#include "base/str/string.h"
#include "bo/bf/bf_boot_fkt_typ.h"
#include "bo/bf/bf_symb_table.h"
#include "bo/boframe/var_comments.h"
#include "bo/boframe/var_ext_key.h"
#include "platform/types.h"

class CBfConstValTable;

// Where the type data container keeps its comment container of the boot-function variables.
using CBoVarCommentHolder = CBoVarComment* const*;

// A name of a path already looked up, declared in exactly the ranges vr/nr: the operand of the
// rest of the path, which starts with that name, takes its SID instead of looking it up again.
struct CBfResolvedName {
  StSymbEntryID sid;
  StRangeID vr;
  StRangeID nr;
  bool whole = false;  // the rest is that one name and nothing behind it
};

class CBfBootFktTypCont {
 public:
  using TypeMap = std::map<StSymbEntryID, std::unique_ptr<CBfBootFktTyp>>;
  using AddressMap = std::map<ULONG, ULONG>;

  explicit CBfBootFktTypCont(CBfSymbTableHolder symbols);
  virtual ~CBfBootFktTypCont();
  CBfBootFktTypCont(const CBfBootFktTypCont&) = delete;
  CBfBootFktTypCont& operator=(const CBfBootFktTypCont&) = delete;

  virtual void dump(std::ostream& os) const;
  // The base versions trace "loadData must be overwritten" / "status must be overwritten"
  // and answer 0xFFFF; the type data container overrides them.
  virtual LONG loadData(LONG flags, LONG mode);
  virtual LONG setStatus(LONG status);
  // 0 when the data is usable.
  virtual LONG status() const;

  // True on success; on failure the container is left empty.
  bool loadBfTypCont(FsSecCl& s);
  bool saveBfTypCont(FsSecCl& s) const;
  void clear();

  // False ("type couldn't be inserted") for an invalid SID, false silently for a known one.
  bool addFkt(StSymbEntryID sid, std::unique_ptr<CBfBootFktTyp> type);
  CBfBootFktTyp* getBfTyp(StSymbEntryID sid) const;
  // The boot-function type of a member (of its elements for an array member); null when
  // the member is of no boot-function type.
  CBfBootFktTyp* bfTypeOf(StSymbEntryID sid) const;
  // The first type (in SID order) named exactly name, with its SID; null when none.
  CBfBootFktTyp* existFkt(const String& name, StSymbEntryID& sid) const;
  // "" ("type for SID(%i) not exist") when none.
  String getFktName(StSymbEntryID sid) const;
  // A new empty type; null when the name is taken or the type cannot be added.
  CBfBootFktTyp* createNewBootFunct(const String& name, StSymbEntryID sid, StRangeID vr, StRangeID nr);

  // The comment texts of a variable and of a type member; false without comment container
  // (or when it has no text).
  void setVarCommentHolder(CBoVarCommentHolder holder) { m_comments = holder; }
  bool getBfText(const VarExtKey& key, String& text) const;
  bool getBfText(const TypeExtKey& key, String& text) const;

  // The telegram address of a configuration address, and back; 0x7FFFFFFF when unpaired.
  ULONG getTelAdr(ULONG configAddress) const;
  ULONG getLogAdr(ULONG telAddress) const;
  bool addAddressPair(ULONG configAddress, ULONG telAddress) { return m_addresses.emplace(configAddress, telAddress).second; }

  // Resolves name from start through the sub-functions of the types: the last type reached
  // (null when a name is not found), the last SID, the summed member addresses, and the rest
  // of the name behind the last type step.
  CBfBootFktTyp* getLastType(const String& name, CBfBootFktTyp* start, StSymbEntryID& sid, DWORD& address,
                             String& rest);

  // The operand of a name from the main type "@BfMainType": its instance ID is the last type
  // reached with the address of the instance, its address that of the variable within it.
  // Null when the name does not resolve.
  StASMBfOperandPtr getOperand(const String& name);
  // The operand of rest (an identifier with member and element steps) within the ranges,
  // carrying the given values; null when a step fails. first, when valid for these ranges,
  // is rest's first identifier.
  StASMBfOperandPtr getOperand(const String& rest, StConstantVal* min, StConstantVal* act, StConstantVal* max,
                               StRangeID vr, StRangeID nr, const CBfResolvedName* first = nullptr);
  StASMBfOperandPtr getOperand(StSymbEntryID sid, StConstantVal* min, StConstantVal* act, StConstantVal* max) const;
  // The operands of op's members: 0, or 0xFFFF ("no instance found or no stab set") with the
  // list emptied. The members of a sub-function get its instance (the operand's instance ID
  // index) and their address within it.
  LONG getSubOperands(const StASMBfOperand& op, StASMBfOperandList& list) const;

  // The initial-value telegrams of all types in SID order (instance address 0x7FFFFFFF): the
  // first nonzero result of CBfBootFktTyp::writeToTel, else 0.
  LONG writeInitTels(const CBfConstValTable& constants, FsSecBootTels& tels);

  const TypeMap& types() const { return m_types; }
  const AddressMap& addresses() const { return m_addresses; }
  CBfSymbTable* symbTable() const { return m_symbols == nullptr ? nullptr : *m_symbols; }

 protected:
  // True when status() is 0; else "bad status".
  bool statusOk(const char* function) const;

 private:
  bool loadTypes(FsSecCl& s);
  bool loadAddresses(FsSecCl& s);
  // One step of getLastType after "[": false when resolution ends.
  // getLastType that also gives the position of the last name resolved.
  CBfBootFktTyp* resolveType(const String& name, CBfBootFktTyp* start, StSymbEntryID& sid, DWORD& address,
                             String& rest, int& operandStart);
  // One member or element step of an operand name: false when the step fails.
  bool operandStep(class CBfPathTokens& tokens, int token, const CBfSymbTable& symbols, StASMBfOperandPtr& op);
  bool indexStep(CBfBootFktTyp*& current, StSymbEntryID sid, const String& name, String& rest);

  TypeMap m_types;
  AddressMap m_addresses;
  CBfSymbTableHolder m_symbols;
  CBoVarCommentHolder m_comments = nullptr;
  std::unique_ptr<SyVarScannerFlexLexer> m_scanner;
};
