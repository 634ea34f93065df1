// CObjIdHolder: the object id of an instance-side object, a virtual base that all parts of one
// instance share. It holds the invalid id (all bits set) until init stores the real one.
//
// Threads: init runs while the object is being initialised, before other threads see it.
#pragma once

#include "co/version_stamp.h"
#include "platform/guid.h"

class CObjIdHolder {
 public:
  virtual GUID getObjectID() const { return m_objID; }
  virtual void init(const GUID& objID) { m_objID = objID; }
  virtual ~CObjIdHolder() = default;

 private:
  GUID m_objID = g_guidInvalid;
};
