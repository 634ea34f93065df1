// The attribute records of a boot-function type's members: CVarAttrib (the access of a
// variable member) and CFktAttrib (who may switch a sub-function on). Values only.
#pragma once

#include <ostream>

#include "platform/types.h"

// Access of a variable member: 0 "NA", 1 "A", 2 "AWR".
enum CVarAccess : LONG {
  BF_ACCESS_NA = 0,
  BF_ACCESS_A = 1,
  BF_ACCESS_AWR = 2,
};

class CVarAttrib {
 public:
  CVarAttrib() = default;
  explicit CVarAttrib(LONG access) : m_access(access) {}

  LONG getAccess() const { return m_access; }
  void setAccess(LONG access) { m_access = access; }
  // "NA", "A", "AWR", or "???" for any other value.
  const char* accessText() const;

 private:
  LONG m_access = BF_ACCESS_NA;
};

// U: a caller outside the change hooks may create the sub-instance; R: a hook may.
class CFktAttrib {
 public:
  CFktAttrib() = default;
  CFktAttrib(bool u, bool r) : m_u(u), m_r(r) {}

  bool getU() const { return m_u; }
  bool getR() const { return m_r; }
  void setU(bool on) { m_u = on; }
  void setR(bool on) { m_r = on; }
  // "U/R", "U", "R", or "???" for neither.
  const char* flagText() const;

 private:
  bool m_u = false;
  bool m_r = true;
};

std::ostream& operator<<(std::ostream& os, const CVarAttrib& attrib);
std::ostream& operator<<(std::ostream& os, const CFktAttrib& attrib);
