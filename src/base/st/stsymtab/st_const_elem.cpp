/*
 * Copies, negates, resets and prints a constant that may own a value object. Copying clones that
 * value, so the two elements can change independently, and an element without a value is accepted
 * throughout.
 */
#include "base/st/stsymtab/st_const_elem.h"

namespace {

StConstantValPtr cloneOf(const StConstantValPtr& value) { return value ? value->clone() : nullptr; }

}  // namespace

StConstantElem::StConstantElem(const StConstantElem& other)
    : m_symbolID(other.m_symbolID), m_cid(other.m_cid), m_value(cloneOf(other.m_value)), m_count(other.m_count) {}

StConstantElem& StConstantElem::operator=(const StConstantElem& other) {
  if (this == &other) return *this;
  m_symbolID = other.m_symbolID;
  m_cid = other.m_cid;
  m_count = other.m_count;
  m_value = cloneOf(other.m_value);
  return *this;
}

LONG StConstantElem::getTypeCode() const { return m_value ? m_value->getTypeCode() : 30; }

LONG StConstantElem::negate() { return m_value ? m_value->negate() : 1; }

StConstantValPtr StConstantElem::reset(StConstEntryID cid, bool deleteValue) {
  // Moving the value out first leaves the element without one in both modes, and the caller gets
  // null when it is deleted. The repeat count is kept.
  StConstantValPtr value = std::move(m_value);
  m_cid = cid;
  m_symbolID = StSymbEntryID::invalid;
  if (deleteValue) value.reset();
  return value;
}

void StConstantElem::dump(std::ostream& os) const {
  if (m_symbolID.isValid()) os << " SyID: " << m_symbolID;
  if (m_cid.isValid()) os << " CID: " << m_cid;
  if (m_value) m_value->dump(os);
  os << " Count: " << m_count;
}
