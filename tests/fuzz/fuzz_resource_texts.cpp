// Fuzz target of the component's loaders of texts from a type's resource library: the input is
// the library's resource file, loaded as a module in memory. For every id that starts a line
// (at most kMaxIds), a variable's and a data type's comment (CBoVarComment::getText), the unit
// text (BoUnitDimensions::loadUnitText) and the frame's resource text (loadResourceText) must
// each give the whole string the module holds up to its first zero, however long: each loader
// starts with a buffer smaller than the text may be and must load it again when it fills one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "bo/boframe/type_var_cont.h"
#include "bo/boframe/var_comments.h"
#include "bo/tobase/bo_unit_dimensions.h"
#include "fuzz_accept.h"
#include "platform/bstr.h"
#include "platform/module.h"
#include "platform/resource.h"

namespace {

// Far beyond any resource library of ours; keeps each run short.
constexpr std::size_t kMaxText = 8192;
constexpr std::size_t kMaxIds = 16;
constexpr UINT kMaxId = 0xFFFF;
constexpr DWORD kConfiguration = 1;
// The first unit buffer of a call, as getUnitStrings starts it: small, so long texts grow it.
constexpr int kFirstUnitBuffer = 8;

void check(bool ok) {
  if (!ok) std::abort();
}

// The ids written at the start of the lines (after blanks), as far as they are in range.
std::set<UINT> lineIds(std::string_view text) {
  std::set<UINT> ids;
  for (std::size_t pos = 0; pos <= text.size() && ids.size() < kMaxIds;) {
    std::size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    UINT id = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && id <= kMaxId) {
      id = id * 10 + static_cast<UINT>(text[i++] - '0');
      digits = true;
    }
    if (digits && id <= kMaxId) ids.insert(id);
    const auto end = text.find('\n', pos);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return ids;
}

// The string as the module holds it, up to its first zero (what a C string of it holds).
std::u16string wholeText(HMODULE module, UINT id) {
  const WCHAR* text = nullptr;
  const int length = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return {};
  const std::u16string full(text, static_cast<std::size_t>(length));
  return full.substr(0, full.find(u'\0'));
}

// The narrow string as one load into a buffer larger than any text gives it, up to its first zero.
std::string narrowText(HMODULE module, UINT id) {
  std::string buffer(kMaxText * 4, '\0');
  const int length = LoadStringA(module, id, buffer.data(), static_cast<int>(buffer.size()));
  check(length >= 0 && static_cast<std::size_t>(length) < buffer.size());
  buffer.resize(static_cast<std::size_t>(length));
  return buffer.substr(0, buffer.find('\0'));
}

// The comments of variable `adr` and of data type "T<adr>" name text `id`; both must read whole.
void checkComments(CBoVarComment& comments, LONG adr, UINT id, const std::string& expected) {
  comments.varTexts()[VarExtKey(adr, kAllConfigurations)] = static_cast<int>(id);
  const String typeName(("T" + std::to_string(adr)).c_str());
  comments.typeTexts()[TypeExtKey(typeName, kAllConfigurations)] = static_cast<int>(id);
  String byAddress;
  String byType;
  const bool found = comments.getText(adr, kConfiguration, byAddress);
  check(found || expected.empty());
  check(comments.getText(typeName, kConfiguration, byType) == found);
  if (!found) return;
  check(std::string(byAddress.chars()) == expected && std::string(byType.chars()) == expected);
}

void checkUnitText(HMODULE module, UINT id, int& bufferSize, const std::u16string& expected) {
  BSTR text = BoUnitDimensions::loadUnitText(module, static_cast<LONG>(id), bufferSize);
  const std::u16string read = text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
  SysFreeString(text);
  // A unit text keeps what stands behind a zero; up to it the text is the module's.
  check(read.substr(0, read.find(u'\0')) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxText) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  HMODULE module = PlatformLoadStringsFromText("fuzztexts.strings", text);
  check(module != nullptr);
  const std::set<UINT> ids = lineIds(text);
  CBoVarComment comments(module);
  int unitBuffer = kFirstUnitBuffer;
  bool any = false;
  LONG adr = 0;
  for (UINT id : ids) {
    const std::u16string whole = wholeText(module, id);
    const std::string narrow = narrowText(module, id);
    checkComments(comments, adr++, id, narrow);
    checkUnitText(module, id, unitBuffer, whole);
    check(std::string(loadResourceText(module, static_cast<LONG>(id)).chars()) == narrow);
    any = any || !whole.empty();
  }
  if (PlatformResourceProblems(module).empty() && any) fuzzAccepted();
  FreeLibrary(module);
  return 0;
}
