// COnlineHolder: the online interface of an instance object, one virtual base for the whole
// object. Set when the host hands the object its online interface, cleared when it goes
// offline; a new shadow receives a copy of its source's pointer.
//
// Threads: set and read on the host's thread.
#pragma once

#include "platform/com_ptr.h"
#include "platform/unknown.h"

class COnlineHolder {
 public:
  IUnknown* getOnline() const { return m_spIOnline; }
  void setOnline(IUnknown* pOnline) { m_spIOnline = pOnline; }

 private:
  CComPtr<IUnknown> m_spIOnline;
};
