/*
 * Gives the attribute records fixed texts, which the stream operators print; they are string
 * literals, so nobody frees them.
 */
#include "bo/bf/bf_attrib.h"

const char* CVarAttrib::accessText() const {
  switch (m_access) {
    case BF_ACCESS_NA:
      return "NA";
    case BF_ACCESS_A:
      return "A";
    case BF_ACCESS_AWR:
      return "AWR";
    default:
      return "???";
  }
}

const char* CFktAttrib::flagText() const {
  // Tested first, or a pair would print as U alone.
  if (m_u && m_r) return "U/R";
  if (m_u) return "U";
  if (m_r) return "R";
  return "???";
}

std::ostream& operator<<(std::ostream& os, const CVarAttrib& attrib) { return os << attrib.accessText(); }
std::ostream& operator<<(std::ostream& os, const CFktAttrib& attrib) { return os << attrib.flagText(); }
