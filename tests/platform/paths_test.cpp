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
    EXPECT_STREQ(PathFindFileNameA(c.path), c.fileName);
  }
  EXPECT_EQ(PathFindFileNameA(nullptr), nullptr);
}

}  // namespace
