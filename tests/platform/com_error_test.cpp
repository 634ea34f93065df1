/*
 * Checks how _com_error turns an HRESULT into message text and a dispatch code, and how
 * _com_issue_error throws it. The text is made on the first request and kept in the object, so
 * pointers as well as contents are compared. Copies keep a text of their own.
 */
#include "platform/com_error.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ComError, ErrorMessageTexts) {
  struct Case {
    const char* name;
    HRESULT hr;
    const char* text;
  };
  // The dispatch number is the distance from 0x80040200: 0x80040205 gives 5, and 0x8004FFFF gives
  // 0xFFFF - 0x200 = 65023.
  const std::array<Case, 8> cases{{
      {"system text without line break", E_FAIL, "Unspecified error"},
      {"win32 code in HRESULT form", E_ACCESSDENIED, "Access is denied."},
      {"system text wins in the dispatch range", SELFREG_E_CLASS, "The class could not be registered."},
      {"dispatch error", static_cast<HRESULT>(0x80040205u), "IDispatch error #5"},
      {"last dispatch error", static_cast<HRESULT>(0x8004FFFFu), "IDispatch error #65023"},
      {"first of the range has code 0", static_cast<HRESULT>(0x80040200u), "Unknown error 0x80040200"},
      {"unknown code", static_cast<HRESULT>(0xBE130016u), "Unknown error 0xBE130016"},
      {"small unknown code", 0x00000007, "Unknown error 0x7"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const _com_error e(c.hr);
    EXPECT_STREQ(e.ErrorMessage(), c.text);
    EXPECT_EQ(e.ErrorMessage(), e.ErrorMessage()) << "made once, then cached";
  }
}

TEST(ComError, WCodeMapping) {
  EXPECT_EQ(_com_error(static_cast<HRESULT>(0x80040205u)).WCode(), 5);
  EXPECT_EQ(_com_error(E_FAIL).WCode(), 0);
  EXPECT_EQ(_com_error::WCodeToHRESULT(5), static_cast<HRESULT>(0x80040205u));
  // Adding 0xFFFF to 0x80040200 would leave the range, so the result is held at its last code.
  EXPECT_EQ(_com_error::WCodeToHRESULT(0xFFFF), static_cast<HRESULT>(0x8004FFFFu));
}

TEST(ComError, IssueErrorThrowsTheCode) {
  try {
    _com_issue_error(E_NOINTERFACE);
    FAIL() << "no exception";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), E_NOINTERFACE);
    EXPECT_STREQ(e.ErrorMessage(), "No such interface supported");
    // A copy has its own text: it stays valid after the original is gone.
    const char* copyText = nullptr;
    std::string kept;
    {
      const _com_error copy(e);
      copyText = copy.ErrorMessage();
      EXPECT_NE(copyText, e.ErrorMessage());
      // Saved as a string because copyText points into copy, which ends with this block.
      kept = copyText;
    }
    EXPECT_EQ(kept, e.ErrorMessage());
    _com_error assigned(E_FAIL);
    EXPECT_STREQ(assigned.ErrorMessage(), "Unspecified error");
    assigned = e;
    EXPECT_STREQ(assigned.ErrorMessage(), "No such interface supported");
  }
}

}  // namespace
