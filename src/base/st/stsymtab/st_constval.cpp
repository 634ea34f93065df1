/*
 * Gives the constant classes their default behaviour, which rests on one piece of state, the
 * shared flag, and builds the table's ordering and equality on it. compareConstantVal ranks by
 * class number and asks the virtual orderAgainst just within one class; lessConstantVal and
 * lessValue go through it, so their comparisons count in the per-thread counter too.
 */
#include "base/st/stsymtab/st_constval.h"

#include "base/st/stsymtab/st_typenode_io.h"

void StConstantVal::dump(std::ostream& os) const {
  StSyStoragePlace::dump(os);
  if (m_shared) os << " shared ";
}

void StConstantVal::getString(String& text, BYTE& length) const {
  text = "";
  length = 0;
}

void StConstantVal::write(FsSecCl& s) const { s << m_shared << fsBlank; }
void StConstantVal::write(std::ostream& os) const { os << (m_shared ? "1" : "0") << ' '; }
void StConstantVal::read(FsSecCl& s) { s >> m_shared; }

void StConstantVal::read(std::istream& is) {
  // Any nonzero number counts as set, so the flag is read as a number, not as a bool.
  ULONG flag = 0;
  stio::get(is, flag);
  m_shared = flag != 0;
}

bool StConstantVal::isEqual(const StConstantVal* other) const {
  return other != nullptr && other->m_shared == m_shared;
}

bool StConstantVal::follows(const StConstantVal* other) const {
  if (other == nullptr) return false;
  StConstOrder order = orderAgainst(*other);
  return order == StConstOrder::after || order == StConstOrder::tiedFollowing;
}

StConstOrder StConstantVal::orderAgainst(const StConstantVal& other) const {
  if (m_shared == other.m_shared) return StConstOrder::tied;
  return m_shared ? StConstOrder::after : StConstOrder::before;
}

void StConstantVal::getRawValue(BYTE /*value*/[8], LONG& type, LONG& /*sign*/) const { type = 30; }

namespace {

thread_local ULONGLONG g_constComparisons = 0;

}  // namespace

// Only the strict part of orderAgainst orders: constants tied either way are equivalent keys
// of the shared-value index, which needs a strict weak ordering.
int compareConstantVal(const StConstantVal& a, const StConstantVal& b) {
  ++g_constComparisons;
  // orderAgainst may call constants of different classes tied, so without this test they would
  // become equivalent keys.
  if (a.getClass() != b.getClass()) return a.getClass() < b.getClass() ? -1 : 1;
  switch (a.orderAgainst(b)) {
    case StConstOrder::before:
      return -1;
    case StConstOrder::after:
      return 1;
    default:
      return 0;
  }
}

bool lessConstantVal(const StConstantVal& a, const StConstantVal& b) { return compareConstantVal(a, b) < 0; }

bool lessValue(const StConstantVal& a, const StConstantVal& b) {
  if (a.isShared() == b.isShared()) return lessConstantVal(a, b);
  // With a's flag on the copy of b, orderAgainst has no flag difference left to decide on. No copy
  // answers false.
  const StConstantValPtr alike = b.cloneShared(a.isShared());
  return alike != nullptr && lessConstantVal(a, *alike);
}

ULONGLONG constComparisonCount() { return g_constComparisons; }

bool equalConstantVal(const StConstantVal& a, const StConstantVal& b) {
  return a.getClass() == b.getClass() && b.isEqual(&a);
}
