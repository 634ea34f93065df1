/*
 * Stores and restores a place's address alone and dumps it beside the segment; an unassigned
 * address is written like any other, as the value 0x7FFFFFFF.
 */
#include "base/st/stsymtab/st_storage_place.h"

#include "base/st/stsymtab/st_typenode_io.h"

void StSyStoragePlace::dump(std::ostream& os) const {
  os << " Adr: " << std::hex << m_address << " Seg: " << getSegment() << std::dec;
}

void StSyStoragePlace::writePlace(FsSecCl& s) const { stio::put(s, m_address); }
void StSyStoragePlace::writePlace(std::ostream& os) const { stio::put(os, m_address); }
void StSyStoragePlace::readPlace(FsSecCl& s) { stio::get(s, m_address); }
void StSyStoragePlace::readPlace(std::istream& is) { stio::get(is, m_address); }
