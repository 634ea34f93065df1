// CBfStructConstantVal: the structure value of a boot-function instance (or of a structured
// or array variable in it). Its members are values of the instance container's constant
// table, which owns them; the structure only points at them, so a member may be null (a
// sub-function without instance) and removing the structure leaves its members alone.
//
// Thread rules: as its constant table, one thread at a time.
#pragma once

#include <ostream>
#include <vector>

#include "base/st/stsymtab/st_constval.h"
#include "platform/types.h"

class CBfStructConstantVal final : public StConstantVal {
 public:
  CBfStructConstantVal() = default;
  CBfStructConstantVal(StTypeID type, std::vector<StConstantVal*> members) : m_type(type), m_members(std::move(members)) {}

  LONG getClass() const override { return ST_CONST_STRUCT; }
  StConstantValPtr cloneShared(bool shared) const override;
  StConstantValPtr clone() const override;
  // Takes the members of another configuration structure; 1 for any other value.
  LONG assign(const StConstantVal* other) override;
  StTypeID getTypeID() const override { return m_type; }
  void setTypeID(StTypeID id) override { m_type = id; }
  StConstantVal* getElement(int index) const override;
  LONG getElementCount() const override { return static_cast<LONG>(m_members.size()); }
  // Configuration structures go to the device member by member, never as an image.
  LONG writeToImage(FsSecData& /*data*/, LONG /*offset*/) const override { return 1; }
  void writeValue(FsSecCl& s) const override;
  void readValue(FsSecCl& s) override;
  void printLiteral(std::ostream& os) const override;

  const std::vector<StConstantVal*>& members() const { return m_members; }
  // False when index is outside the member list.
  bool setMember(size_t index, StConstantVal* member);
  // Lets go of every member (they stay in their table).
  void releaseMembers() { m_members.clear(); }

 private:
  StTypeID m_type;
  std::vector<StConstantVal*> m_members;
};
