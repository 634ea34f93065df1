// StVarMappingInfo: where a mapped variable lives: the entry of the mapped location, the
// address there and the GUID of the instance that holds it. Held by mapped-variable entries
// and handed out by value.
//
// Thread rules: a plain value.
#pragma once

#include <istream>
#include <ostream>

#include "base/fs/fs_defs.h"
#include "base/st/stsymtab/st_id.h"
#include "platform/guid.h"
#include "platform/types.h"

class StVarMappingInfo {
 public:
  StVarMappingInfo() = default;
  StVarMappingInfo(StSymbEntryID location, LONG address, const GUID& instanceID)
      : m_location(location), m_address(address), m_instanceID(instanceID) {}
  StVarMappingInfo(const StVarMappingInfo&) = default;
  StVarMappingInfo& operator=(const StVarMappingInfo&) = default;
  virtual ~StVarMappingInfo() = default;

  StSymbEntryID getLocation() const { return m_location; }
  LONG getAddress() const { return m_address; }
  const GUID& getInstanceID() const { return m_instanceID; }

  // Location, address and instance GUID, each followed by a blank. Readers stop at the
  // first error and leave the rest unchanged.
  void write(FsSecCl& s) const;
  void write(std::ostream& os) const;
  void read(FsSecCl& s);
  void read(std::istream& is);
  // " Location (SYD): <id> Adresse: <address> InstanceID:  <GUID>".
  virtual void dump(std::ostream& os) const;

 private:
  StSymbEntryID m_location;
  LONG m_address = 0;
  GUID m_instanceID{};
};

bool operator==(const StVarMappingInfo& a, const StVarMappingInfo& b);
