/*
 * Moves typed values between memory and a COM stream through one window of kWindowSize bytes, in
 * binary or as text with separators. m_bufStart is the stream offset of the window, m_bufPos the
 * place in it, m_bufFill its valid bytes, and m_dirty says that it must be flushed before it
 * moves. The typed operators end in writeBytes, putByte, readBytes, readChar or the number parser,
 * which move the window on when it is used up. An error stays in m_error and turns later reads and
 * writes into no-ops, so chains of operators need only one check at the end.
 */
#include "base/fs/fs_defs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/fs/fs_util.h"
#include "co/trace/trace.h"
#include "platform/crt.h"
#include "platform/safearray.h"
#include "platform/wintime.h"

namespace {

constexpr const char* kFsDefsSource = "base/fs/fs_defs";
// Nesting of VARIANT arrays of VARIANTs: deeper data is a format error, not a stack overflow.
constexpr int kMaxVariantDepth = 32;
// Bytes per step when a whole stream is copied into or out of a section; the piece lives on the
// stack.
constexpr DWORD kPiece = 1024;

// One of these characters ends a token or a number and is consumed with it. A zero byte counts as
// one too.
bool isSeparator(char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// COM promises a stable pointer only for IUnknown, so two interface pointers can differ and still
// belong to one object. Both are asked for IUnknown and those results are compared.
bool sameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> ia;
  CComPtr<IUnknown> ib;
  return SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ia))) &&
         SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ib))) && ia.p == ib.p;
}

bool isZero(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }

// Element types of VARIANT arrays that the reader creates.
bool isCreatableElementType(VARTYPE vt) {
  // The ranges rest on the numeric order of the VT constants: 2 to 8, 10 to 12 and 16 to 19.
  // VT_DISPATCH (9) falls between them and stays out. VT_CLSID is not here although it is stored,
  // so readVariant consumes such elements without keeping them.
  return (vt >= VT_I2 && vt <= VT_BSTR) || (vt >= VT_ERROR && vt <= VT_VARIANT) || (vt >= VT_I1 && vt <= VT_UI4) ||
         vt == VT_INT || vt == VT_UINT;
}
// Element types that occupy bytes in the section (at least one each).
bool isStoredElementType(VARTYPE vt) {
  // A type listed here needs a case in both writeArrayElement and readArrayElement. Without one
  // the reader would consume nothing for an element and take its bytes for the next value.
  switch (vt) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_ERROR:
    case VT_BOOL: case VT_VARIANT: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_CLSID:
      return true;
    default:
      return false;
  }
}

// The element size a section carries is the one files of the original 32-bit system hold,
// whatever the size in memory here: 4 for BSTRs and interface pointers, 16 for a VARIANT.
// Readers step by the size of the array they create, so both forms read back.
ULONG storedElementSize(VARTYPE vt, ULONG inMemory) {
  // Zero means that the array data could not be accessed; readVariant takes it as a sign that no
  // elements follow.
  if (inMemory == 0) return 0;
  switch (vt) {
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return 4;
    case VT_VARIANT: return 16;
    default: return inMemory;
  }
}

}  // namespace

// Binary values have fixed sizes or a length in front, so separators exist in text only. In binary
// this writes nothing, and callers can use it without asking for the mode.
FsSecCl& writeNewLine(FsSecCl& s) {
  if (!s.isBinary()) s << "\r\n";
  return s;
}

// In text this is the one separator that a number reader consumes behind the digits.
FsSecCl& fsBlank(FsSecCl& s) {
  if (!s.isBinary()) s << ' ';
  return s;
}

// ---------------------------------------------------------------------------------------------
// Construction and attachment.

FsSecCl::FsSecCl() {
  std::memset(m_buffer, 0, sizeof m_buffer);
  if (FAILED(CoFileTimeNow(&m_fileTime))) {
    fsTrace(kFsDefsSource, "FsSecCl::FsSecCl", TRACE_ERROR, __LINE__, "error calling CoFileTimeNow");
  }
}

// Takes size and mode from the stream and loads the first window at once. A failure shows only in
// getError, which callers such as the IStream operators check after construction.
FsSecCl::FsSecCl(IStream* stream) : FsSecCl() {
  if (stream == nullptr) return;
  m_stream = stream;
  if (!statStream(true)) return;
  fillBuffer(0);
}

// Writes a modified window back, then commits. An error of flush can't reach the caller from here,
// so code that needs the result calls flush itself first, as the IStream reader does. Exceptions
// stop here because one that leaves a destructor ends the program.
FsSecCl::~FsSecCl() {
  if (m_stream == nullptr) return;
  try {
    flush();
    if (FAILED(m_stream->Commit(0))) {
      fsTrace(kFsDefsSource, "FsSecCl::~FsSecCl", TRACE_ERROR, __LINE__, "error calling Commit");
    }
    m_stream.Release();
  } catch (...) {
    fsTrace(kFsDefsSource, "FsSecCl::~FsSecCl", TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
}

LONG FsSecCl::read() { return FS_OK; }
LONG FsSecCl::write() { return FS_OK; }
LONG FsSecCl::getKind() { return 0; }

bool FsSecCl::statStream(bool takeMode) {
  STATSTG st{};
  if (FAILED(m_stream->Stat(&st, STATFLAG_NONAME))) {
    setError(FS_SEC_STREAM);
    return false;
  }
  // Sizes and positions are kept in 32 bits, so a stream of 4 GB or more is refused.
  if (st.cbSize.u.HighPart != 0) {
    setError(FS_SEC_FORMAT);
    return false;
  }
  m_size = st.cbSize.u.LowPart;
  if (takeMode) {
    // A stream that reports no creation time counts as writable whatever its access mode says. Bit
    // 0 of m_mode is what the writers test.
    bool writable = (st.grfMode & (STGM_WRITE | STGM_READWRITE)) != 0 || isZero(st.ctime);
    m_mode = writable ? 1 : 0;
  }
  return true;
}

LONG FsSecCl::attach(IStream* stream, DWORD mode) {
  if (m_stream != nullptr) return FS_ALREADY_OPEN;
  if (stream == nullptr) return FS_FAILED;
  m_stream = stream;
  m_mode = mode;
  // -1 marks the window as not loaded. Attaching reads no data; ensureLoaded fetches the window on
  // the first access.
  m_bufStart = -1;
  m_bufPos = m_bufFill = 0;
  m_dirty = false;
  return statStream(false) ? FS_OK : FS_FAILED;
}

LONG FsSecCl::open(IStorage* storage, const char* name, DWORD mode) {
  if (m_stream != nullptr) return FS_ALREADY_OPEN;
  if (storage == nullptr || name == nullptr) return FS_OPEN_FAILED;
  std::u16string wide = fsToWide(name);
  CComPtr<IStream> s;
  // Streams in a compound file can only be opened with exclusive sharing, for reading as well as
  // for writing.
  DWORD access = ((mode & 1) != 0 ? STGM_READWRITE : STGM_READ) | STGM_SHARE_EXCLUSIVE;
  if (FAILED(storage->OpenStream(wide.c_str(), nullptr, access, 0, &s)) || s == nullptr) return FS_OPEN_FAILED;
  return attach(s, mode);
}

// ---------------------------------------------------------------------------------------------
// Window and position.

// Unlike every other failure, this one replaces an error already set.
void FsSecCl::setUnsupported64() {
  m_error = FS_SEC_END_OF_DATA;
  m_errorPos = position();
}

// The first error wins: code and position stay those of the place where the trouble began, even
// when later calls in a chain fail as a consequence.
void FsSecCl::setErrorAt(LONG code, DWORD pos) {
  if (m_error != FS_SEC_OK) return;
  m_error = code;
  m_errorPos = pos;
}

bool FsSecCl::ensureLoaded() {
  // Without a stream the buffer itself is the section, so there is nothing to load.
  if (m_bufStart >= 0 || m_stream == nullptr) return true;
  return fillBuffer(m_bufPos) == FS_OK;
}

// Writes the window back to its place in the stream. A read-only or locked section and an
// unchanged window have nothing to write and count as success. The position in the window stays as
// it is.
bool FsSecCl::flush() {
  if ((m_mode & 1) == 0 || m_error == FS_SEC_LOCKED || !m_dirty) return true;
  if (m_stream == nullptr) {
    setError(FS_SEC_FORMAT);
    return false;
  }
  DWORD base = windowBase();
  LARGE_INTEGER at{};
  at.QuadPart = base;
  // The whole valid window is written, not just the changed bytes. The last window of a section is
  // short: with m_size 100 bytes above base, n is 100.
  DWORD n = std::min(m_size - base, kWindowSize);
  ULONG written = 0;
  if (FAILED(m_stream->Seek(at, STREAM_SEEK_SET, nullptr)) || FAILED(m_stream->Write(m_buffer, n, &written)) ||
      written != n) {
    setErrorAt(FS_SEC_STREAM, base);
    return false;
  }
  m_dirty = false;
  return true;
}

// Moves the window so that it starts at pos, which needn't be a multiple of kWindowSize. The old
// content is dropped without being written, so callers must flush a modified window first. With an
// error set it does nothing and fails.
LONG FsSecCl::fillBuffer(DWORD pos) {
  if (m_stream == nullptr || m_error != FS_SEC_OK) return FS_FAILED;
  m_bufStart = static_cast<LONG>(pos);
  // The window is marked empty before the read, so a failed read leaves no old bytes that could be
  // taken for data at the new place.
  m_bufPos = m_bufFill = 0;
  m_buffer[0] = '\0';
  LARGE_INTEGER at{};
  at.QuadPart = pos;
  ULONG got = 0;
  if (FAILED(m_stream->Seek(at, STREAM_SEEK_SET, nullptr)) || FAILED(m_stream->Read(m_buffer, kWindowSize, &got))) {
    setErrorAt(FS_SEC_STREAM, pos);
    return FS_FAILED;
  }
  DWORD rest = pos < m_size ? m_size - pos : 0;
  // A read must deliver a full window or exactly what is left of the section. With m_size 100 and
  // pos 40, 60 bytes are right and 50 are a stream error. At the end of the section both numbers
  // are zero, which is valid.
  if (got != kWindowSize && got != rest) {
    setErrorAt(FS_SEC_STREAM, pos);
    return FS_FAILED;
  }
  m_bufFill = std::min<DWORD>(got, rest);
  // For a full window the index is kWindowSize, so m_buffer must hold at least one byte more than
  // the window.
  m_buffer[m_bufFill] = '\0';  // in-place parsing stops at the valid bytes
  m_dirty = false;
  return FS_OK;
}

LONG FsSecCl::setSize(DWORD n) {
  // Flushing comes first because fillBuffer below drops the window.
  flush();
  if (m_error != FS_SEC_OK) return FS_FAILED;
  if (m_stream == nullptr) return FS_NO_STORAGE;
  ULARGE_INTEGER sz{};
  sz.QuadPart = n;
  if (FAILED(m_stream->SetSize(sz))) {
    setError(FS_SEC_STREAM);
    return FS_FAILED;
  }
  m_size = n;
  // The position ends up at the new end. setSize(0) therefore empties the section and leaves it
  // ready for writing from the start.
  return fillBuffer(n) == FS_OK ? FS_OK : FS_FAILED;
}

// Origin 0 counts from the start, 1 from the position, 2 from the end. A target outside 0 to
// m_size is refused: the position stays and is returned. A failed flush or load returns 0, which
// only getError can tell from a seek to the start.
DWORD FsSecCl::seek(LONG offset, int origin) {
  LONGLONG base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = position(); break;
    case 2: base = m_size; break;
    default: return position();
  }
  LONGLONG target = base + offset;
  if (target < 0 || target > m_size) return position();
  if (m_bufStart >= 0 && target >= m_bufStart) {
    LONGLONG inWindow = target - m_bufStart;
    // Inside the loaded window only m_bufPos moves. The place right behind a full window is left
    // to the reload below, since writing needs m_bufPos to be less than kWindowSize.
    if (inWindow <= m_bufFill && inWindow < kWindowSize) {
      m_bufPos = static_cast<DWORD>(inWindow);
      return static_cast<DWORD>(target);
    }
  }
  if (m_stream == nullptr) {
    // Without a stream the buffer holds the whole section.
    if (target < kWindowSize) m_bufPos = static_cast<DWORD>(target);
    return position();
  }
  if (!flush()) return 0;
  if (fillBuffer(static_cast<DWORD>(target)) != FS_OK) return 0;
  return static_cast<DWORD>(target);
}

// Lends the stream to the caller, who gets a reference of its own. The section stays locked until
// Unlock: the lock is an error code, so the ordinary checks of m_error hold reads and writes back.
// On failure the caller gets null.
void FsSecCl::getIStreamPtr(IStream** out) {
  if (out == nullptr) return;
  *out = nullptr;
  // This has to happen before the lock is set, because flush skips a locked section and the
  // borrower would see old bytes.
  flush();
  if (m_error != FS_SEC_OK || m_stream == nullptr) return;
  m_stream.CopyTo(out);
  setError(FS_SEC_LOCKED);
  // The current time serves as the mark when Stat fails; otherwise the stream's own change time
  // replaces it. Unlock compares against this mark.
  CoFileTimeNow(&m_fileTime);
  STATSTG st{};
  if (SUCCEEDED(m_stream->Stat(&st, STATFLAG_NONAME))) m_fileTime = st.mtime;
}

// Ends the loan made by getIStreamPtr. If the stream was not changed meanwhile, window and
// position stay valid. Otherwise the size is taken anew and the position returns to 0.
LONG FsSecCl::Unlock() {
  if (m_error != FS_SEC_LOCKED || m_stream == nullptr) return FS_FAILED;
  // The lock has to be cleared first, since fillBuffer refuses to work while an error is set.
  clearError();
  STATSTG st{};
  if (FAILED(m_stream->Stat(&st, STATFLAG_NONAME))) {
    setError(FS_SEC_STREAM);
    return FS_FAILED;
  }
  // Equal change times prove nothing for a stream that keeps no times, so one with a zero creation
  // time is reloaded in each case.
  if (st.mtime.dwLowDateTime == m_fileTime.dwLowDateTime && st.mtime.dwHighDateTime == m_fileTime.dwHighDateTime &&
      !isZero(st.ctime)) {
    return FS_OK;
  }
  if (st.cbSize.u.HighPart != 0) {
    setError(FS_SEC_FORMAT);
    return FS_FAILED;
  }
  m_size = st.cbSize.u.LowPart;
  m_bufStart = -1;
  m_bufPos = 0;
  return fillBuffer(0) == FS_OK ? FS_OK : FS_FAILED;
}

// Replaces the content of this section with that of source, leaving the position at 0. The source
// is not const because its window is flushed and it can receive an error.
FsSecCl& FsSecCl::operator=(FsSecCl& source) {
  if (&source == this) return *this;
  // With two sections on one stream, setSize(0) below would wipe the source before it was copied.
  if (m_stream != nullptr && source.m_stream != nullptr && sameObject(m_stream, source.m_stream)) return *this;
  clearError();
  if (setSize(0) != FS_OK) {
    setError(FS_SEC_FORMAT);
    return *this;
  }
  // CopyTo reads the stream and not the window, so changes still in the source's window must go
  // out first. Moving the seek pointers does not disturb either window, as flush and fillBuffer
  // seek before they access the stream.
  source.flush();
  if (source.m_stream == nullptr) {
    source.setErrorAt(FS_SEC_COPY_SOURCE, 0);
    setErrorAt(FS_SEC_WRITE_REFUSED, 0);
    return *this;
  }
  LARGE_INTEGER zero{};
  ULARGE_INTEGER count{};
  count.QuadPart = source.m_size;
  ULARGE_INTEGER got{};
  ULARGE_INTEGER put{};
  HRESULT hr = source.m_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = m_stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = source.m_stream->CopyTo(m_stream, count, &got, &put);
  // The size follows what was really written, so that it agrees with the stream even after a
  // partial copy and fillBuffer can check against it.
  m_size = static_cast<DWORD>(std::min<ULONGLONG>(put.QuadPart, 0xFFFFFFFFu));
  if (FAILED(hr) || got.QuadPart != count.QuadPart || put.QuadPart != count.QuadPart) {
    source.setErrorAt(FS_SEC_COPY_SOURCE, got.u.LowPart);
    setErrorAt(FS_SEC_WRITE_REFUSED, put.u.LowPart);
    // The window is reloaded even after the error, so that it matches the stream.
    LONG error = m_error;
    // fillBuffer does nothing while an error is set, so the error is put aside for the reload and
    // restored afterwards.
    DWORD errorPos = m_errorPos;
    clearError();
    fillBuffer(0);
    m_error = error;
    m_errorPos = errorPos;
    return *this;
  }
  fillBuffer(0);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Raw access.

bool FsSecCl::writeBlocked() {
  if ((m_mode & 1) == 0) {
    if (m_error != FS_SEC_LOCKED) {
      m_error = FS_SEC_WRITE_REFUSED;
      m_errorPos = position();
    }
    return true;
  }
  if (m_error != FS_SEC_OK) return true;
  return !ensureLoaded();
}

// Expects that the caller has passed writeBlocked. It doesn't look at m_error itself.
void FsSecCl::putByte(char c) {
  if (m_bufPos >= kWindowSize) {
    setError(FS_SEC_FORMAT);
    return;
  }
  m_buffer[m_bufPos++] = c;
  m_dirty = true;
  // Writing in the middle replaces bytes, so fill and size grow only when the new end lies beyond
  // them.
  if (m_bufPos > m_bufFill) m_bufFill = m_bufPos;
  DWORD end = windowBase() + m_bufPos;
  if (end > m_size) m_size = end;
  // A full window goes out at once, which keeps m_bufPos less than kWindowSize between successful
  // calls. Without a stream the flush fails here, so such a section can't outgrow its window.
  if (m_bufPos == kWindowSize) {
    if (!flush()) return;
    // The next window is read and not just cleared, because an overwritten section may already
    // have bytes there.
    fillBuffer(windowBase() + kWindowSize);
  }
}

FsSecCl& FsSecCl::operator<<(char c) {
  if (!writeBlocked()) putByte(c);
  return *this;
}

FsSecCl& FsSecCl::operator<<(const char* text) {
  if (writeBlocked()) return *this;
  if (text == nullptr) {
    setError(FS_SEC_FORMAT);
    return *this;
  }
  // The terminating zero is not written, and the text ends at its first zero byte. Data that may
  // contain zeros goes through writeBytes.
  return writeBytes(text, static_cast<DWORD>(std::strlen(text)));
}

void FsSecCl::writeText(const char* text, size_t n) { writeBytes(text, static_cast<DWORD>(n)); }

// Copies the bytes piece by piece into the window and moves it on whenever it is full. Large
// blocks that start at the beginning of a clean window take the direct way to the stream.
FsSecCl& FsSecCl::writeBytes(const void* source, DWORD n) {
  if (writeBlocked()) return *this;
  if (source == nullptr) {
    setError(FS_SEC_FORMAT);
    return *this;
  }
  const char* p = static_cast<const char*>(source);
  while (n > 0 && m_error == FS_SEC_OK) {
    if (m_bufPos == 0 && n >= kWindowSize && canWriteThrough(n)) {
      // Only whole windows go directly. Of two and a half windows, two are written through and the
      // half goes through the buffer in the next round.
      DWORD whole = n - n % kWindowSize;
      if (!writeThrough(p, whole)) break;
      p += whole;
      n -= whole;
      continue;
    }
    if (m_bufPos >= kWindowSize) {
      setError(FS_SEC_FORMAT);
      break;
    }
    DWORD chunk = std::min(n, kWindowSize - m_bufPos);
    std::memcpy(m_buffer + m_bufPos, p, chunk);
    m_bufPos += chunk;
    m_dirty = true;
    if (m_bufPos > m_bufFill) m_bufFill = m_bufPos;
    DWORD end = windowBase() + m_bufPos;
    if (end > m_size) m_size = end;
    p += chunk;
    n -= chunk;
    if (m_bufPos == kWindowSize) {
      if (!flush()) break;
      fillBuffer(windowBase() + kWindowSize);
    }
  }
  return *this;
}

bool FsSecCl::canWriteThrough(DWORD n) const {
  // The window must be unmodified because writeThrough drops it without a flush. The end is
  // computed in 64 bits, as a 32-bit sum could wrap and look small.
  return m_stream != nullptr && m_bufStart >= 0 && !m_dirty && ULONGLONG{windowBase()} + n <= 0xFFFFFFFFull;
}

// Whole windows go from the caller's bytes to the stream without passing through the window,
// which then moves behind them.
bool FsSecCl::writeThrough(const char* p, DWORD n) {
  DWORD base = windowBase();
  LARGE_INTEGER at{};
  at.QuadPart = base;
  ULONG written = 0;
  if (FAILED(m_stream->Seek(at, STREAM_SEEK_SET, nullptr)) || FAILED(m_stream->Write(p, n, &written)) ||
      written != n) {
    setErrorAt(FS_SEC_STREAM, base);
    return false;
  }
  // Overwriting inside a longer section keeps its size. The size must be right before fillBuffer
  // runs, since that compares the bytes it gets with it.
  m_size = std::max(m_size, base + n);
  return fillBuffer(base + n) == FS_OK;
}

// Returns 0 on failure, but 0 is also a valid byte, so callers must look at m_error.
char FsSecCl::readChar() {
  if (m_error != FS_SEC_OK || !ensureLoaded()) return 0;
  while (m_bufPos >= m_bufFill) {
    // Only a full window can have a successor. If the section ends exactly at a window's end, the
    // next window loads empty, and the following round reports the end of data.
    if (m_bufFill == kWindowSize && m_stream != nullptr) {
      if (!flush() || fillBuffer(windowBase() + kWindowSize) != FS_OK) return 0;
      continue;
    }
    setError(position() >= m_size ? FS_SEC_END_OF_DATA : FS_SEC_FORMAT);
    return 0;
  }
  return m_buffer[m_bufPos++];
}

FsSecCl& FsSecCl::operator>>(char& c) {
  if (m_error == FS_SEC_OK) c = readChar();
  return *this;
}

// Reads across window borders until n bytes are there. On failure the target may be partly filled,
// which is why readers of larger values read into a local first.
FsSecCl& FsSecCl::readBytes(void* target, DWORD n) {
  if (m_error != FS_SEC_OK) return *this;
  if (target == nullptr) {
    setError(FS_SEC_FORMAT);
    return *this;
  }
  if (!ensureLoaded()) return *this;
  char* p = static_cast<char*>(target);
  while (n > 0 && m_error == FS_SEC_OK) {
    if (m_bufPos >= m_bufFill) {
      if (m_bufFill == kWindowSize && m_stream != nullptr) {
        if (!flush() || fillBuffer(windowBase() + kWindowSize) != FS_OK) break;
        continue;
      }
      setError(position() >= m_size ? FS_SEC_END_OF_DATA : FS_SEC_FORMAT);
      break;
    }
    DWORD chunk = std::min(n, m_bufFill - m_bufPos);
    std::memcpy(p, m_buffer + m_bufPos, chunk);
    m_bufPos += chunk;
    p += chunk;
    n -= chunk;
  }
  return *this;
}

// Reads one word of text without the separators before it and consumes the separator behind it.
// The result is terminated and its length returned; 0 means that an error was set or was there
// already.
DWORD FsSecCl::readToken(char* buffer, DWORD capacity) {
  LONG limit = m_tokenLimit;
  // The limit holds for one call. It is cleared before the first exit, so a failed call can't pass
  // it on to the next token.
  m_tokenLimit = 0;
  if (buffer == nullptr || capacity < 2) {
    setError(FS_SEC_FORMAT);
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
  }
  buffer[0] = '\0';
  if (m_binary) {
    setError(FS_SEC_TOKEN_BINARY);
    return 0;
  }
  if (m_error != FS_SEC_OK || !ensureLoaded()) return 0;
  DWORD maxLen = capacity - 1;
  if (limit > 0 && static_cast<DWORD>(limit) < maxLen) maxLen = static_cast<DWORD>(limit);
  char c = 0;
  for (;;) {
    // Only separators were left, so there is no token. This is an error, unlike reaching the end
    // after at least one character.
    if (position() >= m_size) {
      setError(FS_SEC_END_OF_DATA);
      return 0;
    }
    c = readChar();
    if (m_error != FS_SEC_OK) return 0;
    if (!isSeparator(c)) break;
  }
  DWORD len = 0;
  buffer[len++] = c;
  for (;;) {
    // With a limit of 3, the text "abcde" yields "abc", the "d" is dropped, and the next token
    // begins at "e".
    if (len >= maxLen) {
      if (position() < m_size) readChar();  // the limit consumes one more character
      break;
    }
    // The last token of a section needs no separator behind it.
    if (position() >= m_size) break;
    c = readChar();
    if (m_error != FS_SEC_OK || isSeparator(c)) break;
    buffer[len++] = c;
  }
  buffer[len] = '\0';
  return len;
}

// Returns false when a delimiter closed the word and true when the section ended or an error
// stopped it; word then holds what came before. Blanks are dropped wherever they stand, so "ab c="
// gives "abc". The delimiter is consumed and not reported.
bool FsSecCl::readWord(String& word) {
  word.clear();
  for (;;) {
    if (m_error != FS_SEC_OK || position() >= m_size) return true;
    char c = readChar();
    if (m_error != FS_SEC_OK) return true;
    if (c == '\n' || c == ',' || c == ';' || c == '=' || c == '|') return false;
    if (c != ' ') word += c;
  }
}

// Returns true and false as readWord does, but knows a single delimiter and keeps blanks.
bool FsSecCl::readUntil(String& text, char delimiter) {
  text.clear();
  for (;;) {
    if (m_error != FS_SEC_OK || position() >= m_size) return true;
    char c = readChar();
    if (m_error != FS_SEC_OK) return true;
    if (c == delimiter) return false;
    text += c;
  }
}

// ---------------------------------------------------------------------------------------------
// Numbers in text.

namespace {
// Radix 10 signed numbers go through strtol; every other number through strtoul, so that the
// 32-bit patterns written for negative numbers in other radices read back.
ULONG parseNumber(const char* text, char** end, int radix, bool isSigned) {
  if (isSigned && radix == 10) return static_cast<ULONG>(win_strtol(text, end, radix));
  return win_strtoul(text, end, radix);
}
}  // namespace

// Most numbers of a section are decimal digits and a separator, all in the window: those are
// read here without the general parser, skipping blanks and a sign as strtol and strtoul do,
// and answering what they answer (a negative number as its two's complement). A number out of
// the range of its width, one of more than ten digits, one that reaches the window's end or
// ends in another character is left untouched for the general path, which reads or refuses it
// as it always did.
bool FsSecCl::readDecimalInWindow(bool isSigned, ULONG& value) {
  constexpr std::ptrdiff_t kMaxDigits = 10;  // the most a 32-bit value has
  constexpr ULONGLONG kBase = kDecimal;
  // The parser skips vertical tab and form feed as well, which isSeparator does not accept. They
  // may therefore stand before a number but not end one here.
  const auto isParserBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const char* p = m_buffer + m_bufPos;
  const char* const stop = m_buffer + m_bufFill;
  while (p < stop && isParserBlank(*p)) ++p;
  const bool negative = p < stop && *p == '-';
  if (p < stop && (*p == '-' || *p == '+')) ++p;
  const char* const digits = p;
  ULONGLONG magnitude = 0;
  for (; p < stop; ++p) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'};
    if (digit > 9) break;
    magnitude = magnitude * kBase + digit;
    // The test comes after the digit was added: at the eleventh digit p - digits is 10 and the
    // number is left to the general path. So magnitude stays far within 64 bits.
    if (p - digits >= kMaxDigits) return false;
  }
  // A number that touches the end of the window might go on in the next one, so it counts only
  // when a separator is visible behind it. Up to here m_bufPos has not moved, and the general path
  // starts at the same place.
  if (p == digits || p >= stop || !isSeparator(*p)) return false;
  ULONGLONG limit = UINT32_MAX;
  // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
  if (isSigned) limit = negative ? ULONGLONG{INT32_MAX} + 1 : ULONGLONG{INT32_MAX};
  if (magnitude > limit) return false;
  m_bufPos = static_cast<DWORD>(p + 1 - m_buffer);
  const auto bits = static_cast<ULONG>(magnitude);
  // For "-5" bits is 5 and 0u - 5 gives 0xFFFFFFFB, which readSignedText turns back into -5.
  value = negative ? 0u - bits : bits;
  return true;
}

// Parses a number at the position: in place in the window, else (nothing parsed, or the number
// may continue in the next window) through a token of at most 99 characters.
ULONG FsSecCl::readNumberText(LONG errorCode, bool isSigned) {
  if (m_error != FS_SEC_OK || !ensureLoaded()) return 0;
  int radix = static_cast<int>(m_radix);
  if (m_radix == kDecimal) {
    ULONG value = 0;
    if (readDecimalInWindow(isSigned, value)) return value;
  }
  if (m_bufPos < m_bufFill) {
    const char* start = m_buffer + m_bufPos;
    char* end = nullptr;
    ULONG bits = parseNumber(start, &end, radix, isSigned);
    DWORD used = static_cast<DWORD>(end - start);
    // Parsing in place counts only if a valid byte follows the number. Otherwise more digits may
    // stand in the next window, and the token below reads across the border.
    if (used > 0 && m_bufPos + used < m_bufFill) {
      m_bufPos += used;
      // A number must end in a separator: "12x" is an error, with the position left on the "x".
      if (!isSeparator(m_buffer[m_bufPos])) {
        setError(errorCode);
        return 0;
      }
      // Exactly one separator is consumed. Strings depend on this, as their bytes start right
      // behind it. After "12\r\n" the "\n" remains, and the next number skips it as leading white
      // space.
      ++m_bufPos;
      return bits;
    }
  }
  char token[128];
  m_tokenLimit = 99;
  readToken(token, sizeof token);
  if (m_error != FS_SEC_OK) return 0;
  char* end = nullptr;
  ULONG bits = parseNumber(token, &end, radix, isSigned);
  // The whole token has to be a number, so a remainder such as the "x" of "12x" is refused here
  // too.
  if (end == token || *end != '\0') {
    setError(errorCode);
    return 0;
  }
  return bits;
}

ULONG FsSecCl::readUnsignedText(LONG errorCode) { return readNumberText(errorCode, false); }

LONG FsSecCl::readSignedText(LONG errorCode) { return static_cast<LONG>(readNumberText(errorCode, true)); }

// ---------------------------------------------------------------------------------------------
// Typed writers.

FsSecCl& FsSecCl::operator<<(bool v) {
  if (writeBlocked()) return *this;
  if (m_binary) {
    char b = v ? 1 : 0;
    return writeBytes(&b, 1);
  }
  return *this << (v ? "1" : "0");
}

// In text the value goes out as a number and not as a character: 65 becomes "65".
FsSecCl& FsSecCl::operator<<(unsigned char v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 1);
  return *this << static_cast<ULONG>(v);
}

FsSecCl& FsSecCl::operator<<(SHORT v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 2);
  return *this << static_cast<LONG>(v);
}

FsSecCl& FsSecCl::operator<<(USHORT v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 2);
  return *this << static_cast<ULONG>(v);
}

// Plain numbers carry no separator of their own; the caller adds one before the next value. Only
// radix 10 shows a sign: -1 in radix 16 becomes ffffffff, which parseNumber reads back as the same
// 32 bits.
FsSecCl& FsSecCl::operator<<(LONG v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 4);
  // The longest text is 32 digits in radix 2, which fits with its terminator.
  char text[40];
  _ltoa(v, text, static_cast<int>(m_radix));
  writeText(text, std::strlen(text));
  return *this;
}

FsSecCl& FsSecCl::operator<<(ULONG v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 4);
  char text[40];
  _ultoa(v, text, static_cast<int>(m_radix));
  writeText(text, std::strlen(text));
  return *this;
}

// Writes nothing and sets an error. On a read-only section writeBlocked reports the refused write
// instead.
FsSecCl& FsSecCl::operator<<(LONGLONG) {
  if ((m_mode & 1) == 0) {
    writeBlocked();
    return *this;
  }
  setUnsupported64();
  fsTrace(kFsDefsSource, "FsSecCl::operator << (const __int64)", TRACE_ERROR, __LINE__,
          "streaming of 64 bit integer not supported");
  return *this;
}

FsSecCl& FsSecCl::operator<<(ULONGLONG) {
  if ((m_mode & 1) == 0) {
    writeBlocked();
    return *this;
  }
  setUnsupported64();
  fsTrace(kFsDefsSource, "FsSecCl::operator << (const unsigned __int64)", TRACE_ERROR, __LINE__,
          "streaming of 64 bit integer not supported");
  return *this;
}

FsSecCl& FsSecCl::operator<<(float v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 4);
  char text[64];
  // Nine significant digits are enough to restore a float, so ten lose nothing.
  int n = std::snprintf(text, sizeof text, "%.10g", static_cast<double>(v));
  writeText(text, static_cast<size_t>(n));
  return *this;
}

FsSecCl& FsSecCl::operator<<(double v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, 8);
  // Infinities and NaN are stopped here in text only; the reader refuses them in both forms.
  if (!std::isfinite(v)) {
    setError(FS_SEC_DOUBLE);
    return *this;
  }
  char text[64];
  // Seventeen significant digits restore a double exactly, so eighteen are enough.
  int n = std::snprintf(text, sizeof text, "%.18g", v);
  writeText(text, static_cast<size_t>(n));
  return *this;
}

// Writes the length and then the bytes, as in "3 abc". Because the reader goes by the length, the
// string may contain blanks, line ends and zero bytes.
FsSecCl& FsSecCl::operator<<(const String& v) {
  if (writeBlocked()) return *this;
  LONG len = v.length();
  if (m_binary) {
    writeBytes(&len, 4);
  } else {
    char text[16];
    // The length is decimal whatever the section's radix is; readLengthPrefix relies on this.
    _ltoa(len, text, 10);
    writeText(text, std::strlen(text));
    putByte(' ');
  }
  if (len > 0 && m_error == FS_SEC_OK) writeBytes(v.chars(), static_cast<DWORD>(len));
  return *this;
}

FsSecCl& FsSecCl::operator<<(const OLECHAR* bstr) {
  if (writeBlocked()) return *this;
  // A null pointer is written as length 0 and reads back as an empty BSTR, not as null. The
  // pointer must be a real BSTR, because SysStringLen reads the length stored in front of the
  // characters.
  ULONG len = bstr != nullptr ? SysStringLen(const_cast<BSTR>(bstr)) : 0;
  if (m_binary) {
    writeBytes(&len, 4);
  } else {
    char text[16];
    _ultoa(len, text, 10);
    writeText(text, std::strlen(text));
    putByte(' ');
  }
  // The length counts characters of two bytes each. The bytes go out unconverted, even in a text
  // section.
  if (len > 0 && m_error == FS_SEC_OK) writeBytes(bstr, len * 2);
  return *this;
}

FsSecCl& FsSecCl::operator<<(const GUID& v) {
  if (writeBlocked()) return *this;
  if (m_binary) return writeBytes(&v, sizeof v);
  OLECHAR wide[40];
  if (StringFromGUID2(v, wide, 40) == 0) {
    setError(FS_SEC_STREAM);
    return *this;
  }
  char text[40];
  for (int i = 0; i < 40; ++i) {
    // The text form has only ASCII characters, so cutting each to one byte loses nothing. It is 38
    // characters long with its braces.
    text[i] = static_cast<char>(wide[i]);
    if (wide[i] == 0) break;
  }
  text[39] = '\0';
  writeText(text, std::strlen(text));
  // Unlike the number writers this one adds its own blank, which ends the token when the GUID is
  // read.
  return *this << fsBlank;
}

FsSecCl& FsSecCl::operator<<(const FILETIME& v) {
  if (writeBlocked()) return *this;
  return *this << static_cast<ULONG>(v.dwLowDateTime) << fsBlank << static_cast<ULONG>(v.dwHighDateTime);
}

FsSecCl& FsSecCl::operator<<(const QVX_VersionStamp& v) {
  if (writeBlocked()) return *this;
  // In text two blanks follow the GUID, one from its own writer and one from here. The number
  // reader skips the second.
  return *this << v.guid << fsBlank << static_cast<USHORT>(v.major) << fsBlank << static_cast<USHORT>(v.minor)
               << fsBlank;
}

// Stores the size in the section's radix, a blank in text, and then the raw bytes. A null stream
// is stored as size 0 and can't be told from an empty one afterwards.
FsSecCl& FsSecCl::operator<<(IStream* v) {
  if (writeBlocked()) return *this;
  if (v == nullptr) return *this << static_cast<ULONG>(0) << fsBlank;
  FsSecCl source(v);
  if (source.getError() != FS_SEC_OK) {
    setError(FS_SEC_STREAM);
    return *this;
  }
  DWORD size = source.getSize();
  *this << static_cast<ULONG>(size) << fsBlank;
  // The copy covers the whole stream from its start, wherever its seek pointer stood.
  source.seek(0, 0);
  char piece[kPiece];
  for (DWORD done = 0; done < size && m_error == FS_SEC_OK;) {
    DWORD n = std::min(kPiece, size - done);
    source.readBytes(piece, n);
    if (source.getError() != FS_SEC_OK) {
      setError(FS_SEC_STREAM);
      break;
    }
    writeBytes(piece, n);
    done += n;
  }
  return *this;
}

// ---------------------------------------------------------------------------------------------
// Typed readers.

FsSecCl& FsSecCl::operator>>(bool& v) {
  // v changes only when a valid value was read; the number readers below keep the same rule, so a
  // caller's default survives a failure.
  if (m_error != FS_SEC_OK) return *this;
  if (m_binary) {
    char b = 0;
    readBytes(&b, 1);
    if (m_error == FS_SEC_OK) v = b != 0;
    return *this;
  }
  ULONG n = readUnsignedText(FS_SEC_NOT_UNSIGNED);
  if (m_error != FS_SEC_OK) return *this;
  // Text accepts only 0 and 1, while binary takes each nonzero byte as true.
  if (n > 1) {
    setError(FS_SEC_BOOL);
    return *this;
  }
  v = n != 0;
  return *this;
}

FsSecCl& FsSecCl::operator>>(unsigned char& v) {
  if (m_error != FS_SEC_OK) return *this;
  if (m_binary) return readBytes(&v, 1);
  ULONG n = readUnsignedText(FS_SEC_NOT_UNSIGNED);
  if (m_error != FS_SEC_OK) return *this;
  // Checked before the cast, which would turn 256 into 0.
  if (n > 255) {
    setError(FS_SEC_UCHAR_RANGE);
    return *this;
  }
  v = static_cast<unsigned char>(n);
  return *this;
}

FsSecCl& FsSecCl::operator>>(SHORT& v) {
  if (m_error != FS_SEC_OK) return *this;
  if (m_binary) {
    SHORT s = 0;
    readBytes(&s, 2);
    if (m_error == FS_SEC_OK) v = s;
    return *this;
  }
  LONG n = readSignedText(FS_SEC_NOT_SIGNED);
  if (m_error != FS_SEC_OK) return *this;
  // Negative values pass in other radices too: -1 written in radix 16 is ffffffff, and that comes
  // back as the LONG -1, which lies in the range.
  if (n < -32768 || n > 32767) {
    setError(FS_SEC_SHORT_RANGE);
    return *this;
  }
  v = static_cast<SHORT>(n);
  return *this;
}

FsSecCl& FsSecCl::operator>>(USHORT& v) {
  if (m_error != FS_SEC_OK) return *this;
  if (m_binary) {
    USHORT s = 0;
    readBytes(&s, 2);
    if (m_error == FS_SEC_OK) v = s;
    return *this;
  }
  ULONG n = readUnsignedText(FS_SEC_NOT_UNSIGNED);
  if (m_error != FS_SEC_OK) return *this;
  if (n > 0xFFFF) {
    setError(FS_SEC_USHORT_RANGE);
    return *this;
  }
  v = static_cast<USHORT>(n);
  return *this;
}

FsSecCl& FsSecCl::operator>>(LONG& v) {
  if (m_error != FS_SEC_OK) return *this;
  LONG n = 0;
  if (m_binary) {
    readBytes(&n, 4);
  } else {
    n = readSignedText(FS_SEC_NOT_SIGNED);
  }
  if (m_error == FS_SEC_OK) v = n;
  return *this;
}

FsSecCl& FsSecCl::operator>>(ULONG& v) {
  if (m_error != FS_SEC_OK) return *this;
  ULONG n = 0;
  if (m_binary) {
    readBytes(&n, 4);
  } else {
    n = readUnsignedText(FS_SEC_NOT_UNSIGNED);
  }
  if (m_error == FS_SEC_OK) v = n;
  return *this;
}

FsSecCl& FsSecCl::operator>>(LONGLONG&) {
  // Sets the error without consuming a byte; the caller's variable is not touched.
  setUnsupported64();
  fsTrace(kFsDefsSource, "FsSecCl::operator >> (__int64&)", TRACE_ERROR, __LINE__, "streaming of 64 bit integer not supported");
  return *this;
}

FsSecCl& FsSecCl::operator>>(ULONGLONG&) {
  setUnsupported64();
  fsTrace(kFsDefsSource, "FsSecCl::operator >> (__int64&)", TRACE_ERROR, __LINE__, "streaming of 64 bit integer not supported");
  return *this;
}

FsSecCl& FsSecCl::operator>>(double& v) {
  if (m_error != FS_SEC_OK) return *this;
  double d = 0;
  if (m_binary) {
    readBytes(&d, 8);
    if (m_error != FS_SEC_OK) return *this;
  } else {
    char token[128];
    m_tokenLimit = 99;
    readToken(token, sizeof token);
    if (m_error != FS_SEC_OK) return *this;
    char* end = nullptr;
    d = std::strtod(token, &end);
    if (end == token || *end != '\0') {
      setError(FS_SEC_DOUBLE);
      return *this;
    }
  }
  // Stored bytes can form an infinity or NaN, and strtod accepts words for them, so both ways end
  // in this check.
  if (!std::isfinite(d)) {
    setError(FS_SEC_DOUBLE);
    return *this;
  }
  v = d;
  return *this;
}

FsSecCl& FsSecCl::operator>>(float& v) {
  if (m_error != FS_SEC_OK) return *this;
  if (m_binary) {
    float f = 0;
    readBytes(&f, 4);
    if (m_error == FS_SEC_OK) v = f;
    return *this;
  }
  // Text is read as a double first, so that a value too large for a float is noticed before the
  // cast.
  double d = 0;
  *this >> d;
  if (m_error != FS_SEC_OK) return *this;
  if (d > 3.4028235e38 || d < -3.4028235e38) {
    setError(FS_SEC_FLOAT_RANGE);
    return *this;
  }
  v = static_cast<float>(d);
  return *this;
}

ULONG FsSecCl::readLengthPrefix() {
  ULONG len = 0;
  if (m_binary) {
    readBytes(&len, 4);
    return len;
  }
  const LONG radix = m_radix;
  // The writers store lengths in decimal. Read in radix 16, a length of 10 would become 16 and the
  // following value would be cut wrongly. The old radix is restored on failure too.
  m_radix = 10;
  len = readUnsignedText(FS_SEC_NOT_UNSIGNED);
  m_radix = radix;
  return len;
}

FsSecCl& FsSecCl::operator>>(String& v) {
  if (m_error != FS_SEC_OK) return *this;
  const ULONG len = readLengthPrefix();
  if (m_error != FS_SEC_OK) return *this;
  // The length is checked before memory is allocated, so a damaged one can't ask for more than the
  // section holds. The second limit keeps the int below positive.
  if (len > remaining() || len > 0x7FFFFFF0u) {
    setError(FS_SEC_STRING_LENGTH);
    return *this;
  }
  if (len == 0) {
    v.clear();
    return *this;
  }
  try {
    String text = replicateChar('\0', static_cast<int>(len));
    readBytes(&text[0], len);
    if (m_error == FS_SEC_OK) v = text;
  } catch (...) {
    setError(FS_SEC_STRING_LENGTH);
  }
  return *this;
}

FsSecCl& FsSecCl::operator>>(BSTR& v) {
  if (m_error != FS_SEC_OK) return *this;
  const ULONG len = readLengthPrefix();
  if (m_error != FS_SEC_OK) return *this;
  // The product needs 64 bits: a length of 0x80000000 times 2 would wrap to 0 in 32 bits and pass.
  if (ULONGLONG{len} * 2 > remaining()) {
    setError(FS_SEC_STRING_LENGTH);
    return *this;
  }
  BSTR text = SysAllocStringLen(nullptr, len);
  if (text == nullptr) {
    setError(FS_SEC_STRING_LENGTH);
    return *this;
  }
  if (len > 0) readBytes(text, len * 2);
  if (m_error != FS_SEC_OK) {
    SysFreeString(text);
    return *this;
  }
  // The old string is freed only after the new one is complete. v must therefore be null or own a
  // BSTR on entry; an uninitialised pointer would be freed here.
  SysFreeString(v);
  v = text;
  return *this;
}

FsSecCl& FsSecCl::operator>>(GUID& v) {
  if (m_error != FS_SEC_OK) return *this;
  if (m_binary) {
    GUID g{};
    readBytes(&g, sizeof g);
    if (m_error == FS_SEC_OK) v = g;
    return *this;
  }
  char c = 0;
  do {
    c = readChar();
    if (m_error != FS_SEC_OK) return *this;
  } while (c == ' ' || c == '\r' || c == '\n' || c == '\0');
  // The character was only read to find out which form follows, so it is put back.
  seek(-1, 1);
  if (c == '{') {
    char token[64];
    // One more than the 38 characters of the form with braces. The token then ends at its
    // separator and not at the limit, which would consume a character more.
    m_tokenLimit = 39;
    readToken(token, sizeof token);
    if (m_error != FS_SEC_OK) return *this;
    std::u16string wide = fsToWide(token);
    GUID g{};
    if (FAILED(CLSIDFromString(wide.c_str(), &g))) {
      setError(FS_SEC_GUID);
      return *this;
    }
    v = g;
    return *this;
  }
  // Without a brace the GUID is eleven separate numbers in the section's radix: the three leading
  // fields and the eight bytes of Data4.
  GUID g{};
  ULONG data1 = 0;
  USHORT data2 = 0;
  USHORT data3 = 0;
  *this >> data1 >> data2 >> data3;
  for (unsigned char& b : g.Data4) *this >> b;
  if (m_error != FS_SEC_OK) return *this;
  g.Data1 = data1;
  g.Data2 = data2;
  g.Data3 = data3;
  v = g;
  return *this;
}

FsSecCl& FsSecCl::operator>>(FILETIME& v) {
  ULONG low = 0;
  ULONG high = 0;
  *this >> low >> high;
  if (m_error == FS_SEC_OK) v = FILETIME{low, high};
  return *this;
}

FsSecCl& FsSecCl::operator>>(QVX_VersionStamp& v) {
  QVX_VersionStamp s{};
  *this >> s.guid >> s.major >> s.minor;
  if (m_error == FS_SEC_OK) v = s;
  return *this;
}

// Returns true on failure and false on success. The target is emptied and then filled with as many
// bytes as the stored size says.
bool FsSecCl::operator>>(IStream* v) {
  if (m_error != FS_SEC_OK) return true;
  if (v == nullptr) {
    setError(FS_SEC_FORMAT);
    return true;
  }
  ULONG size = 0;
  *this >> size;
  if (m_error != FS_SEC_OK) return true;
  // This check stands before setSize(0), so an impossible size leaves the target's content alone.
  if (size > remaining()) {
    setError(FS_SEC_END_OF_DATA);
    return true;
  }
  FsSecCl target(v);
  if (target.getError() != FS_SEC_OK || target.setSize(0) != FS_OK) {
    setError(FS_SEC_STREAM);
    return true;
  }
  char piece[kPiece];
  for (DWORD done = 0; done < size;) {
    DWORD n = std::min<DWORD>(kPiece, size - done);
    readBytes(piece, n);
    if (m_error != FS_SEC_OK) return true;
    target.writeBytes(piece, n);
    if (target.getError() != FS_SEC_OK) {
      setError(FS_SEC_STREAM);
      return true;
    }
    done += n;
  }
  // Flushed here and not left to the destructor, which could not report that the last window
  // failed to reach the stream.
  if (!target.flush()) {
    setError(FS_SEC_STREAM);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Containers.

ULONG FsSecCl::readCount() {
  if (m_error != FS_SEC_OK) return 0;
  ULONG n = 0;
  *this >> n;
  if (m_error != FS_SEC_OK) return 0;
  // Every element takes at least one byte in either encoding.
  if (n > remaining()) {
    setError(FS_SEC_FORMAT);
    return 0;
  }
  return n;
}

template <>
FsSecCl& FsSecCl::operator>>(std::map<ULONG, LONG>& c) {
  // The old content goes first, even when the count can't be read afterwards.
  c.clear();
  ULONG n = readCount();
  for (ULONG i = 0; i < n && m_error == FS_SEC_OK; ++i) {
    ULONG key = 0;
    LONG value = 0;
    *this >> key >> value;
    if (m_error != FS_SEC_OK) break;
    c[key] = value;
  }
  // Equal keys fall together, so a count of 3 with the keys 1, 2 and 2 leaves two entries and is a
  // format error.
  if (c.size() != n) setFormatError();
  return *this;
}

// ---------------------------------------------------------------------------------------------
// VARIANT.

FsSecCl& FsSecCl::operator<<(const VARIANT& v) {
  if (writeBlocked()) return *this;
  try {
    writeVariant(v, 0);
  } catch (...) {
    fsTrace(kFsDefsSource, "FsSecCl::operator << (VARIANT)", TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  return *this;
}

FsSecCl& FsSecCl::operator>>(VARIANT& v) {
  if (m_error != FS_SEC_OK) return *this;
  try {
    readVariant(v, 0);
  } catch (...) {
    fsTrace(kFsDefsSource, "FsSecCl::operator >> (VARIANT)", TRACE_ERROR, __LINE__, "caught any unhandled exception");
  }
  return *this;
}

// Writes the type and then the value, or for arrays the dimensions, the element type, the bounds,
// the element size and the elements. readVariant expects this order. depth counts arrays of
// VARIANT inside each other.
void FsSecCl::writeVariant(const VARIANT& v, int depth) {
  if (depth > kMaxVariantDepth) {
    setError(FS_SEC_FORMAT);
    return;
  }
  // The reference flag is not stored: a VARIANT that points to a value is written as the value
  // itself.
  VARTYPE vt = static_cast<VARTYPE>(v.vt & ~VT_BYREF);
  *this << static_cast<USHORT>(vt) << fsBlank;
  if (m_error != FS_SEC_OK) return;
  if ((vt & VT_ARRAY) == 0) {
    VARIANT local;
    VariantInit(&local);
    const VARIANT* pv = &v;
    // Copying through the reference lets the switch below read the same fields in both cases.
    if ((v.vt & VT_BYREF) != 0) {
      if (FAILED(VariantCopyInd(&local, &v))) return;
      pv = &local;
    }
    switch (vt) {
      case VT_I2: *this << static_cast<SHORT>(pv->iVal) << fsBlank; break;
      case VT_BOOL: *this << static_cast<SHORT>(pv->boolVal) << fsBlank; break;
      case VT_I4: *this << static_cast<LONG>(pv->lVal) << fsBlank; break;
      case VT_INT: *this << static_cast<LONG>(pv->intVal) << fsBlank; break;
      case VT_R4: *this << pv->fltVal << fsBlank; break;
      case VT_R8: *this << pv->dblVal << fsBlank; break;
      case VT_DATE: *this << static_cast<double>(pv->date) << fsBlank; break;
      case VT_CY: *this << static_cast<LONGLONG>(pv->cyVal.int64) << fsBlank; break;
      case VT_BSTR: *this << static_cast<const OLECHAR*>(pv->bstrVal) << fsBlank; break;
      case VT_ERROR: *this << static_cast<ULONG>(pv->scode) << fsBlank; break;
      case VT_UI4: *this << static_cast<ULONG>(pv->ulVal) << fsBlank; break;
      case VT_UINT: *this << static_cast<ULONG>(pv->uintVal) << fsBlank; break;
      case VT_I1: *this << static_cast<LONG>(static_cast<signed char>(pv->cVal)) << fsBlank; break;
      case VT_UI1: *this << static_cast<LONG>(pv->bVal) << fsBlank; break;
      case VT_UI2: *this << static_cast<USHORT>(pv->uiVal) << fsBlank; break;
      // VT_EMPTY, VT_NULL and other types not listed consist of their type alone. The reader
      // consumes nothing more for them either.
      default: break;
    }
    VariantClear(&local);
    return;
  }
  // A null array goes on as one with no dimensions and no elements, so it is written with dims 0,
  // element type 0 and element size 0.
  SAFEARRAY* psa = (v.vt & VT_BYREF) != 0 ? (v.pparray != nullptr ? *v.pparray : nullptr) : v.parray;
  ULONG dims = psa != nullptr ? SafeArrayGetDim(psa) : 0;
  VARTYPE et = 0;
  if (psa == nullptr || FAILED(SafeArrayGetVartype(psa, &et))) et = 0;
  *this << dims << fsBlank << static_cast<USHORT>(et) << fsBlank;
  ULONGLONG count = dims > 0 ? 1 : 0;
  // The API counts dimensions from 1. The reader puts dimension 1 into bounds[0], the order
  // SafeArrayCreate expects.
  for (ULONG d = 1; d <= dims; ++d) {
    LONG lb = 0;
    LONG ub = -1;
    SafeArrayGetLBound(psa, d, &lb);
    SafeArrayGetUBound(psa, d, &ub);
    // Bounds 1 to 5 give 5 elements, and 0 to -1 gives none. The difference is taken in 64 bits
    // because the bounds may lie further apart than a LONG can hold.
    ULONG n = static_cast<ULONG>(static_cast<LONGLONG>(ub) - lb + 1);
    *this << lb << fsBlank << n << fsBlank;
    // Capping after each step keeps the next product of two 32-bit values within 64 bits.
    count = std::min<ULONGLONG>(count * n, 0xFFFFFFFFull);
  }
  void* data = nullptr;
  ULONG elemSize = 0;
  // If the data can't be accessed the size stays 0, which tells the reader not to expect elements.
  if (psa != nullptr && SUCCEEDED(SafeArrayAccessData(psa, &data))) elemSize = SafeArrayGetElemsize(psa);
  *this << storedElementSize(et, elemSize) << fsBlank;
  if (elemSize != 0 && count != 0) {
    const BYTE* p = static_cast<const BYTE*>(data);
    // The elements are taken as one flat run in memory order, whatever the number of dimensions.
    for (ULONGLONG i = 0; i < count && m_error == FS_SEC_OK; ++i, p += elemSize) {
      writeArrayElement(et, p, depth);
      *this << fsBlank;
    }
  }
  if (data != nullptr) SafeArrayUnaccessData(psa);
}

// Writes one element without a separator; writeVariant adds it. Values are copied out by memcpy
// because p is just a byte address.
void FsSecCl::writeArrayElement(VARTYPE vt, const BYTE* p, int depth) {
  switch (vt) {
    case VT_I2: case VT_BOOL: case VT_UI2: {
      // Signed and unsigned types share the unsigned form, and readArrayElement uses the same one:
      // a VT_I2 of -1 is stored as 65535 and comes back as the same bits. A single VT_I2 outside
      // an array is stored signed.
      USHORT x;
      std::memcpy(&x, p, 2);
      *this << x;
      break;
    }
    case VT_I4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT: {
      ULONG x;
      std::memcpy(&x, p, 4);
      *this << x;
      break;
    }
    case VT_R4: {
      float x;
      std::memcpy(&x, p, 4);
      *this << x;
      break;
    }
    case VT_R8: case VT_DATE: {
      double x;
      std::memcpy(&x, p, 8);
      *this << x;
      break;
    }
    case VT_CY: *this << LONGLONG{0}; break;
    case VT_BSTR: {
      BSTR b;
      std::memcpy(&b, p, sizeof b);
      *this << static_cast<const OLECHAR*>(b);
      break;
    }
    case VT_VARIANT: writeVariant(*reinterpret_cast<const VARIANT*>(p), depth + 1); break;
    // Widened to a LONG, so one byte in memory takes four in a binary section. The reader keeps
    // the low byte: -1 comes back as 0xFF.
    case VT_I1: *this << static_cast<LONG>(static_cast<signed char>(*p)); break;
    case VT_UI1: *this << static_cast<LONG>(*p); break;
    case VT_CLSID: {
      GUID g;
      std::memcpy(&g, p, sizeof g);
      *this << g;
      break;
    }
    default: break;
  }
}

// Fills one element slot at p. The slot must be zeroed or hold a valid value, because the BSTR and
// VARIANT cases release what is there before they store. After an error the plain types leave the
// slot alone.
void FsSecCl::readArrayElement(VARTYPE vt, BYTE* p, int depth) {
  switch (vt) {
    case VT_I2: case VT_BOOL: case VT_UI2: {
      USHORT x = 0;
      *this >> x;
      if (m_error == FS_SEC_OK) std::memcpy(p, &x, 2);
      break;
    }
    case VT_I4: case VT_ERROR: case VT_UI4: case VT_INT: case VT_UINT: {
      ULONG x = 0;
      *this >> x;
      if (m_error == FS_SEC_OK) std::memcpy(p, &x, 4);
      break;
    }
    case VT_R4: {
      float x = 0;
      *this >> x;
      if (m_error == FS_SEC_OK) std::memcpy(p, &x, 4);
      break;
    }
    case VT_R8: case VT_DATE: {
      double x = 0;
      *this >> x;
      if (m_error == FS_SEC_OK) std::memcpy(p, &x, 8);
      break;
    }
    case VT_CY: {
      LONGLONG x = 0;
      *this >> x;
      break;
    }
    case VT_BSTR: {
      BSTR b = nullptr;
      *this >> b;
      if (m_error == FS_SEC_OK) {
        BSTR old;
        std::memcpy(&old, p, sizeof old);
        // Freeing null does nothing, so this matters only for a slot that was filled before. From
        // here on the slot owns b.
        SysFreeString(old);
        std::memcpy(p, &b, sizeof b);
      }
      break;
    }
    case VT_VARIANT: readVariant(*reinterpret_cast<VARIANT*>(p), depth + 1); break;
    case VT_I1: case VT_UI1: {
      LONG x = 0;
      *this >> x;
      if (m_error == FS_SEC_OK) *p = static_cast<BYTE>(x & 0xFF);
      break;
    }
    case VT_CLSID: {
      GUID g{};
      *this >> g;
      if (m_error == FS_SEC_OK) std::memcpy(p, &g, sizeof g);
      break;
    }
    default: break;
  }
}

void FsSecCl::readVariant(VARIANT& v, int depth) {
  // The caller must pass an initialised VARIANT, since its content is released here. If that fails
  // the content is given up, so that v starts as VT_EMPTY in each case.
  if (FAILED(VariantClear(&v))) VariantInit(&v);
  if (depth > kMaxVariantDepth) {
    setError(FS_SEC_FORMAT);
    return;
  }
  USHORT type = 0;
  *this >> type;
  if (m_error != FS_SEC_OK) return;
  VARTYPE vt = static_cast<VARTYPE>(type);
  if ((vt & VT_ARRAY) == 0) {
    switch (vt) {
      case VT_NULL: v.vt = VT_NULL; break;
      case VT_I2: case VT_BOOL: {
        SHORT x = 0;
        *this >> x;
        // VT_I2 and VT_BOOL share the same two bytes of the union, so iVal serves both. The cases
        // for lVal, ulVal and bVal below use the union in the same way.
        v.iVal = x;
        v.vt = vt;
        break;
      }
      case VT_I4: case VT_INT: {
        LONG x = 0;
        *this >> x;
        v.lVal = x;
        v.vt = vt;
        break;
      }
      case VT_R4: *this >> v.fltVal; v.vt = vt; break;
      case VT_R8: *this >> v.dblVal; v.vt = vt; break;
      case VT_DATE: {
        double x = 0;
        *this >> x;
        v.date = x;
        v.vt = vt;
        break;
      }
      case VT_CY: {
        LONGLONG x = 0;
        *this >> x;
        break;
      }
      case VT_BSTR: {
        BSTR b = nullptr;
        *this >> b;
        // The type is set only once a valid string is there. Otherwise a later VariantClear would
        // free a pointer that was not a BSTR.
        if (m_error == FS_SEC_OK) {
          v.bstrVal = b;
          v.vt = VT_BSTR;
        }
        break;
      }
      case VT_ERROR: case VT_UI4: {
        ULONG x = 0;
        *this >> x;
        v.ulVal = x;
        v.vt = vt;
        break;
      }
      case VT_I1: case VT_UI1: {
        LONG x = 0;
        *this >> x;
        v.bVal = static_cast<BYTE>(x & 0xFF);
        v.vt = vt;
        break;
      }
      case VT_UI2: *this >> v.uiVal; v.vt = vt; break;
      case VT_UINT: {
        ULONG x = 0;
        *this >> x;
        if (m_error == FS_SEC_OK) v.uintVal = x;
        v.vt = vt;
        break;
      }
      default: v.vt = VT_EMPTY; break;
    }
    // The cases above may set the type although the read failed; this turns such a value into
    // VT_EMPTY.
    if (m_error != FS_SEC_OK && v.vt != VT_BSTR) v.vt = VT_EMPTY;
    return;
  }

  ULONG dims = 0;
  USHORT elemType = 0;
  *this >> dims >> elemType;
  if (m_error != FS_SEC_OK) return;
  // Each dimension takes at least two bytes: a larger count cannot be stored here.
  if (dims > 0xFFFF || ULONGLONG{dims} * 2 > remaining()) {
    setError(FS_SEC_FORMAT);
    return;
  }
  VARTYPE et = static_cast<VARTYPE>(elemType);
  std::vector<SAFEARRAYBOUND> bounds(dims);
  // An array with no dimensions has no elements, so the product starts at 0 for it and otherwise
  // at 1.
  ULONGLONG count = dims > 0 ? 1 : 0;
  for (ULONG d = 0; d < dims && m_error == FS_SEC_OK; ++d) {
    LONG lb = 0;
    ULONG n = 0;
    *this >> lb >> n;
    bounds[d].lLbound = lb;
    bounds[d].cElements = n;
    // The cap is one more than a 32-bit size can be, so a capped count still fails the test
    // against the remaining bytes. It also keeps the next product within 64 bits, and a later
    // dimension of 0 still makes the count 0.
    count = std::min<ULONGLONG>(count * n, 0x100000000ull);
  }
  ULONG elemSize = 0;
  *this >> elemSize;
  if (m_error != FS_SEC_OK) return;
  // In these cases v stays VT_EMPTY. The stored element size is used for nothing but this test for
  // zero.
  if (count == 0 || elemSize == 0 || !isStoredElementType(et)) return;  // no elements stored
  // An element takes at least one byte, so a larger count is wrong. The test comes before
  // SafeArrayCreate, which would otherwise allocate memory for it.
  if (count > remaining()) {
    setError(FS_SEC_FORMAT);
    return;
  }
  SAFEARRAY* psa = nullptr;
  void* data = nullptr;
  if (isCreatableElementType(et)) {
    // The new array is zeroed, as readArrayElement needs for strings and VARIANTs. If it can't be
    // created or accessed, the code falls through to the loop that only consumes the elements.
    psa = SafeArrayCreate(et, dims, bounds.data());
    if (psa != nullptr && FAILED(SafeArrayAccessData(psa, &data))) {
      SafeArrayDestroy(psa);
      psa = nullptr;
      data = nullptr;
    }
  }
  if (psa != nullptr) {
    // Step by the created array's element size, whatever size was stored.
    ULONG step = SafeArrayGetElemsize(psa);
    BYTE* p = static_cast<BYTE*>(data);
    for (ULONGLONG i = 0; i < count && m_error == FS_SEC_OK; ++i, p += step) readArrayElement(et, p, depth);
    // Access locks the array, and a locked array can be neither destroyed here nor cleared later
    // by the owner of v.
    SafeArrayUnaccessData(psa);
    if (m_error != FS_SEC_OK) {
      // Destroying the array also releases the strings and VARIANTs that were read before the
      // error.
      SafeArrayDestroy(psa);
      return;
    }
    // v now owns the array, and VariantClear will destroy it.
    v.parray = psa;
    v.vt = static_cast<VARTYPE>(VT_ARRAY | et);
    return;
  }
  // Not kept: consume the stored elements so the section stays behind the value.
  alignas(VARIANT) BYTE scratch[sizeof(VARIANT) > sizeof(GUID) ? sizeof(VARIANT) : sizeof(GUID)];
  for (ULONGLONG i = 0; i < count && m_error == FS_SEC_OK; ++i) {
    // Zeroed for each element, because the previous round left a pointer that has been freed and
    // readArrayElement would free it again.
    std::memset(scratch, 0, sizeof scratch);
    readArrayElement(et, scratch, depth);
    // Only strings and VARIANTs own memory, so the other types need no release. This runs after a
    // failed read too, where the zeroed slot makes it harmless.
    if (et == VT_BSTR) {
      BSTR b;
      std::memcpy(&b, scratch, sizeof b);
      SysFreeString(b);
    } else if (et == VT_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(scratch));
    }
  }
}
