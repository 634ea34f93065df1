// The checker's auto-completion, called as a program editor calls it through
// IMC_SymbolAutoComplete::findSymbolsInContext while a user types: the situations read from the
// fragment's end, the direct addresses, the compiler's built-in functions, and the element array
// handed to the host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/taskmem.h"
#include "platform/taskmem_faults.h"
#include "sc/sc_codes.h"
#include "sc/sc_identifier_check.h"
#include "sc_fixture.h"
#include "testhost/compiler.h"

namespace {

constexpr DWORD kComplBuiltinFilter = 0x400;

class CompletionTest : public sctest::CheckerFixture {
 protected:
  void SetUp() override {
    CheckerFixture::SetUp();
    compiler = testhost::make<testhost::CHostCompiler>();
    project->setTool(TTID_MC_CompilerComObject, compiler->GetUnknown());
    makeChecker();
    completion = checker;
    ASSERT_NE(completion, nullptr);
  }
  void TearDown() override {
    completion.Release();
    CheckerFixture::TearDown();
  }

  struct Answer {
    HRESULT hr = S_OK;
    DWORD ret = 0;
    DWORD count = 0;
    bool array = false;
    std::vector<std::string> names;
    std::vector<DWORD> classes;
    std::vector<DWORD> typeCodes;
  };
  // A call whose count and array start as a caller's stale values.
  Answer complete(const char* fragment, LONG kind = 0, DWORD filter = 0, const char* scope = "") {
    Answer answer;
    answer.count = 77;
    ESCompletionElement stale{};
    ESCompletionElement* elements = &stale;
    answer.hr = completion->findSymbolsInContext(scope, fragment, kind, filter, &answer.count, &elements, &answer.ret);
    answer.array = elements != nullptr;
    if (elements == &stale) return answer;
    for (DWORD i = 0; elements != nullptr && i < answer.count; ++i) {
      answer.names.emplace_back(elements[i].name != nullptr ? elements[i].name : "");
      answer.classes.push_back(elements[i].descClass);
      answer.typeCodes.push_back(elements[i].typeCode);
      CoTaskMemFree(elements[i].name);
      CoTaskMemFree(elements[i].text2);
      CoTaskMemFree(elements[i].text3);
    }
    CoTaskMemFree(elements);
    return answer;
  }

  CComPtr<testhost::CHostCompiler> compiler;
  CComQIPtr<IMC_SymbolAutoComplete> completion;
};

// Fragments after which nothing can follow answer with no elements, and never hand back what the
// caller passed in.
TEST_F(CompletionTest, FragmentsWithNothingToComplete) {
  struct Case {
    const char* fragment;
    LONG kind;
    DWORD ret;
  };
  const Case cases[] = {
      {"samples[1]", 0, 0},   {"f()", 0, 0},         {"a[b[1]]", 0, 0},        {"x .y[ 2 ] ", 0, 0},
      {"samples[1", 0, kScRetBrackets},  {"f(", 0, kScRetBrackets}, {"f(]", 0, kScRetBrackets},
      {"#", 0, 0},            {"int#", 0, 0},         {"LReal#", 0, 0},         {"time#", 0, 0},
      {"x", 1, 0},            {"x", 2, 0},            {"x", 6, 0},              {"x", 7, kScRetInternal},
      {"x", -1, kScRetInternal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fragment) + " kind " + std::to_string(c.kind));
    const Answer answer = complete(c.fragment, c.kind);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.ret, c.ret);
    EXPECT_EQ(answer.count, 0u);
    EXPECT_FALSE(answer.array);
  }
}

// A typed-value prefix offers the one value its type has: the null value of objects, alarm and
// task ids, the unit's "line".
TEST_F(CompletionTest, TypedValuePrefixesOfferTheirOneValue) {
  struct Case {
    const char* fragment;
    const char* name;
  };
  const Case cases[] = {
      {"TO#", "nil"}, {"to#", "nil"}, {"StructAlarmId#", "nil"}, {"STRUCTTASKID#", "nil"}, {" unit #", "line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    const Answer answer = complete(c.fragment);
    EXPECT_EQ(answer.ret, 0u);
    ASSERT_EQ(answer.names, std::vector<std::string>{c.name});
    EXPECT_EQ(answer.classes[0], 8u);
    EXPECT_EQ(answer.typeCodes[0], 30u);
  }
}

TEST_F(CompletionTest, DirectAddressesAreTheirOwnCandidate) {
  struct Case {
    const char* fragment;
    const char* name;
    DWORD ret;
  };
  const Case cases[] = {
      {"%ix1.0", "%IX1.0", 0}, {"%qw5", "%QW5", 0}, {"%IB", "%IB", 0}, {"%i", "%I", 0}, {"%q d 12", "%QD12", 0},
      {"%abc", "", kScRetSyntax}, {"%m10", "", kScRetSyntax}, {"%", "", kScRetSyntax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    const Answer answer = complete(c.fragment);
    EXPECT_EQ(answer.ret, c.ret);
    if (c.ret != 0) {
      EXPECT_EQ(answer.count, 0u);
      continue;
    }
    ASSERT_EQ(answer.names, std::vector<std::string>{c.name});
    EXPECT_EQ(answer.classes[0], 8u);
    EXPECT_EQ(answer.typeCodes[0], 30u);
  }
}

// The compiler's built-in functions (never its function blocks) join the candidates when the
// filter asks for them; a fragment that names one exactly offers it alone.
TEST_F(CompletionTest, BuiltInFunctionsByFragment) {
  struct Case {
    const char* fragment;
    DWORD filter;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"", kComplBuiltinFilter, {"ABS", "MAX", "SEL", "INT_TO_REAL"}},
      {"a", 0x800, {"ABS"}},
      {"Abs", kComplBuiltinFilter, {"ABS"}},
      {"int_", kComplBuiltinFilter, {"INT_TO_REAL"}},
      {"t", kComplBuiltinFilter, {}},  // TON is a function block
      {"a", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    const Answer answer = complete(c.fragment, 0, c.filter);
    EXPECT_EQ(answer.hr, S_OK);
    EXPECT_EQ(answer.names, c.names);
    for (DWORD descClass : answer.classes) EXPECT_EQ(descClass, 8u);
  }
}

TEST_F(CompletionTest, ScopeMustBeAPoe) {
  const Answer answer = complete("x", 0, 0, "nosuchpoe");
  EXPECT_EQ(answer.ret, kScRetScope);
  EXPECT_EQ(answer.count, 0u);
  EXPECT_FALSE(answer.array);
}

// An index expression is completed as if it were 0.
TEST(CompletionSubscriptTest, IndexExpressionsBecomeZero) {
  const std::pair<const char*, const char*> cases[] = {
      {"a[i+1].b", "a[0].b"}, {"a[].b", "a[0].b"}, {"a[b[2]].c[3,4]", "a[0].c[0]"}, {"a.b", "a.b"}, {"", ""},
  };
  for (const auto& [name, normal] : cases) EXPECT_STREQ(normaliseSubscripts(String(name)).chars(), normal) << name;
}

// The element array: one element per description; an element whose text cannot be allocated
// keeps the texts it got and nothing after them, the others are filled, and the answer is
// E_OUTOFMEMORY.
TEST(CompletionElementTest, PartialOutOfMemoryFillsTheOtherElements) {
  std::vector<CSySymbolDescr> descriptions(3);
  for (int i = 0; i < 3; ++i) {
    descriptions[i].m_name = String(("name" + std::to_string(i)).c_str());
    descriptions[i].m_typeName = String("INT");
    descriptions[i].m_dscClass = 1;
    descriptions[i].m_typeCode = 7;
    descriptions[i].m_attributes = 0x20;
  }
  DWORD count = 9;
  ESCompletionElement* elements = nullptr;
  // The array, three texts of the first element, the name of the second, then a failure.
  PlatformTaskMemFailAfter(5);
  EXPECT_EQ(CSymbolChecker::descriptionsToElements(descriptions, &count, &elements), E_OUTOFMEMORY);
  PlatformTaskMemFailAfter(-1);
  ASSERT_EQ(count, 3u);
  ASSERT_NE(elements, nullptr);
  EXPECT_STREQ(elements[0].name, "name0");
  EXPECT_EQ(elements[0].typeCode, 7u);
  EXPECT_STREQ(elements[1].name, "name1");
  EXPECT_EQ(elements[1].text2, nullptr);
  EXPECT_EQ(elements[1].text3, nullptr);
  EXPECT_EQ(elements[1].descClass, 0u);
  EXPECT_EQ(elements[1].word, 0u);
  EXPECT_STREQ(elements[2].name, "name2");
  EXPECT_STREQ(elements[2].text2, "INT");
  EXPECT_EQ(elements[2].descClass, 1u);
  EXPECT_EQ(elements[2].word, 0x20u);
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(elements[i].name);
    CoTaskMemFree(elements[i].text2);
    CoTaskMemFree(elements[i].text3);
  }
  CoTaskMemFree(elements);

  PlatformTaskMemFailAfter(0);
  EXPECT_EQ(CSymbolChecker::descriptionsToElements(descriptions, &count, &elements), E_OUTOFMEMORY);
  PlatformTaskMemFailAfter(-1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(elements, nullptr);
}

}  // namespace
