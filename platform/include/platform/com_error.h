// The exception of the compiler's COM support: `_com_error` carries a failing HRESULT and
// turns it into the system's text; `_com_issue_error` throws it. Copyable; the text is made
// on first use and cached per exception object (not thread-safe, like the object itself).
// No IErrorInfo is attached: Description() and Source() are not offered.
#pragma once

#include <memory>

#include "platform/hresult.h"
#include "platform/types.h"

class _com_error {
 public:
  explicit _com_error(HRESULT hr) noexcept : m_hresult(hr) {}
  _com_error(const _com_error& that) noexcept : m_hresult(that.m_hresult) {}
  _com_error& operator=(const _com_error& that) noexcept {
    if (this != &that) {
      m_hresult = that.m_hresult;
      m_pszMsg.reset();
    }
    return *this;
  }
  ~_com_error() = default;

  HRESULT Error() const noexcept { return m_hresult; }
  // The dispatch-error code of an HRESULT 0x80040201..0x8004FFFF, else 0.
  WORD WCode() const noexcept { return HRESULTToWCode(m_hresult); }
  // The system text of the code without its line break; without one, "IDispatch error #n"
  // for a nonzero WCode(), else "Unknown error 0xXXXXXXXX". Valid while this object lives.
  const char* ErrorMessage() const;

  static HRESULT WCodeToHRESULT(WORD wCode) noexcept {
    return wCode >= 0xFE00 ? static_cast<HRESULT>(0x8004FFFFu) : static_cast<HRESULT>(0x80040200u + wCode);
  }
  static WORD HRESULTToWCode(HRESULT hr) noexcept {
    const DWORD code = static_cast<DWORD>(hr);
    return code >= 0x80040200u && code <= 0x8004FFFFu ? static_cast<WORD>(code - 0x80040200u) : WORD{0};
  }

 private:
  HRESULT m_hresult;
  mutable std::unique_ptr<char[]> m_pszMsg;
};

// Throws _com_error(hr).
[[noreturn]] void _com_issue_error(HRESULT hr);
