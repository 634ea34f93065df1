// The host's compiler object and compiler details: the library of built-in POEs with their
// parameters, and the language's taken names and literals.
#include "testhost/compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/taskmem.h"
#include "testhost/compiler_details.h"
#include "testhost/objects.h"

namespace {

using testhost::CHostCompiler;
using testhost::CHostCompilerDetails;

// Takes over the array: each name is copied before it is freed, then the array itself goes, so a
// caller must not use `names` again or pass it in twice.
std::vector<std::string> namesOf(DWORD count, ESPOEName* names) {
  std::vector<std::string> out;
  for (DWORD i = 0; i < count; ++i) {
    out.emplace_back(names[i].name);
    CoTaskMemFree(names[i].name);
  }
  CoTaskMemFree(names);
  return out;
}

TEST(TesthostCompiler, ListsBuiltInPOEsByKind) {
  CComPtr<CHostCompiler> compiler = testhost::make<CHostCompiler>();
  DWORD count = 0;
  // Starts at 7 so that the check for 0 proves the call wrote its result.
  DWORD ret = 7;
  ESPOEName* names = nullptr;
  // Kind -1 selects no single kind, so functions and function blocks come back in one list;
  // comparing vectors fixes their order too.
  ASSERT_EQ(compiler->getPOENames(-1, &count, &names, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(namesOf(count, names), (std::vector<std::string>{"ABS", "MAX", "SEL", "INT_TO_REAL", "TON", "CTU"}));
  ASSERT_EQ(compiler->getPOENames(kPOEKindFunctionBlock, &count, &names, &ret), S_OK);
  EXPECT_EQ(namesOf(count, names), (std::vector<std::string>{"TON", "CTU"}));
}

TEST(TesthostCompiler, ListsParametersOfAPOEAndRefusesUnknownOnes) {
  CComPtr<CHostCompiler> compiler = testhost::make<CHostCompiler>();
  DWORD count = 0;
  DWORD ret = 7;
  ESPOEParam* params = nullptr;
  // The lower-case "sel" finds the POE listed as "SEL", so the lookup ignores case.
  ASSERT_EQ(compiler->listPOEParams("sel", &count, &params, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // Asserted, since the lines below index up to params[2].
  ASSERT_EQ(count, 4u);
  EXPECT_STREQ(params[1].name, "G");
  EXPECT_STREQ(params[1].typeName, "BOOL");
  EXPECT_STREQ(params[2].typeName, "ANY");
  // Each entry owns two strings, which must be freed while the array holding their pointers still
  // exists.
  for (DWORD i = 0; i < count; ++i) {
    CoTaskMemFree(params[i].name);
    CoTaskMemFree(params[i].typeName);
  }
  CoTaskMemFree(params);
  // An unknown name is no failed call: the HRESULT stays S_OK and `ret` carries the refusal.
  // `params` still points at freed memory here, so the null check below shows that the call resets
  // it.
  ASSERT_EQ(compiler->listPOEParams("nosuch", &count, &params, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kUnknownPOEName);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(params, nullptr);
  // The log keeps the spelling the caller passed, and refused requests are logged as well.
  EXPECT_EQ(compiler->calls(), (std::vector<std::string>{"listPOEParams sel", "listPOEParams nosuch"}));
}

TEST(TesthostCompilerDetails, TakenNamesKindsAndLiterals) {
  CComPtr<CHostCompilerDetails> details = testhost::make<CHostCompilerDetails>();
  details->addName("TON", kLangKindFunctionBlock);
  details->refuseLiteral("1e999");
  DWORD kind = 7;
  DWORD status = 7;
  // "ton" collides with the added "TON", and the answer carries the kind given to addName.
  ASSERT_EQ(details->checkLangNameProps("ST", "ton", &kind, &status), S_OK);
  EXPECT_EQ(status, kLangNameTaken);
  EXPECT_EQ(kind, kLangKindFunctionBlock);
  ASSERT_EQ(details->checkLangNameProps("ST", "motor", &kind, &status), S_OK);
  EXPECT_EQ(status, kLangNameFree);
  ASSERT_EQ(details->isLangValidConstValue("ST", "1e999", &status), S_OK);
  EXPECT_NE(status, 0u);
  ASSERT_EQ(details->isLangValidConstValue("ST", "12", &status), S_OK);
  EXPECT_EQ(status, 0u);
  // The forced failure replaces the HRESULT itself, for a name that was answered normally above.
  details->failWith(E_UNEXPECTED);
  EXPECT_EQ(details->checkLangNameProps("ST", "ton", &kind, &status), E_UNEXPECTED);
}

}  // namespace
