// The steps in which an engineer types names in an editor and the editor asks the controller's
// symbol checker: a variable of the controller by its scoped name is accepted, a misspelt one
// refused with the message in words, and the controller's name followed by "." is completed
// with its members.
#include <string>
#include <vector>

#include "demo_host.h"
#include "demo_lists.h"
#include "demo_print.h"
#include "hostif/symbol_checker.h"
#include "platform/taskmem.h"

namespace demo {
namespace {

// The result code of a name that does not resolve (its low word names the message).
constexpr DWORD kNotFound = 0xBE04001F;
constexpr DWORD kCodeMask = 0xFFFF;
// Completion: the completing kind, every kind of symbol.
constexpr LONG kComplete = 0;
constexpr DWORD kAllSymbols = 0x0FFFFFFF;

// The host's out texts of one check, freed at scope exit.
struct CheckTexts {
  CheckTexts() = default;
  CheckTexts(const CheckTexts&) = delete;
  CheckTexts& operator=(const CheckTexts&) = delete;
  ~CheckTexts() {
    CoTaskMemFree(fullName);
    CoTaskMemFree(resolved);
  }
  LPSTR fullName = nullptr;
  LPSTR resolved = nullptr;
};

struct Elements {
  Elements() = default;
  Elements(const Elements&) = delete;
  Elements& operator=(const Elements&) = delete;
  ~Elements() {
    for (DWORD i = 0; array != nullptr && i < count; ++i) {
      CoTaskMemFree(array[i].name);
      CoTaskMemFree(array[i].text2);
      CoTaskMemFree(array[i].text3);
    }
    CoTaskMemFree(array);
  }
  DWORD count = 0;
  ESCompletionElement* array = nullptr;
};

}  // namespace

bool Host::checkNames(IMC_Ident* ident) {
  CComQIPtr<IMC_SymbolCheckerAccessor> accessor(ident);
  CComPtr<IMC_SymbolChecker> checker;
  DWORD ret = 0;
  HRESULT hr = accessor ? accessor->getMainSymbolChecker(&checker, &ret) : E_NOINTERFACE;
  if (!step(hr == S_OK && ret == 0 && checker, "get the controller's symbol checker", failure(hr, ret))) return false;
  const std::string name = nameOf(ident);
  const std::string good = std::string(kDeviceName) + "." + name + ".setpoint";
  BOOL own = FALSE;
  ESIdentResult result{};
  CheckTexts texts;
  hr = checker->checkIdentifierInScope(good.c_str(), "", FALSE, &own, &result, &texts.fullName, &texts.resolved, &ret);
  if (!step(hr == S_OK && ret == 0, "check the name " + good, ret == 0 && texts.fullName ? texts.fullName : failure(hr, ret)))
    return false;
  const std::string bad = std::string(kDeviceName) + "." + name + ".setpiont";
  CheckTexts badTexts;
  hr = checker->checkIdentifierInScope(bad.c_str(), "", FALSE, &own, &result, &badTexts.fullName, &badTexts.resolved,
                                       &ret);
  if (!step(hr == S_OK && ret == kNotFound, "refuse the misspelt name " + bad, hex(ret) + ": " + codeText(ret & kCodeMask)))
    return false;
  CComQIPtr<IMC_SymbolAutoComplete> completion(checker);
  Elements elements;
  const std::string fragment = name + ".";
  hr = completion ? completion->findSymbolsInContext("", fragment.c_str(), kComplete, kAllSymbols, &elements.count,
                                                     &elements.array, &ret)
                  : E_NOINTERFACE;
  std::vector<std::string> members;
  for (DWORD i = 0; elements.array != nullptr && i < elements.count; ++i) members.emplace_back(elements.array[i].name);
  if (!step(hr == S_OK && ret == 0 && !members.empty(), "complete " + fragment,
            ret == 0 ? std::to_string(members.size()) + " members" : failure(hr, ret)))
    return false;
  note(listed(members, 6));
  return true;
}

}  // namespace demo
