#include "base/str/ansi_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(ToAnsi, HostTextsNarrowThroughTheAnsiCodePage) {
  struct Case {
    const char* name;
    const OLECHAR* text;
    std::string ansi;
  };
  const std::array cases = {
      Case{"null", nullptr, ""},
      Case{"empty", u"", ""},
      Case{"ASCII path", u"A:\\USER\\RT_DIR", "A:\\USER\\RT_DIR"},
      Case{"Latin-1 letter", u"\u00E4", "\xE4"},
      // The code page's own bytes 0x80-0x9F, whose code points' low bytes differ.
      Case{"euro sign and S with caron", u"\u20AC\u0160", "\x80\x8A"},
      // Characters the code page lacks: their low bytes would be a separator, a ':' or a '/'.
      Case{"no separator from a foreign letter", u"a\u015Cb", "a?b"},
      Case{"no colon from a foreign letter", u"\u013A", "?"},
      Case{"no slash from a foreign letter", u"\u012F", "?"},
      Case{"surrogate pair", u"x\U0001F600", "x?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toAnsi(c.text), c.ansi);
  }
}

}  // namespace
