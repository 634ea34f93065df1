// Owning BSTR wrappers: CComBSTR (sole owner, as the class library has it) and `_bstr_t`
// (the compiler COM support's wrapper, which shares one reference-counted string between
// copies and caches an ANSI copy for `operator const char*`).
// 8-bit text is in the ANSI code page (CP_ACP, Windows-1252; see text.h).
// Allocation failure in constructors and operators throws: `_com_error(E_OUTOFMEMORY)` from
// `_bstr_t` as the compiler support does, std::bad_alloc from CComBSTR (the class library's
// own exception type is not offered); methods returning HRESULT report E_OUTOFMEMORY.
// Text comparisons are ordinal by UTF-16 code unit, not locale collation.
// Thread rules: a CComBSTR belongs to one thread. Copies of one `_bstr_t` may live on
// different threads (the count is atomic, the ANSI cache is set once atomically), but one
// `_bstr_t` object must not be changed while another thread uses it.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/bstr.h"
#include "platform/guid.h"
#include "platform/hresult.h"

class CComBSTR {
 public:
  BSTR m_str = nullptr;

  CComBSTR() noexcept = default;
  // `nSize` zeroed characters; 0 gives a null string.
  explicit CComBSTR(int nSize);
  CComBSTR(int nSize, LPCOLESTR sz);
  CComBSTR(LPCOLESTR pSrc);
  CComBSTR(LPCSTR pSrc);
  explicit CComBSTR(REFGUID guid);
  CComBSTR(const CComBSTR& src);
  CComBSTR(CComBSTR&& src) noexcept : m_str(std::exchange(src.m_str, nullptr)) {}
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src);
  CComBSTR& operator=(CComBSTR&& src) noexcept;
  CComBSTR& operator=(LPCOLESTR pSrc);
  CComBSTR& operator=(LPCSTR pSrc);

  unsigned int Length() const noexcept { return SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
  operator BSTR() const noexcept { return m_str; }
  // For out-parameters. The current string is not freed: Empty() it first.
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }

  // A copy the caller owns (null for a null string).
  BSTR Copy() const;
  HRESULT CopyTo(BSTR* pbstr) const;
  void Attach(BSTR src) noexcept;
  BSTR Detach() noexcept { return std::exchange(m_str, nullptr); }
  void Empty() noexcept;

  HRESULT Append(const CComBSTR& bstrSrc) { return AppendBSTR(bstrSrc.m_str); }
  HRESULT Append(LPCOLESTR lpsz);
  HRESULT Append(LPCOLESTR lpsz, int nLen);
  HRESULT Append(LPCSTR lpsz);
  HRESULT Append(OLECHAR ch) { return Append(&ch, 1); }
  HRESULT Append(char ch);
  HRESULT AppendBSTR(BSTR p);
  HRESULT AppendBytes(const char* lpsz, int nLen);
  CComBSTR& operator+=(const CComBSTR& bstrSrc);
  CComBSTR& operator+=(LPCOLESTR pszSrc);
  CComBSTR& operator+=(LPCSTR pszSrc);

  // Between two CComBSTRs a null string equals an empty one; against a plain pointer,
  // null equals only null.
  bool operator==(const CComBSTR& other) const noexcept;
  bool operator==(LPCOLESTR psz) const noexcept;
  bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }
  bool operator<(const CComBSTR& other) const noexcept;
};

class _bstr_t {
 public:
  _bstr_t() noexcept = default;
  _bstr_t(const _bstr_t& s) noexcept;
  _bstr_t(_bstr_t&& s) noexcept : data_(std::exchange(s.data_, nullptr)) {}
  _bstr_t(const char* s);
  _bstr_t(const OLECHAR* s);
  // fCopy: wrap a copy of `bstr`; otherwise take ownership of it.
  _bstr_t(BSTR bstr, bool fCopy);
  ~_bstr_t();

  _bstr_t& operator=(const _bstr_t& s) noexcept;
  _bstr_t& operator=(_bstr_t&& s) noexcept;
  _bstr_t& operator=(const char* s);
  _bstr_t& operator=(const OLECHAR* s);
  _bstr_t& operator+=(const _bstr_t& s);
  _bstr_t operator+(const _bstr_t& s) const;
  friend _bstr_t operator+(const char* s1, const _bstr_t& s2);
  friend _bstr_t operator+(const OLECHAR* s1, const _bstr_t& s2);

  operator const OLECHAR*() const noexcept;
  operator OLECHAR*() const noexcept;
  // The text in the ANSI code page, converted once and kept with the shared string; null
  // for a null string.
  operator const char*() const;
  operator char*() const;

  bool operator!() const noexcept;
  // A null string equals an empty one.
  friend bool operator==(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) == 0; }
  friend bool operator!=(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) != 0; }
  friend bool operator<(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) < 0; }
  friend bool operator>(const _bstr_t& a, const _bstr_t& b) noexcept { return a.compare(b) > 0; }

  // A copy the caller owns, or with fCopy false the wrapped BSTR itself (still owned here).
  BSTR copy(bool fCopy = true) const;
  unsigned int length() const noexcept;
  // Replaces the text with a copy of `s`.
  void Assign(BSTR s);
  // The wrapped BSTR, shared by all copies of this string.
  BSTR& GetBSTR();
  // Frees the text and returns the address of a fresh null BSTR to fill in.
  BSTR* GetAddress();
  // Takes ownership of `s`.
  void Attach(BSTR s);
  // Hands the BSTR to the caller, leaving this wrapper null. When copies share the string,
  // they keep it and the caller gets its own copy.
  BSTR Detach();

 private:
  struct Data;
  explicit _bstr_t(Data* d) noexcept : data_(d) {}
  int compare(const _bstr_t& other) const noexcept;
  void release() noexcept;
  Data* data_ = nullptr;
};
