#include "co/com/co_smartptr.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/guid.h"
#include "platform/hresult.h"

namespace {

char* taskString(const char* text) {
  char* p = nullptr;
  comStrCpy(&p, text, 0);
  return p;
}

// A host call that hands out `count` task-memory strings (or a null array).
HRESULT hostNames(DWORD* pCount, char*** pppNames, DWORD count, bool nullArray) {
  *pCount = count;
  if (nullArray) {
    *pppNames = nullptr;
    return S_OK;
  }
  auto** names = static_cast<char**>(CoTaskMemAlloc(sizeof(char*) * count));
  for (DWORD i = 0; i < count; ++i) names[i] = taskString(("name" + std::to_string(i)).c_str());
  *pppNames = names;
  return S_OK;
}

// Leaks and double frees are what these tests are about: ASan reports both.
TEST(SmartPtrTest, OutParameterTwiceFreesTheFirstBlockAndTheOwnerFreesTheLast) {
  CSmartCoTaskMemFree<char> text;
  EXPECT_EQ(text.get(), nullptr);
  comStrCpy(&text, "first", 0);
  char** slot = &text;  // frees "first"
  EXPECT_EQ(*slot, nullptr);
  comStrCpy(slot, "second", 0);
  EXPECT_STREQ(text.get(), "second");
}

TEST(SmartPtrTest, FreeEmptiesTheOwnerForRefilling) {
  CSmartCoTaskMemFree<GUID> guids;
  *&guids = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
  guids.free();
  EXPECT_EQ(guids.get(), nullptr);
  guids.free();  // nothing owned: nothing freed
  *&guids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  EXPECT_NE(guids.get(), nullptr);
}

TEST(SmartPtrTest, ArrayOwnerUsesArrayDeleteAndNothingPerElement) {
  static const char* const kTexts[] = {"a", "b"};
  CSmartArrayPtr<const char*> array(new const char*[2]{kTexts[0], kTexts[1]});
  EXPECT_STREQ(array.get()[1], "b");  // the texts themselves are not the owner's
}

TEST(SmartPtrTest, StringArrayOwnerFreesEachStringAndTheArray) {
  CSmartCoTaskMemStrArray names;
  ASSERT_EQ(hostNames(names.changeSize(), names.changePtr(), 3, false), S_OK);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_STREQ(names[2], "name2");
  // Filling again frees the three strings of the first call first.
  ASSERT_EQ(hostNames(names.changeSize(), names.changePtr(), 1, false), S_OK);
  EXPECT_EQ(names.size(), 1u);
  EXPECT_STREQ(names[0], "name0");
}

TEST(SmartPtrTest, StringArrayOwnerWithNullArrayFreesNothingWhateverTheSize) {
  CSmartCoTaskMemStrArray names;
  ASSERT_EQ(hostNames(names.changeSize(), names.changePtr(), 5, true), S_OK);
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(names.get(), nullptr);
}

// A null array with a count, and a null slot among the strings, are freed without a fault:
// the child process ends normally (a bad free aborts it under the sanitizers).
TEST(SmartPtrTest, FreeCoTaskMemStringsToleratesNull) {
  EXPECT_EXIT(
      {
        freeCoTaskMemStrings(nullptr, 4);
        auto** names = static_cast<char**>(CoTaskMemAlloc(2 * sizeof(char*)));
        names[0] = taskString("x");
        names[1] = nullptr;
        freeCoTaskMemStrings(names, 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SmartPtrTest, ComStrCpyCases) {
  struct Case {
    const char* name;
    const char* src;
    DWORD length;
    std::string expected;  // the whole buffer, terminating zero included
  };
  const std::array<Case, 5> cases{{
      {"whole text", "abc", 0, std::string("abc\0", 4)},
      {"cut", "abc", 2, std::string("ab\0", 3)},
      {"padded", "abc", 5, std::string("abc\0\0\0", 6)},
      {"empty source", "", 0, std::string("\0", 1)},
      {"embedded stop", "ab", 3, std::string("ab\0\0", 4)},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CSmartCoTaskMemFree<char> out;
    char* result = comStrCpy(&out, c.src, c.length);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, out.get());
    EXPECT_EQ(std::string(result, c.expected.size()), c.expected);
  }
}

TEST(SmartPtrTest, ComStrCpyWithoutSourceReservesAndTerminates) {
  CSmartCoTaskMemFree<char> out;
  char* result = comStrCpy(&out, nullptr, 3);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result[3], '\0');
  CSmartCoTaskMemFree<char> none;
  EXPECT_EQ(comStrCpy(&none, nullptr, 0)[0], '\0');
}

TEST(SmartPtrTest, ComStrCpyOfStrings) {
  CSmartCoTaskMemFree<char> fromNull;
  ASSERT_NE(comStrCpy(&fromNull, static_cast<const String*>(nullptr)), nullptr);
  EXPECT_STREQ(fromNull.get(), "");
  const String text("temperature");
  CSmartCoTaskMemFree<char> copy;
  ASSERT_NE(comStrCpy(&copy, &text), nullptr);
  EXPECT_STREQ(copy.get(), "temperature");
}

}  // namespace
