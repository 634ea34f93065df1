/*
 * Saves, restores, prints and compares a variable mapping; the section form and the text form
 * carry the same three fields in the same order.
 */
#include "base/st/stsymtab/st_var_mapping.h"

#include "base/st/stsymtab/st_entry_io.h"
#include "base/st/stsymtab/st_typenode_io.h"

void StVarMappingInfo::write(FsSecCl& s) const {
  stio::put(s, m_location);
  stio::put(s, m_address);
  stio::putGuid(s, m_instanceID);
}

void StVarMappingInfo::write(std::ostream& os) const {
  stio::put(os, m_location);
  stio::put(os, m_address);
  stio::putGuid(os, m_instanceID);
}

// Must fetch the fields in the order write puts them, as the data holds no field names. A new
// field has to go into both writers and both readers at the same position.
void StVarMappingInfo::read(FsSecCl& s) {
  stio::get(s, m_location);
  stio::get(s, m_address);
  stio::getGuid(s, m_instanceID);
}

void StVarMappingInfo::read(std::istream& is) {
  stio::get(is, m_location);
  stio::get(is, m_address);
  stio::getGuid(is, m_instanceID);
}

void StVarMappingInfo::dump(std::ostream& os) const {
  os << " Location (SYD): " << m_location << " Adresse: " << m_address << " InstanceID:  " << m_instanceID;
}

bool operator==(const StVarMappingInfo& a, const StVarMappingInfo& b) {
  return a.getLocation() == b.getLocation() && a.getAddress() == b.getAddress() &&
         IsEqualGUID(a.getInstanceID(), b.getInstanceID());
}
