/*
 * Pins down what the Microsoft C runtime calls offered by platform/crt.h return on this platform:
 * number formatting and parsing, case-blind comparison, temporary names, and file and folder
 * queries. Where a call has many cases, the test runs a table of rows, and SCOPED_TRACE puts the
 * row's name into a failure. Calls that report through errno have it cleared first, so that a
 * value left by an earlier call cannot pass for a result. File tests work inside a TempFolder, and
 * the tests of temporary names also hold a TmpVariable, because TMP takes part in choosing the
 * folder.
 */
#include "platform/crt.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

TEST(Crt, GcvtTexts) {
  struct Case {
    const char* name;
    double value;
    int digits;
    const char* expected;
  };
  // Fixed notation holds while the decimal exponent is at least -4 and below the digit count: with
  // 12 digits, 1e11 is written out and 1e12 becomes "1.e+012". Trailing zeros go but the point
  // stays, so 9.99996 at 4 digits rounds to 10.00 and ends as "10.". The exponent has at least
  // three digits. At most 17 significant digits are real, and zeros fill the rest of a wide
  // integer. A tie rounds away from zero: 25.0 at one digit gives "3.e+001", in exponent form
  // because its exponent 1 is not below 1.
  const std::array<Case, 21> cases{{
      {"integral keeps point", 12.0, 10, "12."},
      {"large exponent", 1e20, 5, "1.e+020"},
      {"small exponent", 1.5e-10, 5, "1.5e-010"},
      {"fraction", 0.5, 5, "0.5"},
      {"zero", 0.0, 5, "0."},
      {"negative", -2.5, 5, "-2.5"},
      {"exponent one below digits", 100000000000.0, 12, "100000000000."},
      {"exponent equal to digits", 1e12, 12, "1.e+012"},
      {"exponent -4 stays fixed", 0.0001, 12, "0.0001"},
      {"exponent -5 switches", 0.00001, 12, "1.e-005"},
      {"rounds to digits", 3.14159, 3, "3.14"},
      {"rounding carries", 9.99996, 4, "10."},
      {"rounded mantissa in exponent form", 123456.0, 3, "1.23e+005"},
      {"three-digit exponent", -1e-300, 3, "-1.e-300"},
      {"digits past 17 are zeros", 0.1, 20, "0.10000000000000001"},
      {"17 significant digits", 1.0 / 3.0, 20, "0.33333333333333331"},
      {"wide integer padded", 1e19, 20, "10000000000000000000."},
      {"wide exponent form", 1e20, 20, "1.e+020"},
      {"float widened, 16 digits", static_cast<double>(0.1f), 16, "0.1000000014901161"},
      {"one digit", 25.0, 1, "3.e+001"},
      {"infinity", -std::numeric_limits<double>::infinity(), 5, "-1.#INF"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[64];
    // Both sides are char pointers, so this compares addresses: the call must return the caller's
    // own buffer. The text is compared on the next line.
    EXPECT_EQ(_gcvt(c.value, c.digits, buffer), buffer);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(Crt, IntegerToTextRadixes) {
  struct Case {
    const char* name;
    // Must be a copy: every row is produced in the same buffer while the table is built, and a
    // pointer would show the last row's text in all of them.
    std::string text;
    const char* expected;
  };
  char b[80];
  // Only radix 10 writes a minus sign. In other radixes a negative value appears as its unsigned
  // bit pattern at the width of its type, so -1 gives 32 binary digits through _ltoa but 16 hex
  // digits through _i64toa.
  const std::array<Case, 12> cases{{
      {"itoa negative decimal", _itoa(-255, b, 10), "-255"},
      {"itoa negative hex is pattern", _itoa(-255, b, 16), "ffffff01"},
      {"itoa binary", _itoa(255, b, 2), "11111111"},
      {"itoa zero octal", _itoa(0, b, 8), "0"},
      {"ltoa minimum", _ltoa(INT32_MIN, b, 10), "-2147483648"},
      {"ltoa -1 binary", _ltoa(-1, b, 2), "11111111111111111111111111111111"},
      {"ultoa radix 36", _ultoa(0xFFFFFFFFu, b, 36), "1z141z3"},
      {"ultoa hex lower case", _ultoa(0xABCDEFu, b, 16), "abcdef"},
      {"i64toa -1 hex", _i64toa(-1, b, 16), "ffffffffffffffff"},
      {"i64toa minimum", _i64toa(INT64_MIN, b, 10), "-9223372036854775808"},
      {"ui64toa maximum", _ui64toa(UINT64_MAX, b, 10), "18446744073709551615"},
      {"ui64toa radix 3", _ui64toa(10, b, 3), "101"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
  errno = 0;
  // The old text makes the next check meaningful: a refused radix must still leave an empty string
  // in the buffer.
  std::strcpy(b, "junk");
  EXPECT_STREQ(_itoa(5, b, 1), "");
  EXPECT_EQ(errno, EINVAL);
}

TEST(Crt, WinStrtolRangeAndEnd) {
  struct Case {
    const char* name;
    const char* text;
    int radix;
    bool isSigned;
    // The 32 result bits, so that one column serves the signed and the unsigned call; -123 is
    // stored as its two's complement pattern.
    std::uint32_t value;
    // Offset from the start of the text to where parsing stopped. In "  -123xyz" that is two
    // spaces, the sign and three digits, so 6; it is 0 when nothing was converted.
    std::ptrdiff_t end;
    bool range;
  };
  // Limits are those of a 32-bit long. An overflowing number is clamped, yet its remaining digits
  // are still consumed: the 20 nines end at the "!". "0xz" counts as no number at all, not as a 0
  // followed by "xz". The unsigned call accepts a minus sign and negates modulo 2^32, so
  // "-4294967295" becomes 1 without a range error.
  const std::array<Case, 17> cases{{
      {"spaces sign and stop", "  -123xyz", 10, true, static_cast<std::uint32_t>(-123), 6, false},
      {"LONG_MAX", "2147483647", 10, true, 0x7FFFFFFFu, 10, false},
      {"LONG_MAX + 1 clamps", "2147483648", 10, true, 0x7FFFFFFFu, 10, true},
      {"LONG_MIN", "-2147483648", 10, true, 0x80000000u, 11, false},
      {"below LONG_MIN clamps", "-2147483649", 10, true, 0x80000000u, 11, true},
      {"far overflow consumes digits", "99999999999999999999!", 10, true, 0x7FFFFFFFu, 20, true},
      {"hex prefix", "0x1F", 16, true, 31, 4, false},
      {"radix 0 hex", "0X1f", 0, true, 31, 4, false},
      {"radix 0 octal", "017", 0, true, 15, 3, false},
      {"hex prefix without digits", "0xz", 16, true, 0, 0, false},
      {"no digits", "  z", 10, true, 0, 0, false},
      {"radix 36", "zz", 36, true, 1295, 2, false},
      {"strtoul -1", "-1", 10, false, 0xFFFFFFFFu, 2, false},
      {"strtoul max", "4294967295", 10, false, 0xFFFFFFFFu, 10, false},
      {"strtoul overflow", "4294967296", 10, false, 0xFFFFFFFFu, 10, true},
      {"strtoul negated max", "-4294967295", 10, false, 1, 11, false},
      {"strtoul hex", "ffffffff", 16, false, 0xFFFFFFFFu, 8, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char* end = nullptr;
    errno = 0;
    const std::uint32_t value = c.isSigned ? static_cast<std::uint32_t>(win_strtol(c.text, &end, c.radix))
                                           : win_strtoul(c.text, &end, c.radix);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(end - c.text, c.end);
    EXPECT_EQ(errno == ERANGE, c.range);
  }
}

TEST(Crt, StricmpLowersBeforeComparing) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    int sign;
  };
  // The underscore row tells the folding direction: "_" is 0x5F, below "a" (0x61) but above "A"
  // (0x41), so folding to upper case would reverse the sign. Only ASCII letters are folded, which
  // keeps 0xE4 and 0xC4 different.
  const std::array<Case, 6> cases{{
      {"equal but case", "Namespace", "nAMESPACE", 0},
      {"underscore sorts below letters", "a_", "AA", -1},
      {"shorter first", "abc", "ABCD", -1},
      {"later letter", "abd", "ABC", 1},
      {"empty", "", "", 0},
      {"non-ASCII not folded", "\xE4", "\xC4", 1},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int r = _stricmp(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as only its sign is compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

// A fresh folder under the test's temporary folder, removed at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& leaf) {
    // The random number keeps test runs going on at the same time out of each other's folders.
    path_ = fs::temp_directory_path() / ("crt_test_" + leaf + "_" + std::to_string(std::random_device{}()));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    // Errors go into a code that nobody reads, because a destructor must not throw. The owner's
    // rights are added to the folder first, since its entries cannot be listed or removed without
    // them.
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  std::string str() const { return path_.string(); }
  fs::path path() const { return path_; }

 private:
  fs::path path_;
};

// Sets or unsets TMP for one test and restores it afterwards.
class TmpVariable {
 public:
  // A null value unsets TMP, which is different from setting it to an empty text.
  explicit TmpVariable(const char* value) {
    // Copied at once, as the pointer from getenv may no longer be valid after setenv or unsetenv.
    if (const char* old = std::getenv("TMP")) old_ = old;
    if (value != nullptr) {
      ::setenv("TMP", value, 1);
    } else {
      ::unsetenv("TMP");
    }
  }
  ~TmpVariable() {
    if (old_) {
      ::setenv("TMP", old_->c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
  }

 private:
  // Empty when TMP was not set before, so the destructor unsets it again.
  std::optional<std::string> old_;
};

// Takes ownership of a name allocated by _tempnam: copies the text, then frees it. A null becomes
// "<null>", so a failed call shows up in the caller's expectation instead of crashing.
std::string takeName(char* name) {
  std::string s = name != nullptr ? name : "<null>";
  std::free(name);
  return s;
}

TEST(Crt, TempnamPicksFolderByTmpThenDir) {
  TempFolder tmpFolder("tmp");
  TempFolder dirFolder("dir");
  const std::string fromTmp = tmpFolder.str();
  const std::string fromDir = dirFolder.str();
  const std::string missing = fromDir + "/missing";
  struct Case {
    const char* name;
    const char* tmp;
    const char* dir;
    std::string folder;
  };
  // The folder is TMP if it names an existing folder, else the argument if that does, else the
  // current one. The C string pointers refer to the strings declared above, which must outlive the
  // table.
  const std::array<Case, 5> cases{{
      {"TMP wins", fromTmp.c_str(), fromDir.c_str(), fromTmp},
      {"TMP unset", nullptr, fromDir.c_str(), fromDir},
      {"TMP not a folder", missing.c_str(), fromDir.c_str(), fromDir},
      {"neither: current folder", nullptr, missing.c_str(), "."},
      {"null dir", nullptr, nullptr, "."},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TmpVariable tmp(c.tmp);
    const std::string name = takeName(_tempnam(c.dir, "mctmp"));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(name.rfind(c.folder + "/mctmp", 0), 0u) << name;
    EXPECT_FALSE(fs::exists(name));
  }
}

TEST(Crt, TempnamNamesAreUniqueAndFree) {
  TempFolder folder("unique");
  // With TMP unset, the folder argument decides where the names lie.
  TmpVariable tmp(nullptr);
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = takeName(_tempnam(folder.str().c_str(), "Fs"));
    ASSERT_FALSE(fs::exists(name));
    // Occupying each name must not disturb the next one.
    std::ofstream(name) << "x";
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200u);
}

TEST(Crt, AccessModes) {
  TempFolder folder("access");
  const std::string file = folder.str() + "/data.bin";
  std::ofstream(file) << "hello";
  const std::string readOnly = folder.str() + "/ro.bin";
  std::ofstream(readOnly) << "x";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string missing = folder.str() + "/missing";
  // A path that goes through a plain file as if it were a folder. POSIX calls report ENOTDIR for
  // this, but the table expects ENOENT.
  const std::string underFile = file + "/below";
  struct Case {
    const char* name;
    std::string path;
    int mode;
    int result;
    int error;
  };
  const std::array<Case, 8> cases{{
      {"exists", file, 0, 0, 0},
      {"read and write", file, 6, 0, 0},
      {"folder writable", folder.str(), 2, 0, 0},
      {"read-only readable", readOnly, 4, 0, 0},
      {"read-only not writable", readOnly, 2, -1, EACCES},
      {"missing", missing, 0, -1, ENOENT},
      {"below a file", underFile, 0, -1, ENOENT},
      {"execute mode refused", file, 1, -1, EINVAL},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    EXPECT_EQ(_access(c.path.c_str(), c.mode), c.result);
    // errno is looked at only after a failure, since a successful call need not leave it
    // unchanged.
    if (c.result != 0) {
      EXPECT_EQ(errno, c.error);
    }
  }
}

TEST(Crt, StatReportsSizeTimeAndKind) {
  TempFolder folder("stat");
  const std::string file = folder.str() + "/data.bin";
  std::ofstream(file) << "hello";
  // A whole number of seconds, so st_mtime can hold it without rounding.
  const auto when = std::chrono::sys_seconds{std::chrono::seconds{1'000'000'000}};
  fs::last_write_time(file, std::chrono::file_clock::from_sys(when));

  struct _stat s {};
  ASSERT_EQ(_stat(file.c_str(), &s), 0);
  EXPECT_EQ(s.st_size, 5);
  EXPECT_EQ(s.st_mtime, 1'000'000'000);
  EXPECT_EQ(s.st_mode & _S_IFMT, _S_IFREG);
  EXPECT_NE(s.st_mode & _S_IREAD, 0);
  EXPECT_NE(s.st_mode & _S_IWRITE, 0);

  // Replaces all permission bits with owner read, which must clear the write flag in the reported
  // mode.
  fs::permissions(file, fs::perms::owner_read);
  ASSERT_EQ(_stat(file.c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & _S_IWRITE, 0);

  ASSERT_EQ(_stat(folder.str().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & _S_IFMT, _S_IFDIR);
  EXPECT_NE(s.st_mode & _S_IEXEC, 0);

  errno = 0;
  EXPECT_EQ(_stat((folder.str() + "/missing").c_str(), &s), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(Crt, StatRefusesSizesBeyond32Bits) {
  TempFolder folder("big");
  const std::string file = folder.str() + "/sparse.bin";
  std::ofstream(file) << "";
  // 0x80000000 is 2147483648, one more than the largest signed 32-bit number, so this is the
  // smallest size that has to be refused.
  fs::resize_file(file, 0x80000000ull);  // sparse: no disk space used
  struct _stat s {};
  errno = 0;
  EXPECT_EQ(_stat(file.c_str(), &s), -1);
  EXPECT_EQ(errno, EOVERFLOW);
}

TEST(Crt, GetcwdBufferRules) {
  const std::string cwd = fs::current_path().string();
  // Room for one character and the terminating zero, so the test needs a current folder other than
  // "/", whose path would fit.
  char small[2];
  errno = 0;
  EXPECT_EQ(_getcwd(small, sizeof small), nullptr);
  EXPECT_EQ(errno, ERANGE);

  // With a null buffer the call allocates one itself, and the caller frees it.
  char* allocated = _getcwd(nullptr, 0);
  ASSERT_NE(allocated, nullptr);
  EXPECT_EQ(std::string(allocated), cwd);
  std::free(allocated);

  // Exactly the path and its zero. The "x" in the last place has to be overwritten by that zero,
  // or the text comparison fails.
  std::string buffer(cwd.size() + 1, 'x');
  ASSERT_EQ(_getcwd(buffer.data(), static_cast<int>(buffer.size())), buffer.data());
  EXPECT_STREQ(buffer.c_str(), cwd.c_str());
}

}  // namespace
