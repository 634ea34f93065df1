// Windows C-runtime behaviour over the C library and POSIX.
// crt.h comes first: it declares `struct _stat` before <sys/stat.h> defines its st_*time macros.
#include "platform/crt.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "journal_internal.h"
#include "temp_base_internal.h"

namespace {

constexpr int kMaxGcvtDigits = 349;
// Significant digits the runtime produced before padding with zeros.
constexpr int kExactDigits = 17;

// The buffer's size is not known here: the caller must provide room for the digits, sign and
// terminator. In radix 2 a 64-bit value needs up to 65 characters.
char* writeUnsigned(ULONGLONG value, bool negative, char* buffer, int radix) {
  if (radix < 2 || radix > 36) {
    errno = EINVAL;
    buffer[0] = '\0';
    return buffer;
  }
  char digits[66];
  int n = 0;
  // Digits come out lowest first and are reversed below. Running the body once before the test
  // makes 0 print as "0".
  do {
    const unsigned d = static_cast<unsigned>(value % static_cast<unsigned>(radix));
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    value /= static_cast<unsigned>(radix);
  } while (value != 0);
  char* p = buffer;
  if (negative) *p++ = '-';
  while (n > 0) *p++ = digits[--n];
  *p = '\0';
  return buffer;
}

char* writeSigned(LONGLONG value, ULONGLONG pattern, char* buffer, int radix) {
  // Only radix 10 shows a sign; other radixes print the bit pattern, so -1 as a 32-bit value in
  // radix 16 is "ffffffff". Negating in unsigned arithmetic also handles the minimum, whose
  // magnitude no signed type of that width holds.
  if (radix == 10 && value < 0) return writeUnsigned(0 - static_cast<ULONGLONG>(value), true, buffer, radix);
  return writeUnsigned(pattern, false, buffer, radix);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than the highest radix, 36, so any other character, the terminator included, ends a
  // scan.
  return 99;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Shared scanner of win_strtol / win_strtoul: the magnitude read, its sign, and whether
// the magnitude exceeds what the result type holds for that sign.
struct Scanned {
  ULONGLONG magnitude = 0;
  bool negative = false;
  bool overflow = false;
};

Scanned scan(const char* text, char** end, int radix, bool isSigned) {
  Scanned r;
  const char* p = text;
  const auto fail = [&] {
    // On failure end goes back to the very start of the text, before any spaces or sign already
    // passed.
    if (end != nullptr) *end = const_cast<char*>(text);
    return Scanned{};
  };
  if (radix == 1 || radix < 0 || radix > 36) return fail();
  while (isSpace(*p)) ++p;
  if (*p == '-' || *p == '+') r.negative = *p++ == '-';
  if (radix == 0) {
    // "0x1F" is read as hex, "017" as octal and "17" as decimal. A lone "0" counts as octal and
    // still reads as zero.
    if (p[0] != '0') {
      radix = 10;
    } else if (p[1] == 'x' || p[1] == 'X') {
      radix = 16;
    } else {
      radix = 8;
    }
  }
  if (radix == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;

  // Windows' LONG and ULONG limits; the C library's LONG_MAX and ULONG_MAX are 64-bit here.
  ULONGLONG limit = UINT32_MAX;
  // A minus sign allows one more: "-2147483648" fits, while "2147483648" overflows.
  if (isSigned) limit = r.negative ? static_cast<ULONGLONG>(INT32_MAX) + 1 : static_cast<ULONGLONG>(INT32_MAX);
  bool any = false;
  for (; digitValue(*p) < radix; ++p) {
    any = true;
    // Later digits are still passed over so that end lands after the whole number. Until then the
    // magnitude is at most a 32-bit limit, so multiplying by 36 and adding a digit cannot wrap 64
    // bits.
    if (r.overflow) continue;
    r.magnitude = r.magnitude * static_cast<unsigned>(radix) + static_cast<unsigned>(digitValue(*p));
    if (r.magnitude > limit) r.overflow = true;
  }
  if (!any) return fail();
  if (end != nullptr) *end = const_cast<char*>(p);
  return r;
}

// The flags _open knows.
constexpr int kOpenFlags = _O_WRONLY | _O_RDWR | _O_CREAT | _O_TRUNC | _O_EXCL | _O_BINARY;

bool isFolder(const char* path) {
  struct stat st;
  return path != nullptr && *path != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Writes fixed notation for decimal exponents from -4 up to digits - 1 and exponent notation
// otherwise, and keeps the decimal point even with nothing after it. The caller must size the
// buffer, which is not checked.
char* _gcvt(double value, int digits, char* buffer) {
  if (digits < 1) digits = 1;
  if (digits > kMaxGcvtDigits) digits = kMaxGcvtDigits;
  char* out = buffer;
  if (std::isnan(value)) {
    std::strcpy(out, "1.#QNAN");
    return buffer;
  }
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss; it prints
  // as "-0.".
  if (std::signbit(value)) *out++ = '-';
  if (std::isinf(value)) {
    std::strcpy(out, "1.#INF");
    return buffer;
  }
  if (value == 0) {
    std::strcpy(out, "0.");
    return buffer;
  }
  // The runtime first writes 17 significant digits, correctly rounded, and then rounds that
  // text half up to `digits`; the double rounding is part of its behaviour (25 with one
  // digit gives "3.e+001", where the C library's round-half-even gives 2e+01).
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", kExactDigits - 1, std::fabs(value));
  std::string mantissa;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (*p != '.') mantissa.push_back(*p);
  }
  int exponent = std::atoi(p + 1);
  if (digits < kExactDigits) {
    // The first dropped digit alone decides. It exists because digits is below the 17 that were
    // produced.
    const bool up = mantissa[static_cast<std::size_t>(digits)] >= '5';
    mantissa.resize(static_cast<std::size_t>(digits));
    if (up) {
      int i = digits - 1;
      // Carries through trailing nines. For 9.99 with two digits, "99" turns to "00", gains a
      // leading 1, loses its last digit to become "10", and the exponent rises from 0 to 1, giving
      // "10.".
      for (; i >= 0 && mantissa[static_cast<std::size_t>(i)] == '9'; --i) mantissa[static_cast<std::size_t>(i)] = '0';
      if (i >= 0) {
        ++mantissa[static_cast<std::size_t>(i)];
      } else {
        mantissa.insert(mantissa.begin(), '1');
        mantissa.pop_back();
        ++exponent;
      }
    }
  }
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();

  // With three digits, 1234 has exponent 3, which is not below 3, so it becomes "1.23e+003".
  if (exponent < -4 || exponent >= digits) {
    *out++ = mantissa[0];
    *out++ = '.';
    for (std::size_t i = 1; i < mantissa.size(); ++i) *out++ = mantissa[i];
    // A double's decimal exponent has at most three digits.
    const int magnitude = exponent < 0 ? -exponent : exponent;
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    *out = '\0';
    return buffer;
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    // Adds the zeros between the point and the first digit: 0.00123 has exponent -3 and gets two.
    for (int i = -1; i > exponent; --i) *out++ = '0';
    for (const char c : mantissa) *out++ = c;
  } else {
    const auto intDigits = static_cast<std::size_t>(exponent) + 1;
    // Trailing zeros were stripped from the mantissa, so integer places beyond it are refilled:
    // 1200 has mantissa "12" and exponent 3, and prints as "1200.".
    for (std::size_t i = 0; i < intDigits; ++i) *out++ = i < mantissa.size() ? mantissa[i] : '0';
    *out++ = '.';
    for (std::size_t i = intDigits; i < mantissa.size(); ++i) *out++ = mantissa[i];
  }
  *out = '\0';
  return buffer;
}

char* _itoa(int value, char* buffer, int radix) {
  // The 32-bit cast keeps a negative value from being sign-extended to 64 bits, which would print
  // sixteen hex digits for -1 instead of eight.
  return writeSigned(value, static_cast<std::uint32_t>(value), buffer, radix);
}
char* _ltoa(LONG value, char* buffer, int radix) {
  return writeSigned(value, static_cast<std::uint32_t>(value), buffer, radix);
}
char* _ultoa(ULONG value, char* buffer, int radix) { return writeUnsigned(value, false, buffer, radix); }
char* _i64toa(LONGLONG value, char* buffer, int radix) {
  return writeSigned(value, static_cast<ULONGLONG>(value), buffer, radix);
}
char* _ui64toa(ULONGLONG value, char* buffer, int radix) { return writeUnsigned(value, false, buffer, radix); }

LONG win_strtol(const char* text, char** end, int radix) {
  const Scanned r = scan(text, end, radix, true);
  // Out-of-range text is clamped to the end of the range on its own side, with ERANGE in errno;
  // errno is left alone otherwise.
  if (r.overflow) {
    errno = ERANGE;
    return r.negative ? INT32_MIN : INT32_MAX;
  }
  return r.negative ? static_cast<LONG>(0 - r.magnitude) : static_cast<LONG>(r.magnitude);
}

ULONG win_strtoul(const char* text, char** end, int radix) {
  const Scanned r = scan(text, end, radix, false);
  if (r.overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  const auto v = static_cast<ULONG>(r.magnitude);
  // A minus sign is accepted and wraps modulo 2^32, so "-1" gives 4294967295 without an error.
  return r.negative ? 0u - v : v;
}

int _stricmp(const char* a, const char* b) {
  const auto lower = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Folds only ASCII letters, whatever the locale, and compares as unsigned so that bytes from
    // 0x80 up sort after ASCII.
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : static_cast<unsigned>(u);
  };
  for (;; ++a, ++b) {
    const unsigned ca = lower(*a);
    const unsigned cb = lower(*b);
    // Equal characters that are zero mean both strings ended together; if only one ended, the
    // characters already differ.
    if (ca != cb || ca == 0) return static_cast<int>(ca) - static_cast<int>(cb);
  }
}

// Only picks a name that no entry has at that moment and creates nothing. The result comes from
// malloc and the caller frees it; null means failure, with errno set.
char* platform_detail::tempNameIn(std::string folder, const char* prefix) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  if (prefix != nullptr) folder += prefix;
  const auto pid = static_cast<unsigned>(::getpid());
  // Bounded: each try takes a fresh counter value; so many taken names means something is wrong.
  for (std::uint32_t tries = 0; tries < 0x10000; ++tries) {
    // A number another local user cannot foresee, so that the name cannot be planted ahead
    // of its use; without the system's random source no name is made.
    unsigned int random = 0;
    if (const int err = rand_s(&random); err != 0) {
      errno = err;
      return nullptr;
    }
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%x_%x", pid, random);
    const std::string name = folder + suffix;
    struct stat st;
    // lstat does not follow links, so a link whose target is gone still counts as taken.
    if (::lstat(name.c_str(), &st) == 0) continue;  // taken
    if (errno != ENOENT) return nullptr;            // the folder cannot be searched
    char* result = static_cast<char*>(std::malloc(name.size() + 1));
    if (result == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    std::memcpy(result, name.c_str(), name.size() + 1);
    return result;
  }
  errno = EEXIST;
  return nullptr;
}

char* _tempnam(const char* dir, const char* prefix) {
  const char* tmp = std::getenv("TMP");
  // A usable TMP wins over dir, and the current folder is the last resort.
  return platform_detail::tempNameIn(isFolder(tmp) ? tmp : isFolder(dir) ? dir : ".", prefix);
}

int _open(const char* path, int oflag, int pmode) {
  // Refuses flags without a counterpart below, rather than ignoring them, and the contradictory
  // pair of write-only with read-write.
  if (path == nullptr || (oflag & ~kOpenFlags) != 0 || (oflag & (_O_WRONLY | _O_RDWR)) == (_O_WRONLY | _O_RDWR)) {
    errno = EINVAL;
    return -1;
  }
  int flags = O_CLOEXEC;
  flags |= (oflag & _O_RDWR) != 0 ? O_RDWR : (oflag & _O_WRONLY) != 0 ? O_WRONLY : O_RDONLY;
  if ((oflag & _O_CREAT) != 0) flags |= O_CREAT;
  if ((oflag & _O_TRUNC) != 0) flags |= O_TRUNC;
  // An exclusive create never writes through a link planted under the name.
  if ((oflag & _O_EXCL) != 0) flags |= O_EXCL | O_NOFOLLOW;
  // Only the owner gets permissions, and the process umask can still take some away.
  const mode_t mode = ((pmode & _S_IREAD) != 0 ? S_IRUSR : 0) | ((pmode & _S_IWRITE) != 0 ? S_IWUSR : 0);
  // A file a save was writing into when it died gets its old content back before it is read or
  // written (an exclusive create finds no file).
  if ((flags & O_EXCL) == 0)
    if (const int err = platform_detail::recoverFile(path); err != 0) {
      errno = err;
      return -1;
    }
  int fd = -1;
  // Never waits for the other end of a FIFO; the descriptor blocks as usual afterwards.
  do {
    // Opening a FIFO for writing with no reader then fails at once instead of waiting.
    fd = ::open(path, flags | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    // close may change errno, so the cause is saved across it.
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int _read(int fd, void* buffer, unsigned int count) {
  ssize_t n = -1;
  // Retries only when a signal arrived before any data. Fewer bytes than asked for are returned as
  // they are, and 0 means end of file.
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int _write(int fd, const void* buffer, unsigned int count) {
  const auto* bytes = static_cast<const char*>(buffer);
  unsigned int done = 0;
  // Repeats after short writes until everything is out. An error gives -1 even if earlier rounds
  // wrote some bytes.
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    done += static_cast<unsigned int>(n);
  }
  return static_cast<int>(done);
}

int _close(int fd) { return ::close(fd); }

int _access(const char* path, int mode) {
  // Leaves 0 for existence, 2 for write, 4 for read and 6 for both.
  if (path == nullptr || (mode & ~6) != 0) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (::stat(path, &st) != 0) {
    if (errno == ENOTDIR || errno == ENAMETOOLONG) errno = ENOENT;
    return -1;
  }
  // access lets root write regardless of the mode bits, so a file with no write bit at all is
  // refused here first, as a read-only file.
  if ((mode & 2) != 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    errno = EACCES;
    return -1;
  }
  const int want = ((mode & 2) != 0 ? W_OK : 0) | ((mode & 4) != 0 ? R_OK : 0);
  if (want != 0 && ::access(path, want) != 0) return -1;
  return 0;
}

namespace {

// The Windows form of a file's status; -1 with EOVERFLOW for a size past st_size.
int windowsStat(const struct stat& st, struct _stat* buffer) {
  if (st.st_size > INT32_MAX) {
    errno = EOVERFLOW;
    return -1;
  }
  // Whatever is neither a folder nor a regular file, such as a pipe or socket, is reported as a
  // character device.
  std::uint16_t mode = S_ISDIR(st.st_mode) ? _S_IFDIR : S_ISREG(st.st_mode) ? _S_IFREG : _S_IFCHR;
  mode |= _S_IREAD;
  if ((st.st_mode & S_IWUSR) != 0) mode |= _S_IWRITE;
  if (S_ISDIR(st.st_mode) || (st.st_mode & S_IXUSR) != 0) mode |= _S_IEXEC;
  // Repeats the owner's bits for group and others: 0600 gains 0060 and 0006 and becomes 0666.
  mode |= static_cast<std::uint16_t>(((mode & 0700) >> 3) | ((mode & 0700) >> 6));

  *buffer = {};
  buffer->st_mode = mode;
  // The field has 16 signed bits, so larger link counts are held at 0x7FFF.
  buffer->st_nlink = static_cast<std::int16_t>(st.st_nlink > 0x7FFF ? 0x7FFF : st.st_nlink);
  buffer->st_size = static_cast<std::int32_t>(st.st_size);
  // The member names are spelt through the Linux macros' targets here (<sys/stat.h> is in).
  buffer->st_atim.tv_sec = st.st_atim.tv_sec;
  buffer->st_mtim.tv_sec = st.st_mtim.tv_sec;
  buffer->st_ctim.tv_sec = st.st_ctim.tv_sec;
#pragma push_macro("st_atime")
#pragma push_macro("st_mtime")
#pragma push_macro("st_ctime")
#undef st_atime
#undef st_mtime
#undef st_ctime
  // With the macros undone, these names reach the members spelt that way in struct _stat, so both
  // spellings carry the times.
  buffer->st_atime = st.st_atim.tv_sec;
  buffer->st_mtime = st.st_mtim.tv_sec;
  buffer->st_ctime = st.st_ctim.tv_sec;
#pragma pop_macro("st_ctime")
#pragma pop_macro("st_mtime")
#pragma pop_macro("st_atime")
  return 0;
}

}  // namespace

int _stat(const char* path, struct _stat* buffer) {
  if (path == nullptr || buffer == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (::stat(path, &st) != 0) {
    if (errno == ENOTDIR || errno == ENAMETOOLONG) errno = ENOENT;
    return -1;
  }
  return windowsStat(st, buffer);
}

int _fstat(int fd, struct _stat* buffer) {
  if (buffer == nullptr) {
    errno = EINVAL;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  return windowsStat(st, buffer);
}

namespace {

FileIdentity identityOf(const struct stat& st) {
  // An inode number is unique only within its device, so both are needed to tell files apart.
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

bool PlatformFileIdentity(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  id = identityOf(st);
  return true;
}

bool PlatformPathIdentity(const char* path, FileIdentity& id) {
  struct stat st;
  // Follows links, so a link and its target have the same identity. The id is left untouched on
  // failure.
  if (path == nullptr || ::stat(path, &st) != 0) return false;
  id = identityOf(st);
  return true;
}

bool PlatformRegularFileIdentity(const char* path, FileIdentity& id) {
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link is refused even when it leads to a regular
  // file.
  if (path == nullptr || ::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id = identityOf(st);
  return true;
}

// Returns the error code itself, 0 for success, and the value is zero when no full random number
// was obtained.
int rand_s(unsigned int* randomValue) {
  if (randomValue == nullptr) return EINVAL;
  ssize_t n = -1;
  do {
    n = ::getrandom(randomValue, sizeof *randomValue, 0);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof *randomValue)) {
    *randomValue = 0;
    return errno != 0 ? errno : EIO;
  }
  return 0;
}

char* _getcwd(char* buffer, int maxlen) {
  // With a null buffer the C library allocates a string as long as the path needs, so no length
  // limit has to be guessed.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return nullptr;
  const std::size_t need = std::strlen(cwd) + 1;
  if (buffer == nullptr) {
    // The caller frees this buffer and may count on at least maxlen bytes in it, even when the
    // path is shorter.
    const std::size_t size = maxlen > 0 && static_cast<std::size_t>(maxlen) > need ? static_cast<std::size_t>(maxlen)
                                                                                      : need;
    buffer = static_cast<char*>(std::realloc(cwd, size));
    if (buffer == nullptr) {
      // A failed realloc leaves the original block allocated.
      std::free(cwd);
      errno = ENOMEM;
    }
    return buffer;
  }
  // The terminator counts too: "/tmp" needs a maxlen of 5.
  if (maxlen <= 0 || need > static_cast<std::size_t>(maxlen)) {
    std::free(cwd);
    errno = ERANGE;
    return nullptr;
  }
  std::memcpy(buffer, cwd, need);
  std::free(cwd);
  return buffer;
}

int _chdir(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::chdir(path);
}
