// Texts of _com_error, as the compiler's COM support makes them.
#include "platform/com_error.h"

#include <cstdio>
#include <cstring>

// The text is built on the first call and kept in m_pszMsg, so later calls return the same
// pointer.
const char* _com_error::ErrorMessage() const {
  if (m_pszMsg != nullptr) return m_pszMsg.get();
  char* sys = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(m_hresult), 0, reinterpret_cast<LPSTR>(&sys), 0, nullptr);
  if (n != 0 && sys != nullptr) {
    std::size_t len = std::strlen(sys);
    // Drops one trailing line break: "Failed.\r\n" goes from 9 characters to 7. The len > 1 test
    // keeps the look at the character before '\n' inside the text.
    if (len > 1 && sys[len - 1] == '\n') {
      --len;
      if (sys[len - 1] == '\r') --len;
    }
    // The system's buffer must go back through LocalFree, so m_pszMsg gets its own copy.
    m_pszMsg.reset(new char[len + 1]);
    std::memcpy(m_pszMsg.get(), sys, len);
    m_pszMsg[len] = '\0';
    LocalFree(sys);
    return m_pszMsg.get();
  }
  // The longest fallback, "Unknown error 0x" with 8 hex digits, takes 25 bytes with its
  // terminator.
  constexpr std::size_t kSize = 32;
  m_pszMsg.reset(new char[kSize]);
  if (const WORD wCode = WCode(); wCode != 0)
    std::snprintf(m_pszMsg.get(), kSize, "IDispatch error #%d", static_cast<int>(wCode));
  else
    std::snprintf(m_pszMsg.get(), kSize, "Unknown error 0x%0X", static_cast<unsigned>(m_hresult));
  return m_pszMsg.get();
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }
