/*
 * Two owners of BSTR text share one set of helpers. CComBSTR holds its string alone, while _bstr_t
 * holds a reference-counted block that its copies share. The helpers report lack of memory by a
 * null result or a flag, and the callers turn that into std::bad_alloc or an HRESULT for the first
 * class and _com_issue_error for the second. Operations that allocate build the new string before
 * they free or release the old one, so a failure leaves the object's value as it was.
 */
#include "platform/combstr.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "platform/com_error.h"
#include "platform/text.h"

namespace {

std::size_t wideLength(LPCOLESTR s) { return s == nullptr ? 0 : std::char_traits<char16_t>::length(s); }

// ANSI text to a new BSTR; null for null text, or with *failed set when memory runs out.
BSTR ansiToBstr(LPCSTR s, bool* failed) {
  *failed = false;
  if (s == nullptr) return nullptr;
  const std::size_t len = std::char_traits<char>::length(s);
  // MultiByteToWideChar rejects a zero length, so empty text skips it and becomes an allocated
  // empty BSTR, not null. The bound keeps the length within int and the byte size, 2 * 0x3FFFFFFF
  // = 0x7FFFFFFE, within 31 bits.
  const int n = len == 0 || len > 0x3FFFFFFF
                    ? 0
                    : MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(len), nullptr, 0);
  BSTR out = len > 0x3FFFFFFF ? nullptr : SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (out == nullptr) {
    *failed = true;
    return nullptr;
  }
  // The allocation has already placed the terminator after n units, so only the n characters are
  // written here.
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, s, static_cast<int>(len), out, n);
  return out;
}

// a + b as a new BSTR (null when both are null); null result with *failed on no memory.
BSTR concat(const OLECHAR* a, UINT na, const OLECHAR* b, UINT nb, bool* failed) {
  *failed = false;
  // Null survives only when both sides are null; null joined with an empty string gives an
  // allocated empty one.
  if (a == nullptr && b == nullptr) return nullptr;
  // The sum is taken in 64 bits because na + nb as UINT could wrap and pass the check.
  if (static_cast<unsigned long long>(na) + nb > 0x3FFFFFFF) {
    *failed = true;
    return nullptr;
  }
  BSTR out = SysAllocStringLen(nullptr, na + nb);
  if (out == nullptr) {
    *failed = true;
    return nullptr;
  }
  // A null side must come with length 0, so that its copy moves nothing.
  std::char_traits<char16_t>::copy(out, a, na);
  std::char_traits<char16_t>::copy(out + na, b, nb);
  return out;
}

// Ordinal comparison by code unit, shorter first on a common prefix.
int compareUnits(const OLECHAR* a, std::size_t na, const OLECHAR* b, std::size_t nb) {
  // Null with length 0 never enters the loop and so equals an empty string. For "ab" against
  // "abc", n is 2, no unit differs, and 2 < 3 gives -1.
  const std::size_t n = na < nb ? na : nb;
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Copies by byte length, so embedded zeros and an odd byte count survive. Null comes back both for
// a null source and when memory runs out; callers tell the two apart by looking at s.
BSTR duplicate(BSTR s) {
  if (s == nullptr) return nullptr;
  return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(s), SysStringByteLen(s));
}

// The class library signals no memory with an exception of its own; std::bad_alloc here.
BSTR duplicateOrThrow(BSTR s) {
  BSTR copy = duplicate(s);
  if (s != nullptr && copy == nullptr) throw std::bad_alloc();
  return copy;
}

// Null text passes through as a null BSTR without an exception; only a failed allocation throws.
BSTR ansiOrThrow(LPCSTR s) {
  bool failed = false;
  BSTR out = ansiToBstr(s, &failed);
  if (failed) throw std::bad_alloc();
  return out;
}

// The compiler COM support signals no memory with _com_error(E_OUTOFMEMORY).
BSTR duplicateOrIssue(BSTR s) {
  BSTR copy = duplicate(s);
  if (s != nullptr && copy == nullptr) _com_issue_error(E_OUTOFMEMORY);
  return copy;
}

}  // namespace

// ---- CComBSTR

CComBSTR::CComBSTR(int nSize) {
  // Only the terminator is written: the nSize characters are unset until the caller fills them. A
  // size of zero or less allocates nothing.
  if (nSize > 0) {
    m_str = SysAllocStringLen(nullptr, static_cast<UINT>(nSize));
    if (m_str == nullptr) throw std::bad_alloc();
  }
}

// With a positive nSize exactly that many units are copied, without stopping at a zero, so sz must
// have that many to read. Non-null sz with nSize of zero or less gives an allocated empty string.
CComBSTR::CComBSTR(int nSize, LPCOLESTR sz) {
  if (nSize > 0 || sz != nullptr) {
    m_str = SysAllocStringLen(sz, nSize > 0 ? static_cast<UINT>(nSize) : 0);
    if (m_str == nullptr) throw std::bad_alloc();
  }
}

CComBSTR::CComBSTR(LPCOLESTR pSrc) {
  if (pSrc != nullptr) {
    m_str = SysAllocString(pSrc);
    if (m_str == nullptr) throw std::bad_alloc();
  }
}

CComBSTR::CComBSTR(LPCSTR pSrc) : m_str(ansiOrThrow(pSrc)) {}

CComBSTR::CComBSTR(REFGUID guid) {
  // The registry form has 32 hex digits, 4 hyphens and 2 braces, 38 characters, plus the
  // terminator.
  OLECHAR text[39];
  StringFromGUID2(guid, text, 39);
  m_str = SysAllocString(text);
  if (m_str == nullptr) throw std::bad_alloc();
}

CComBSTR::CComBSTR(const CComBSTR& src) : m_str(duplicateOrThrow(src.m_str)) {}

CComBSTR& CComBSTR::operator=(const CComBSTR& src) {
  if (this != std::addressof(src)) {
    // Copying first means that an exception leaves the old string in place.
    BSTR copy = duplicateOrThrow(src.m_str);
    SysFreeString(m_str);
    m_str = copy;
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(CComBSTR&& src) noexcept {
  // Without this test a self-move would free the string and then keep the dangling pointer.
  if (this != std::addressof(src)) {
    SysFreeString(m_str);
    m_str = std::exchange(src.m_str, nullptr);
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(LPCOLESTR pSrc) {
  // Assigning the object's own pointer changes nothing. A pointer further into the same string
  // also works, because the copy is made before the old string is freed.
  if (pSrc != m_str) {
    BSTR copy = nullptr;
    if (pSrc != nullptr) {
      copy = SysAllocString(pSrc);
      if (copy == nullptr) throw std::bad_alloc();
    }
    SysFreeString(m_str);
    m_str = copy;
  }
  return *this;
}

CComBSTR& CComBSTR::operator=(LPCSTR pSrc) {
  BSTR copy = ansiOrThrow(pSrc);
  SysFreeString(m_str);
  m_str = copy;
  return *this;
}

// The caller owns the result and frees it with SysFreeString. Null may mean a null string or no
// memory; CopyTo distinguishes them.
BSTR CComBSTR::Copy() const { return duplicate(m_str); }

HRESULT CComBSTR::CopyTo(BSTR* pbstr) const {
  if (pbstr == nullptr) return E_POINTER;
  *pbstr = duplicate(m_str);
  return (m_str != nullptr && *pbstr == nullptr) ? E_OUTOFMEMORY : S_OK;
}

// Takes ownership of src without copying. Attaching the string already held must do nothing, as it
// would otherwise be freed and then kept.
void CComBSTR::Attach(BSTR src) noexcept {
  if (src != m_str) {
    SysFreeString(m_str);
    m_str = src;
  }
}

void CComBSTR::Empty() noexcept {
  SysFreeString(m_str);
  m_str = nullptr;
}

HRESULT CComBSTR::Append(LPCOLESTR lpsz) {
  const std::size_t n = wideLength(lpsz);
  if (n > 0x3FFFFFFF) return E_OUTOFMEMORY;
  return Append(lpsz, static_cast<int>(n));
}

HRESULT CComBSTR::Append(LPCOLESTR lpsz, int nLen) {
  // Null text with a positive length is an argument error; a length of zero or less succeeds and
  // leaves the string alone, even when it is null.
  if (lpsz == nullptr || nLen <= 0) return (lpsz == nullptr && nLen > 0) ? E_INVALIDARG : S_OK;
  bool failed = false;
  // The old string is freed only after the join, so lpsz may point into it.
  BSTR joined = concat(m_str, Length(), lpsz, static_cast<UINT>(nLen), &failed);
  if (failed) return E_OUTOFMEMORY;
  SysFreeString(m_str);
  m_str = joined;
  return S_OK;
}

HRESULT CComBSTR::Append(LPCSTR lpsz) {
  bool failed = false;
  BSTR wide = ansiToBstr(lpsz, &failed);
  if (failed) return E_OUTOFMEMORY;
  // Null or empty text has no bytes to append and succeeds. The temporary is freed whatever the
  // result.
  const HRESULT hr = AppendBSTR(wide);
  SysFreeString(wide);
  return hr;
}

HRESULT CComBSTR::Append(char ch) {
  // The second element terminates the text, so a zero ch counts as empty and appends nothing.
  const char text[2] = {ch, 0};
  return Append(static_cast<LPCSTR>(text));
}

HRESULT CComBSTR::AppendBSTR(BSTR p) {
  if (SysStringByteLen(p) == 0) return S_OK;
  if (m_str == nullptr) {
    m_str = duplicate(p);
    return m_str != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Joining by bytes rather than units keeps an odd trailing byte of either string.
  return AppendBytes(reinterpret_cast<const char*>(p), static_cast<int>(SysStringByteLen(p)));
}

HRESULT CComBSTR::AppendBytes(const char* lpsz, int nLen) {
  if (lpsz == nullptr || nLen <= 0) return S_OK;
  const UINT have = ByteLength();
  // The 64-bit sum cannot wrap, and the limit keeps the total below the largest int.
  if (static_cast<unsigned long long>(have) + static_cast<unsigned>(nLen) > 0x7FFFFFF0) return E_OUTOFMEMORY;
  BSTR joined = SysAllocStringByteLen(nullptr, have + static_cast<UINT>(nLen));
  if (joined == nullptr) return E_OUTOFMEMORY;
  auto* bytes = reinterpret_cast<char*>(joined);
  std::char_traits<char>::copy(bytes, reinterpret_cast<const char*>(m_str), have);
  std::char_traits<char>::copy(bytes + have, lpsz, static_cast<std::size_t>(nLen));
  SysFreeString(m_str);
  m_str = joined;
  return S_OK;
}

CComBSTR& CComBSTR::operator+=(const CComBSTR& bstrSrc) {
  if (FAILED(Append(bstrSrc))) throw std::bad_alloc();
  return *this;
}

CComBSTR& CComBSTR::operator+=(LPCOLESTR pszSrc) {
  if (FAILED(Append(pszSrc))) throw std::bad_alloc();
  return *this;
}

CComBSTR& CComBSTR::operator+=(LPCSTR pszSrc) {
  if (FAILED(Append(pszSrc))) throw std::bad_alloc();
  return *this;
}

// Compares whole lengths, embedded zeros included, and treats null and empty as equal.
bool CComBSTR::operator==(const CComBSTR& other) const noexcept {
  return compareUnits(m_str, Length(), other.m_str, other.Length()) == 0;
}

bool CComBSTR::operator==(LPCOLESTR psz) const noexcept {
  // Here null equals only null, and the comparison below ends at the first zero on either side,
  // since psz carries no length.
  if (m_str == nullptr || psz == nullptr) return m_str == nullptr && psz == nullptr;
  return compareUnits(m_str, wideLength(m_str), psz, wideLength(psz)) == 0;
}

bool CComBSTR::operator<(const CComBSTR& other) const noexcept {
  return compareUnits(m_str, Length(), other.m_str, other.Length()) < 0;
}

// ---- _bstr_t

struct _bstr_t::Data {
  explicit Data(BSTR s) noexcept : wide(s) {}
  ~Data() {
    SysFreeString(wide);
    delete[] narrow.load();
  }
  Data(const Data&) = delete;
  Data& operator=(const Data&) = delete;

  // Owned by the block and freed with it; may be null.
  BSTR wide;
  // ANSI form of wide, made on the first request and kept so that the pointer handed out lives as
  // long as the block.
  std::atomic<char*> narrow{nullptr};
  // Starts at 1 for the object that creates the block.
  std::atomic<ULONG> refs{1};
};

namespace {

// Wraps `s` (owned) in new shared data; frees `s` if that fails.
template <class Data>
Data* wrap(BSTR s) {
  // A throwing new would leave no chance to free s before the COM error is raised.
  Data* d = new (std::nothrow) Data(s);
  if (d == nullptr) {
    SysFreeString(s);
    _com_issue_error(E_OUTOFMEMORY);
  }
  return d;
}

}  // namespace

_bstr_t::_bstr_t(const _bstr_t& s) noexcept : data_(s.data_) {
  // The source already holds a reference, so the block cannot vanish here and the increment needs
  // no ordering.
  if (data_ != nullptr) data_->refs.fetch_add(1, std::memory_order_relaxed);
}

_bstr_t::_bstr_t(const char* s) {
  if (s == nullptr) return;
  bool failed = false;
  BSTR wide = ansiToBstr(s, &failed);
  if (failed) _com_issue_error(E_OUTOFMEMORY);
  data_ = wrap<Data>(wide);
}

_bstr_t::_bstr_t(const OLECHAR* s) {
  if (s == nullptr) return;
  BSTR copy = SysAllocString(s);
  if (copy == nullptr) _com_issue_error(E_OUTOFMEMORY);
  data_ = wrap<Data>(copy);
}

// With fCopy the caller keeps bstr; without it the object owns bstr at once, even if making the
// block fails, since wrap frees it. A null bstr without fCopy still gets a block.
_bstr_t::_bstr_t(BSTR bstr, bool fCopy) {
  if (fCopy) {
    if (bstr != nullptr) data_ = wrap<Data>(duplicateOrIssue(bstr));
  } else {
    data_ = wrap<Data>(bstr);
  }
}

_bstr_t::~_bstr_t() { release(); }

void _bstr_t::release() noexcept {
  // The last owner must see every other owner's use of the data before freeing it.
  if (data_ != nullptr && data_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete data_;
  data_ = nullptr;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& s) noexcept {
  // Equal pointers cover self-assignment and two objects that already share a block; the count is
  // right as it is.
  if (data_ != s.data_) {
    if (s.data_ != nullptr) s.data_->refs.fetch_add(1, std::memory_order_relaxed);
    release();
    data_ = s.data_;
  }
  return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& s) noexcept {
  if (this != &s) {
    release();
    data_ = std::exchange(s.data_, nullptr);
  }
  return *this;
}

// The temporary copies s before the old block is released, so s may be this object's own text.
_bstr_t& _bstr_t::operator=(const char* s) { return *this = _bstr_t(s); }

_bstr_t& _bstr_t::operator=(const OLECHAR* s) { return *this = _bstr_t(s); }

_bstr_t _bstr_t::operator+(const _bstr_t& s) const {
  const BSTR a = data_ != nullptr ? data_->wide : nullptr;
  const BSTR b = s.data_ != nullptr ? s.data_->wide : nullptr;
  bool failed = false;
  BSTR joined = concat(a, SysStringLen(a), b, SysStringLen(b), &failed);
  if (failed) _com_issue_error(E_OUTOFMEMORY);
  if (joined == nullptr) return _bstr_t();
  return _bstr_t(wrap<Data>(joined));
}

// The sum is a new block, so other objects sharing the old one keep their text.
_bstr_t& _bstr_t::operator+=(const _bstr_t& s) { return *this = *this + s; }

_bstr_t operator+(const char* s1, const _bstr_t& s2) { return _bstr_t(s1) + s2; }

_bstr_t operator+(const OLECHAR* s1, const _bstr_t& s2) { return _bstr_t(s1) + s2; }

_bstr_t::operator const OLECHAR*() const noexcept { return data_ != nullptr ? data_->wide : nullptr; }

// The pointer belongs to the shared block: it must not be freed, and a write through it shows in
// every object sharing the block.
_bstr_t::operator OLECHAR*() const noexcept { return data_ != nullptr ? data_->wide : nullptr; }

_bstr_t::operator const char*() const {
  if (data_ == nullptr || data_->wide == nullptr) return nullptr;
  // The acquire load pairs with the exchange below, so the characters are visible once the pointer
  // is.
  if (char* cached = data_->narrow.load(std::memory_order_acquire)) return cached;
  const int n = static_cast<int>(SysStringLen(data_->wide));
  // An explicit length leaves the terminator out of the count, hence the extra byte allocated and
  // the zero stored below.
  const int bytes = n == 0 ? 0 : WideCharToMultiByte(CP_ACP, 0, data_->wide, n, nullptr, 0, nullptr, nullptr);
  char* text = new (std::nothrow) char[static_cast<std::size_t>(bytes) + 1];
  if (text == nullptr) _com_issue_error(E_OUTOFMEMORY);
  if (bytes > 0) WideCharToMultiByte(CP_ACP, 0, data_->wide, n, text, bytes, nullptr, nullptr);
  text[bytes] = 0;
  // Another thread may have converted meanwhile: keep the first copy.
  char* expected = nullptr;
  // When the exchange fails, it stores the winner's pointer in expected, and that one is returned
  // after this thread's copy is dropped.
  if (!data_->narrow.compare_exchange_strong(expected, text, std::memory_order_acq_rel)) {
    delete[] text;
    return expected;
  }
  return text;
}

_bstr_t::operator char*() const { return const_cast<char*>(static_cast<const char*>(*this)); }

// An empty but allocated string is not null, so this is false for it.
bool _bstr_t::operator!() const noexcept { return data_ == nullptr || data_->wide == nullptr; }

int _bstr_t::compare(const _bstr_t& other) const noexcept {
  const BSTR a = data_ != nullptr ? data_->wide : nullptr;
  const BSTR b = other.data_ != nullptr ? other.data_->wide : nullptr;
  return compareUnits(a, SysStringLen(a), b, SysStringLen(b));
}

// Without fCopy the result is still the block's own string and the caller must not free it.
BSTR _bstr_t::copy(bool fCopy) const {
  const BSTR s = data_ != nullptr ? data_->wide : nullptr;
  return fCopy ? duplicateOrIssue(s) : s;
}

unsigned int _bstr_t::length() const noexcept { return data_ != nullptr ? SysStringLen(data_->wide) : 0; }

void _bstr_t::Assign(BSTR s) { *this = _bstr_t(s, true); }

BSTR& _bstr_t::GetBSTR() {
  // The returned reference needs a block to point into, even for a null string.
  if (data_ == nullptr) data_ = wrap<Data>(nullptr);
  return data_->wide;
}

BSTR* _bstr_t::GetAddress() {
  // Gives this object a fresh unshared block with a null string, so a callee writing through the
  // address neither loses an old string nor changes other sharers.
  Attach(nullptr);
  return &data_->wide;
}

void _bstr_t::Attach(BSTR s) {
  // Made before the old block is released, so a failure leaves the current value; s is consumed
  // either way.
  Data* fresh = wrap<Data>(s);
  release();
  data_ = fresh;
}

BSTR _bstr_t::Detach() {
  if (data_ == nullptr) return nullptr;
  BSTR out;
  // A sole owner can hand out the string itself, leaving null for the destructor. When the block
  // is shared the others still need it, so the caller gets a duplicate.
  if (data_->refs.load(std::memory_order_acquire) == 1) {
    out = std::exchange(data_->wide, nullptr);
  } else {
    out = duplicateOrIssue(data_->wide);
  }
  release();
  return out;
}
