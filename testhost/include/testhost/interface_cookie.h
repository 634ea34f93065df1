// The host hands an interface to an entry that takes a 32-bit word (the object accessor of a
// download, check or upload, the source object of an update) as the cookie under which it
// registered the interface in the global interface table. CHostInterfaceCookie registers one
// for its lifetime and revokes it when it ends.
//
// Threads: made and ended on the thread of the apartment that holds the interface.
#pragma once

#include "platform/com_ptr.h"
#include "platform/com_runtime.h"

namespace testhost {

class CHostInterfaceCookie {
 public:
  // Registers `object` as `iid`; word() is 0 when that fails (the entry then sees no interface).
  CHostInterfaceCookie(IUnknown* object, REFIID iid);
  ~CHostInterfaceCookie();
  CHostInterfaceCookie(const CHostInterfaceCookie&) = delete;
  CHostInterfaceCookie& operator=(const CHostInterfaceCookie&) = delete;

  DWORD word() const { return m_cookie; }

 private:
  CComPtr<IGlobalInterfaceTable> m_table;
  DWORD m_cookie = 0;
};

}  // namespace testhost
