/*
 * Checks the path helpers on names written in either Windows or Linux style. Both separators count
 * in all of them, and combining also rewrites backslashes as slashes. Each test walks a table of
 * inputs, with null and empty names among them.
 */
#include "platform/paths.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(PathsTest, AbsoluteNamesOfEitherSystemAreRecognised) {
  struct Case {
    const char* name;
    const char* path;
    BOOL relative;
  };
  // Only a single letter before the colon makes a drive, so ab:x and 1:x stay relative. A drive
  // without a separator, as in d:x.txt, still counts as absolute.
  const std::array cases{
      Case{"null", nullptr, TRUE},
      Case{"empty", "", TRUE},
      Case{"root of this file system", "/srv/x", FALSE},
      Case{"windows root or share", "\\\\share\\x", FALSE},
      Case{"drive prefix", "d:x.txt", FALSE},
      Case{"drive prefix, upper case", "C:\\dir\\x", FALSE},
      Case{"bare name", "x.txt", TRUE},
      Case{"relative folder", "sub/x.txt", TRUE},
      Case{"colon not after a single letter", "ab:x", TRUE},
      Case{"digit before the colon", "1:x", TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PathIsRelativeA(c.path), c.relative);
  }
}

TEST(PathsTest, FileNameIsTheTextAfterTheLastSeparator) {
  struct Case {
    const char* name;
    const char* path;
    const char* fileName;
  };
  const std::array cases{
      Case{"bare name", "libx.so", "libx.so"},
      Case{"slash", "/usr/lib/libx.so", "libx.so"},
      Case{"backslash", "C:\\bin\\x.dll", "x.dll"},
      Case{"mixed, last one counts", "a\\b/c", "c"},
      Case{"trailing separator", "/usr/lib/", ""},
      Case{"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A name that ends in a separator gives an empty string, not the last folder.
    EXPECT_STREQ(PathFindFileNameA(c.path), c.fileName);
  }
  EXPECT_EQ(PathFindFileNameA(nullptr), nullptr);
}

}  // namespace

TEST(PathsTest, CombinedNamesUseThisSystemsSeparator) {
  struct Case {
    const char* dir;
    const char* file;
    const char* expected;
  };
  // Exactly one slash joins the parts, whichever separator the folder ends with. An absolute file
  // replaces the folder, and an empty or null part leaves the other as it is.
  const Case cases[] = {
      {"/opt/qvx\\config", "V2.1\\j6bo0btx.qrd", "/opt/qvx/config/V2.1/j6bo0btx.qrd"},
      {"/opt/qvx/", "file", "/opt/qvx/file"},
      {"/opt/qvx\\", "file", "/opt/qvx/file"},
      {"/opt/qvx", "/abs/file", "/abs/file"},
      {"/opt/qvx", "C:\\abs\\file", "C:/abs/file"},
      {"/opt/qvx", "", "/opt/qvx"},
      {"/opt/qvx", nullptr, "/opt/qvx"},
      {nullptr, "rel\\file", "rel/file"},
      {"", "file", "file"},
  };
  for (const Case& c : cases) {
    // Null is replaced by text first, because a std::string can't be built from a null pointer.
    SCOPED_TRACE(std::string(c.dir ? c.dir : "(null)") + " + " + (c.file ? c.file : "(null)"));
    char dest[MAX_PATH];
    EXPECT_EQ(PathCombineA(dest, c.dir, c.file), dest);
    EXPECT_STREQ(dest, c.expected);
  }
}

TEST(PathsTest, CombiningRefusesWhatDoesNotFit) {
  char dest[MAX_PATH];
  // MAX_PATH is 260, so the folder has 255 characters. A slash and abcd make 260 and leave no room
  // for the zero, while abc gives 259 and just fits.
  const std::string dir(MAX_PATH - 5, 'd');
  EXPECT_EQ(PathCombineA(dest, dir.c_str(), "abcd"), nullptr);
  // On failure the destination is emptied, so no partial path is left to be used.
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(PathCombineA(dest, dir.c_str(), "abc"), dest);  // 259 characters and the zero
  EXPECT_EQ(PathCombineA(nullptr, "a", "b"), nullptr);
}
