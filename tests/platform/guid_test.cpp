/*
 * Checks GUID text conversion, ordering and creation on one thread. One sample constant is the
 * expected value for the text tests, which format it, parse it back and then feed the parser
 * broken variants. The ordering and creation tests work on their own values, one comparing
 * hand-picked pairs and the other drawing a thousand new GUIDs into a set.
 */
#include <array>
#include <set>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/taskmem.h"

namespace {

constexpr GUID kSample = platform::makeGuid("549AEE00-F953-11D2-B193-00105A2DC995");

TEST(Guid, TextRoundTripIsBracedUpperCase) {
  OLECHAR text[39];
  // The count includes the zero: 36 digits and hyphens, two braces and the terminator make 39.
  ASSERT_EQ(StringFromGUID2(kSample, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{549AEE00-F953-11D2-B193-00105A2DC995}");
  GUID back{};
  ASSERT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, kSample);

  LPOLESTR task = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &task), S_OK);
  EXPECT_EQ(std::u16string(task), std::u16string(text));
  // StringFromCLSID allocates the text, and the caller has to release it with the task allocator.
  CoTaskMemFree(task);
}

TEST(Guid, TooSmallBufferWritesNothing) {
  // 38 units hold the characters but not the zero, so the call must fail whole, not truncate. The
  // x shows whether anything was written.
  OLECHAR text[38] = {u'x'};
  EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0);
  EXPECT_EQ(text[0], u'x');
}

TEST(Guid, MalformedTextIsRefused) {
  const std::array<const char16_t*, 6> bad = {
      u"549AEE00-F953-11D2-B193-00105A2DC995",     // no braces
      u"{549AEE00-F953-11D2-B193-00105A2DC99}",    // short
      u"{549AEE00-F953-11D2-B193-00105A2DC9955}",  // long
      u"{549AEE00+F953-11D2-B193-00105A2DC995}",   // separator
      u"{549AEE0G-F953-11D2-B193-00105A2DC995}",   // digit
      u"",
  };
  for (const char16_t* text : bad) {
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    // Starts from a non-null value, so that the reset to GUID_NULL on failure is visible.
    GUID g = kSample;
    EXPECT_EQ(CLSIDFromString(text, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(g, GUID_NULL);
    EXPECT_EQ(IIDFromString(text, &g), E_INVALIDARG);
  }
}

TEST(Guid, OrderComparesFieldsAsUnsignedThenBytes) {
  struct Case {
    const char* name;
    GUID lower;
    GUID higher;
  };
  // In each pair the lower value has larger digits after the deciding field, or a top bit that a
  // signed comparison would read as negative. 7FFFFFFF against 80000000 flips if Data1 is compared
  // as signed.
  const std::array<Case, 4> cases = {{
      {"Data1 unsigned", platform::makeGuid("7FFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
       platform::makeGuid("80000000-0000-0000-0000-000000000000")},
      {"Data2 before Data3", platform::makeGuid("00000000-0001-FFFF-0000-000000000000"),
       platform::makeGuid("00000000-0002-0000-0000-000000000000")},
      {"Data3 unsigned", platform::makeGuid("00000000-0000-7FFF-0000-000000000000"),
       platform::makeGuid("00000000-0000-8000-0000-000000000000")},
      {"Data4 first byte decides", platform::makeGuid("00000000-0000-0000-01FF-FFFFFFFFFFFF"),
       platform::makeGuid("00000000-0000-0000-0200-000000000000")},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.lower, c.higher);
    EXPECT_FALSE(c.higher < c.lower);
    EXPECT_FALSE(c.lower < c.lower);
  }
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
  std::unordered_set<GUID> seen;
  for (int i = 0; i < 1000; ++i) {
    GUID g{};
    ASSERT_EQ(CoCreateGuid(&g), S_OK);
    // The version is the top four bits of Data3, and the variant is the top two bits of Data4[0],
    // which therefore lies in 0x80 to 0xBF.
    EXPECT_EQ(g.Data3 >> 12, 4);
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
    EXPECT_TRUE(seen.insert(g).second);
  }
}

}  // namespace
