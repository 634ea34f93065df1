/*
 * Holds an interface in the process's global interface table from construction to destruction; a
 * failed registration sets the cookie to 0, which the destructor skips.
 */
#include "testhost/interface_cookie.h"

namespace testhost {

CHostInterfaceCookie::CHostInterfaceCookie(IUnknown* object, REFIID iid) {
  if (FAILED(m_table.CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER)) || !m_table) return;
  if (FAILED(m_table->RegisterInterfaceInGlobal(object, iid, &m_cookie))) m_cookie = 0;
}

CHostInterfaceCookie::~CHostInterfaceCookie() {
  if (m_table && m_cookie != 0) m_table->RevokeInterfaceFromGlobal(m_cookie);
}

}  // namespace testhost
