// FsSecCl: the section stream. One section (one IStream of a compound file, or a memory
// stream) is read and written through typed << and >> operators, in a binary encoding (raw
// little-endian values of fixed width) or a text encoding (numbers in a selectable radix,
// values separated by blanks, lines ended by CR LF). Every persistent class of the system
// writes itself here; typed sections derive from FsSecCl and override read/write/getKind.
// Sections are opened and closed by FsSectMan (fs_seman.h); memory sections are FsSecClMem
// (fs_mem.h).
//
// All access goes through a 16 KB window; the whole windows of a large write go from the
// caller's bytes straight to the stream. Failures never throw: the first failure sets a
// sticky error code (FsSecError) with the position where it arose, after which every
// operator returns at once without effect, so a whole record can be written or read and the
// error checked once at the end. A writer on a section without write mode always sets 14,
// and the 64-bit operators always set 1.
//
// Every count or length read from a section (strings, BSTRs, containers, SAFEARRAY bounds) is
// checked against the bytes the section still holds before anything is allocated.
//
// Thread rules: none inside; a section belongs to one thread at a time. The window is written
// back only by flush (moving the window, setSize, getIStreamPtr, destruction), so flush or
// destroy a section before others use its stream.
#pragma once

#include <cstring>
#include <list>
#include <map>
#include <vector>

#include "base/str/string.h"
#include "co/version_stamp.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/variant.h"

// Result codes of the section stream, the section manager and the compound files.
enum FsRetCode : LONG {
  FS_OK = 0,
  FS_FAILED = 1,          // a storage call or a listing failed, or a typed read failed
  FS_EXISTS = 2,          // the name exists already, or the lists are not empty when listing
  FS_ALREADY_OPEN = 3,
  FS_CREATE_FAILED = 4,
  FS_DELETE_FAILED = 5,
  FS_CLOSE_FAILED = 6,
  FS_OPEN_FAILED = 7,
  FS_NOT_FOUND = 8,       // element name or file
  FS_NO_STORAGE = 9,
  FS_NOT_MINE = 10,       // not one of this manager's sections or directories
  FS_WRONG_KIND = 11,     // not a file of the expected kind (storage test, magic, stamp)
  FS_UNKNOWN_VERSION = 12,
  FS_REFUSED = 13,        // locked, read-only, open in the other mode, stream handed out
  FS_SAVE_COPY_FAILED = 14,
};

// Sticky error codes of a section (FsSecCl::getError).
enum FsSecError : LONG {
  FS_SEC_OK = 0,
  FS_SEC_END_OF_DATA = 1,       // readChar at the end, short readBytes, any 64-bit integer
  FS_SEC_BAD_DATA = 3,          // a reader met a value its format does not allow
  FS_SEC_NOT_SIGNED = 4,        // text is not a signed number or not followed by a separator
  FS_SEC_NOT_UNSIGNED = 5,      // text is not an unsigned number or not followed by a separator
  FS_SEC_FLOAT_RANGE = 6,       // float outside +-3.4028235e38
  FS_SEC_DOUBLE = 7,            // double not finite, or text not entirely a number
  FS_SEC_BOOL = 8,              // bool text above 1
  FS_SEC_GUID = 9,              // braced text is not a GUID
  FS_SEC_SHORT_RANGE = 10,      // short text outside -32768..32767
  FS_SEC_USHORT_RANGE = 11,     // unsigned short text above 0xFFFF
  FS_SEC_UCHAR_RANGE = 12,      // unsigned char text above 255
  FS_SEC_LOCKED = 13,           // stream handed out by getIStreamPtr (ended by Unlock)
  FS_SEC_WRITE_REFUSED = 14,    // write without write mode; short copy on the target side
  FS_SEC_COPY_SOURCE = 15,      // short copy on the source side
  FS_SEC_STREAM = 16,           // a stream call failed
  FS_SEC_STRING_LENGTH = 17,    // stored text length exceeds the section, or no memory
  FS_SEC_FORMAT = 18,           // internal or format error (also a count the section cannot hold)
  FS_SEC_TOKEN_BINARY = 19,     // readToken needs the text encoding
};

class FsSecCl {
 public:
  static constexpr DWORD kWindowSize = 0x4000;

  // No stream; writable, radix 10, text encoding, position 0.
  FsSecCl();
  // Takes a reference on the stream and its size; writable when the stream's access mode has
  // a write bit or it reports a zero creation time (memory streams). Loads the window.
  explicit FsSecCl(IStream* stream);
  // Flushes and commits the stream, releases it.
  virtual ~FsSecCl();
  FsSecCl(const FsSecCl&) = delete;

  // Typed sections: read the section into their model / write the model into the section.
  // 0 or an error code (FsRetCode). Base: 0.
  [[nodiscard]] virtual LONG read();
  virtual LONG write();
  // The section kind number (0 for plain and memory sections).
  virtual LONG getKind();

  // Replaces this section's content by a copy of the source's. Nothing happens when both are
  // the same section or share one stream. On a short copy the source gets 15, this section 14.
  FsSecCl& operator=(FsSecCl& source);

  // 0; 3 when a stream is attached already; 1 for a null stream or a failing Stat.
  // mode bit 0: writable. The window is loaded on first use.
  LONG attach(IStream* stream, DWORD mode);
  // Opens the named stream of the storage (read-write when mode bit 0 is set): 0, 3 when a
  // stream is attached already, 7 when the stream cannot be opened, else attach's result.
  [[nodiscard]] LONG open(IStorage* storage, const char* name, DWORD mode);

  // Writes a dirty window back (write mode only; not while locked). False when that failed;
  // the failure is also kept as the section's error, which callers test.
  bool flush();
  // Loads the window at pos: 0, or 1 without a stream, with an error set or on a short read.
  LONG fillBuffer(DWORD pos);
  // Sets the stream's size and positions there: 0; 1 on failure; 9 without a stream.
  LONG setSize(DWORD n);
  // origin 0 start, 1 current, 2 end. Returns the new position; a target outside 0..size
  // leaves the position; 0 when the window could not be loaded.
  DWORD seek(LONG offset, int origin);
  DWORD position() const { return windowBase() + m_bufPos; }
  DWORD getSize() const { return m_size; }
  // Bytes between the position and the end of the section.
  DWORD remaining() const { return position() < m_size ? m_size - position() : 0; }

  LONG getError() const { return m_error; }
  DWORD getErrorPos() const { return m_errorPos; }
  void clearError() {
    m_error = FS_SEC_OK;
    m_errorPos = 0;
  }
  // 18 at the current position unless an error is set (a count that does not match).
  void setFormatError() { setError(FS_SEC_FORMAT); }
  // 3 at the current position unless an error is set (a value the reader does not know).
  void setBadDataError() { setError(FS_SEC_BAD_DATA); }

  // Hands out the stream (one new reference) and locks the section (error 13) until Unlock.
  // Null when an error is set.
  void getIStreamPtr(IStream** out);
  // Ends the lock: 0, or 1 when not locked, without a stream or when resynchronising failed.
  // Size and window are taken again when the stream may have changed.
  LONG Unlock();

  DWORD getMode() const { return m_mode; }
  bool isWritable() const { return (m_mode & 1) != 0; }
  IStream* stream() const { return m_stream; }
  bool isBinary() const { return m_binary; }
  void setBinary(bool binary) { m_binary = binary; }
  LONG getRadix() const { return m_radix; }
  void setRadix(LONG radix) { m_radix = radix; }
  bool isModified() const { return m_modified; }
  void setModified(bool modified) { m_modified = modified; }
  // Time of construction, or the stream's modification time when it was handed out.
  const FILETIME& getFileTime() const { return m_fileTime; }
  // Maximum length of the next readToken (0: none); every readToken resets it.
  void setTokenLimit(LONG limit) { m_tokenLimit = limit; }

  // Raw access (both encodings).
  FsSecCl& operator<<(char c);
  FsSecCl& operator<<(const char* text);  // without the terminating zero
  FsSecCl& writeBytes(const void* source, DWORD n);
  // The next byte, or 0 with error 1 at the end of the section.
  char readChar();
  FsSecCl& operator>>(char& c);
  FsSecCl& readBytes(void* target, DWORD n);
  // Text mode only (else 19). Skips separators (NUL, TAB, LF, CR, blank), copies the token up
  // to the next separator (consumed) or the token limit, zero-terminates it and returns its
  // length. At most capacity - 1 characters are stored. Error 1 when no token is left (the
  // section's error, which callers test).
  DWORD readToken(char* buffer, DWORD capacity);
  // Reads up to LF , ; = | or the end (the delimiter is consumed); blanks are dropped.
  // True when the end was reached or an error is set (the section's error, which callers test).
  bool readWord(String& word);
  // Reads up to the delimiter (consumed) or the end; nothing dropped.
  bool readUntil(String& text, char delimiter);

  // Manipulators: "\r\n" and one blank in text mode, nothing in binary mode.
  FsSecCl& operator<<(FsSecCl& (*manipulator)(FsSecCl&)) { return manipulator(*this); }

  // Typed values.
  FsSecCl& operator<<(bool v);
  FsSecCl& operator<<(unsigned char v);
  FsSecCl& operator<<(SHORT v);
  FsSecCl& operator<<(USHORT v);
  FsSecCl& operator<<(LONG v);
  FsSecCl& operator<<(ULONG v);
  FsSecCl& operator<<(LONGLONG v);   // not supported: error 1
  FsSecCl& operator<<(ULONGLONG v);  // not supported: error 1
  FsSecCl& operator<<(float v);
  FsSecCl& operator<<(double v);
  FsSecCl& operator<<(const String& v);
  FsSecCl& operator<<(const OLECHAR* bstr);  // a BSTR (null: empty)
  FsSecCl& operator<<(const GUID& v);
  FsSecCl& operator<<(const FILETIME& v);
  FsSecCl& operator<<(const QVX_VersionStamp& v);
  FsSecCl& operator<<(IStream* v);  // size, then the content (null: size 0)
  FsSecCl& operator<<(const VARIANT& v);

  FsSecCl& operator>>(bool& v);
  FsSecCl& operator>>(unsigned char& v);
  FsSecCl& operator>>(SHORT& v);
  FsSecCl& operator>>(USHORT& v);
  FsSecCl& operator>>(LONG& v);  // stored only when no error arose
  FsSecCl& operator>>(ULONG& v);
  FsSecCl& operator>>(LONGLONG& v);
  FsSecCl& operator>>(ULONGLONG& v);
  FsSecCl& operator>>(float& v);
  FsSecCl& operator>>(double& v);
  FsSecCl& operator>>(String& v);  // unchanged on error 17
  FsSecCl& operator>>(BSTR& v);    // frees the previous string; null or an owned BSTR only
  FsSecCl& operator>>(GUID& v);
  FsSecCl& operator>>(FILETIME& v);
  FsSecCl& operator>>(QVX_VersionStamp& v);
  // Empties the stream and copies the stored content into it; true when stopped on an error.
  bool operator>>(IStream* v);
  FsSecCl& operator>>(VARIANT& v);  // VariantClear first; EMPTY for a type it cannot hold

  // Containers: element count, then the elements, each followed by fsBlank (a map entry is
  // key, blank, value, blank). Readers empty the container first and stop at the first error;
  // a count larger than the section can hold is error 18.
  template <class T, class A>
  FsSecCl& operator<<(const std::list<T, A>& c) { return writeSequence(c); }
  template <class T, class A>
  FsSecCl& operator<<(const std::vector<T, A>& c) { return writeSequence(c); }
  template <class K, class V, class C, class A>
  FsSecCl& operator<<(const std::map<K, V, C, A>& c);
  template <class T, class A>
  FsSecCl& operator>>(std::list<T, A>& c) { return readSequence(c); }
  template <class T, class A>
  FsSecCl& operator>>(std::vector<T, A>& c) { return readSequence(c); }
  template <class K, class V, class C, class A>
  FsSecCl& operator>>(std::map<K, V, C, A>& c);

 protected:
  // Sets the error at the current position unless one is set.
  void setError(LONG code) { setErrorAt(code, position()); }
  void setErrorAt(LONG code, DWORD pos);
  // Error 1 for the 64-bit operators, whatever error was set before.
  void setUnsupported64();
  // True (and error 14 set) when writing is refused; also true when an error is set. The
  // operators that refuse 64-bit values call it for the error it sets.
  bool writeBlocked();
  // Reads a container count; 0 and error 18 when the section cannot hold that many elements.
  ULONG readCount();

 private:
  DWORD windowBase() const { return m_bufStart < 0 ? 0 : static_cast<DWORD>(m_bufStart); }
  bool ensureLoaded();
  bool statStream(bool takeMode);
  void putByte(char c);
  bool canWriteThrough(DWORD n) const;
  [[nodiscard]] bool writeThrough(const char* p, DWORD n);
  void writeText(const char* text, size_t n);
  // Text number readers: parse in place, fall back to a token at the window's end.
  ULONG readNumberText(LONG errorCode, bool isSigned);
  // The common decimal number, read whole in the window; false leaves the position.
  [[nodiscard]] bool readDecimalInWindow(bool isSigned, ULONG& value);
  ULONG readUnsignedText(LONG errorCode);
  // The length before a text's characters: four bytes, or a decimal number whatever the
  // section's radix. Check the error before using it.
  ULONG readLengthPrefix();
  [[nodiscard]] LONG readSignedText(LONG errorCode);
  void writeVariant(const VARIANT& v, int depth);
  void readVariant(VARIANT& v, int depth);
  void writeArrayElement(VARTYPE vt, const BYTE* p, int depth);
  void readArrayElement(VARTYPE vt, BYTE* p, int depth);

  template <class C>
  FsSecCl& writeSequence(const C& c);
  template <class C>
  FsSecCl& readSequence(C& c);

  DWORD m_mode = 1;
  CComPtr<IStream> m_stream;
  LONG m_error = FS_SEC_OK;
  DWORD m_errorPos = 0;
  FILETIME m_fileTime{};
  LONG m_bufStart = -1;
  DWORD m_bufPos = 0;
  DWORD m_bufFill = 0;
  DWORD m_size = 0;
  static constexpr LONG kDecimal = 10;
  LONG m_radix = kDecimal;
  LONG m_tokenLimit = 0;
  bool m_modified = false;
  bool m_binary = false;
  bool m_dirty = false;
  char m_buffer[kWindowSize + 1];
};

// Manipulators.
FsSecCl& writeNewLine(FsSecCl& s);
FsSecCl& fsBlank(FsSecCl& s);

template <class C>
FsSecCl& FsSecCl::writeSequence(const C& c) {
  if (writeBlocked()) return *this;
  *this << static_cast<ULONG>(c.size()) << fsBlank;
  for (const auto& e : c) {
    if (m_error != FS_SEC_OK) break;
    *this << e << fsBlank;
  }
  return *this;
}

template <class C>
FsSecCl& FsSecCl::readSequence(C& c) {
  c.clear();
  ULONG n = readCount();
  for (ULONG i = 0; i < n && m_error == FS_SEC_OK; ++i) {
    typename C::value_type e{};
    *this >> e;
    if (m_error != FS_SEC_OK) break;
    c.push_back(std::move(e));
  }
  return *this;
}

template <class K, class V, class C, class A>
FsSecCl& FsSecCl::operator<<(const std::map<K, V, C, A>& c) {
  if (writeBlocked()) return *this;
  *this << static_cast<ULONG>(c.size()) << fsBlank;
  for (const auto& e : c) {
    if (m_error != FS_SEC_OK) break;
    *this << e.first << fsBlank << e.second << fsBlank;
  }
  return *this;
}

template <class K, class V, class C, class A>
FsSecCl& FsSecCl::operator>>(std::map<K, V, C, A>& c) {
  c.clear();
  ULONG n = readCount();
  for (ULONG i = 0; i < n && m_error == FS_SEC_OK; ++i) {
    K key{};
    V value{};
    *this >> key >> value;
    if (m_error != FS_SEC_OK) break;
    c[key] = value;  // a later duplicate key overwrites
  }
  return *this;
}

// The map of unsigned long to int of the business-object frame also checks that the number
// of entries read matches the stored count (duplicates make it differ: error 18).
template <>
FsSecCl& FsSecCl::operator>>(std::map<ULONG, LONG>& c);
