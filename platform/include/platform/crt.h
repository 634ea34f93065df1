// The parts of the Windows C runtime the system calls whose behaviour differs from, or is
// missing in, the C library here: number texts (_gcvt, _itoa family, 32-bit strtol/strtoul),
// case-blind comparison, temporary names and random numbers, plain file access (_open,
// _read, _write, _close, and UniqueCrtFile to own a descriptor) and file probes
// (_access, _stat, _fstat, the identity of a file, _getcwd, _chdir).
// All functions are thread-safe except _chdir, which changes the process's directory.
//
// Paths are Linux paths: backslashes are not translated; callers build their own paths.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Writes `value` with `digits` significant digits (1..349) as the Windows runtime does: the
// %g choice of form (exponent form when the exponent is below -4 or at least `digits`),
// trailing zeros dropped but the decimal point always kept, a signed exponent of at least
// three digits: 12 -> "12.", 1e20 (5 digits) -> "1.e+020", 1.5e-10 -> "1.5e-010", 0 -> "0.".
// Digits past the 17th are zeros, as in the runtime the system was built with, so 1/3 with
// 20 digits gives "0.33333333333333331", not the exact "0.33333333333333331483". The value
// is first written with 17 digits and that text rounded half up to `digits` (25 with one
// digit gives "3.e+001"). Infinities and NaNs give "1.#INF", "-1.#INF" and "1.#QNAN".
// The buffer must hold digits + 9 characters.
char* _gcvt(double value, int digits, char* buffer);

// Integer to text in `radix` (2..36; other radices give "" and errno EINVAL), lower-case
// letters, no prefix. Signed forms write '-' only in radix 10; in other radices a negative
// number is written as its two's-complement pattern of the argument's width.
char* _itoa(int value, char* buffer, int radix);
char* _ltoa(LONG value, char* buffer, int radix);
char* _ultoa(ULONG value, char* buffer, int radix);
char* _i64toa(LONGLONG value, char* buffer, int radix);
char* _ui64toa(ULONGLONG value, char* buffer, int radix);

// strtol / strtoul with Windows' 32-bit LONG and ULONG. The C library's strtol is 64 bits
// wide here, hence the distinct names. Leading white space, a sign and (radix 0 or 16) a
// "0x" prefix are accepted; radix 0 picks 8, 10 or 16 from the prefix. Out of range:
// 0x7FFFFFFF / -0x80000000 (win_strtoul: 0xFFFFFFFF) and errno ERANGE. win_strtoul negates a
// leading '-' in unsigned arithmetic ("-1" -> 0xFFFFFFFF). When no digit is read the
// result is 0 and *end is `text` (also for "0x" without hex digits, where glibc stops
// after the '0').
LONG win_strtol(const char* text, char** end, int radix);
ULONG win_strtoul(const char* text, char** end, int radix);

// Case-blind comparison as the runtime in the "C" locale: both texts lowered (ASCII only),
// then compared as unsigned chars. Returns <0, 0, >0.
int _stricmp(const char* a, const char* b);

// A unique file name, malloc'ed (free it with free), or null with errno set. The folder is
// the environment variable TMP when it names a folder, else `dir` when that names a folder,
// else the current folder (the documented order of the Windows runtime). The name is
// folder + "/" + prefix + a suffix made of the process id and a random number, so that
// nobody can foresee it; no file of that name exists at the moment of the call, and none is
// created: create it with _open(_O_CREAT | _O_EXCL) and take a new name when that fails.
char* _tempnam(const char* dir, const char* prefix);

// Flags of _open, with Windows' values.
inline constexpr int _O_RDONLY = 0x0000;
inline constexpr int _O_WRONLY = 0x0001;
inline constexpr int _O_RDWR = 0x0002;
inline constexpr int _O_CREAT = 0x0100;
inline constexpr int _O_TRUNC = 0x0200;
inline constexpr int _O_EXCL = 0x0400;
inline constexpr int _O_BINARY = 0x8000;  // every file is binary here

// Opens or creates a file; the descriptor, or -1 with errno (EEXIST when _O_CREAT | _O_EXCL
// finds the name taken, EINVAL for flags not listed above). Differences from Windows: a
// created file's permission is `pmode` (_S_IREAD, _S_IWRITE) for its owner alone, with none
// for others, where Windows lets it inherit its folder's security; _O_EXCL also refuses a
// link under the name, dangling or not; the open never waits for the other end of a FIFO (a
// write-only open without a reader fails with ENXIO), the descriptor blocks as usual after it.
// An open of an existing file first puts back the old content of a save into it that did not
// finish (its journal, files.h's PlatformTakeFileNotes says so); EACCES when this user cannot,
// EUCLEAN for a damaged journal, EBUSY while a save into it outlasts a short wait.
int _open(const char* path, int oflag, int pmode);
// Reads up to `count` bytes: their number (0 at the end), or -1 with errno.
int _read(int fd, void* buffer, unsigned int count);
// Writes all `count` bytes (a short write is retried); the count, or -1 with errno.
int _write(int fd, const void* buffer, unsigned int count);
// 0, or -1 with errno.
int _close(int fd);

// A descriptor of _open, closed (_close) with its owner; -1 holds none.
class UniqueCrtFile {
 public:
  UniqueCrtFile() = default;
  explicit UniqueCrtFile(int fd) : m_fd(fd) {}
  ~UniqueCrtFile() { reset(); }
  UniqueCrtFile(UniqueCrtFile&& other) noexcept : m_fd(other.release()) {}
  UniqueCrtFile& operator=(UniqueCrtFile&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueCrtFile(const UniqueCrtFile&) = delete;
  UniqueCrtFile& operator=(const UniqueCrtFile&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Closes the one held and holds `fd`; the result of that _close (0 when none was held).
  int reset(int fd = -1) {
    const int old = m_fd;
    m_fd = fd;
    return old >= 0 ? _close(old) : 0;
  }

 private:
  int m_fd = -1;
};

// File probe: mode 0 existence, 2 write, 4 read, 6 read and write. Returns 0, or -1 with
// errno ENOENT, EACCES or EINVAL (other modes). Write access also needs a write permission
// bit on the file, standing in for the read-only attribute, so the answer is the same for
// root as for other users.
int _access(const char* path, int mode);

inline constexpr std::uint16_t _S_IFMT = 0xF000;
inline constexpr std::uint16_t _S_IFDIR = 0x4000;
inline constexpr std::uint16_t _S_IFCHR = 0x2000;
inline constexpr std::uint16_t _S_IFREG = 0x8000;
inline constexpr std::uint16_t _S_IREAD = 0x0100;
inline constexpr std::uint16_t _S_IWRITE = 0x0080;
inline constexpr std::uint16_t _S_IEXEC = 0x0040;

// glibc's <sys/stat.h> (which gtest pulls in) defines st_atime, st_mtime and st_ctime as
// macros for st_Xtim.tv_sec. So that `s.st_mtime` works whichever of the two headers comes
// first, the structure is declared with the macros suspended and also carries st_atim,
// st_mtim and st_ctim members that _stat fills with the same seconds.
#pragma push_macro("st_atime")
#pragma push_macro("st_mtime")
#pragma push_macro("st_ctime")
#undef st_atime
#undef st_mtime
#undef st_ctime
struct _stat {
  // Windows' layout has the same fields; st_dev, st_ino and st_rdev are 0 here as st_ino is on
  // Windows. st_size is 32 bits wide as in Windows' `struct _stat`.
  std::uint32_t st_dev;
  std::uint16_t st_ino;
  std::uint16_t st_mode;
  std::int16_t st_nlink;
  std::int16_t st_uid;
  std::int16_t st_gid;
  std::uint32_t st_rdev;
  std::int32_t st_size;
  // Seconds since 1970-01-01 UTC. st_ctime is the Linux status-change time (Windows: creation).
  std::int64_t st_atime;
  std::int64_t st_mtime;
  std::int64_t st_ctime;
  struct Seconds {
    std::int64_t tv_sec;
  } st_atim, st_mtim, st_ctim;
};
#pragma pop_macro("st_ctime")
#pragma pop_macro("st_mtime")
#pragma pop_macro("st_atime")

// Returns 0 and fills *buffer, or -1 with errno (ENOENT; EOVERFLOW for files of 2 GiB or
// more, whose size does not fit st_size). st_mode holds _S_IFDIR, _S_IFREG or _S_IFCHR (other
// kinds), _S_IREAD always, _S_IWRITE when the owner may write, _S_IEXEC for folders and for
// files the owner may execute, each repeated in the group and other bits as Windows does.
int _stat(const char* path, struct _stat* buffer);
// _stat of an open descriptor (EBADF for a closed one).
int _fstat(int fd, struct _stat* buffer);

// Which file a descriptor or a name refers to: its device and file number, which _stat leaves 0
// as Windows does. Two descriptors or names of one file have one identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
// The file open on `fd`; false (id unchanged) when the descriptor cannot be examined.
[[nodiscard]] bool PlatformFileIdentity(int fd, FileIdentity& id);
// The file `path` names, links followed; false (id unchanged) when it names none.
[[nodiscard]] bool PlatformPathIdentity(const char* path, FileIdentity& id);
// The regular file under the name `path` itself, a link there not followed; false (id
// unchanged) when the name holds none (nothing, a link, a folder).
[[nodiscard]] bool PlatformRegularFileIdentity(const char* path, FileIdentity& id);

// A random number from the system's random source, which nobody can foresee; 0, or an errno
// value with *randomValue 0.
int rand_s(unsigned int* randomValue);

// The current folder. With a null buffer the text is malloc'ed, at least maxlen bytes.
// A too-small buffer gives null and errno ERANGE.
char* _getcwd(char* buffer, int maxlen);
// Changes the process's current folder; 0, or -1 with errno.
int _chdir(const char* path);
