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
  ULONG flag = 0;
  stio::get(is, flag);
  m_shared = flag != 0;
}

bool StConstantVal::isEqual(const StConstantVal* other) const {
  return other != nullptr && other->m_shared == m_shared;
}

bool StConstantVal::follows(const StConstantVal* other) const {
  return other != nullptr && m_shared && !other->m_shared;
}

void StConstantVal::getRawValue(BYTE /*value*/[8], LONG& type, LONG& /*sign*/) const { type = 30; }

// follows answers true both ways for values it cannot tell apart (two VOID or ANYTYPE
// constants, equal structures), so only its strict part orders: the shared-value index of the
// constant table needs a strict weak ordering.
bool lessConstantVal(const StConstantVal& a, const StConstantVal& b) {
  if (a.getClass() != b.getClass()) return a.getClass() < b.getClass();
  return b.follows(&a) && !a.follows(&b);
}

bool equalConstantVal(const StConstantVal& a, const StConstantVal& b) {
  return a.getClass() == b.getClass() && b.isEqual(&a);
}
