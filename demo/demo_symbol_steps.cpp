// The steps in which the host browses the controller's symbols: its global variables, the
// members of a structure, a description with type, unit and limits, and a variable read and
// written by name on the stored (offline) values.
#include <string>
#include <vector>

#include "demo_config_tree.h"
#include "demo_host.h"
#include "demo_lists.h"
#include "demo_print.h"
#include "demo_values.h"
#include "hostif/symbol_access.h"
#include "platform/safearray.h"

namespace demo {
namespace {

// Every bit set, so neither the global listing nor the member listing filters out a kind of
// symbol.
constexpr DWORD kAllSymbols = 0xFFFFFFFF;
// Passed on each read and write by name here, so a value written is read back from the same stored
// set.
constexpr DWORD kStoredValue = 0x2;  // value option: the offline value
// Description mask: name, type, comment, class, type code, attributes, standard value, limits.
constexpr DWORD kDscLimits = 0x1FF;
// The controller's setpoint among its system variables, and the value the host writes.
constexpr const char* kSymbolToShow = "setpoint";
// Must lie within the setpoint's limits, since the write has to succeed. refuseOutOfLimits later
// expects this value to be still stored.
constexpr double kWrittenSetpoint = 120.0;
// Above the setpoint's upper limit (752 °F).
constexpr double kAboveLimit = 800.0;

// The listed name may carry the object's type in front: "<type>.setpoint".
bool namesSymbol(const std::string& listed, const std::string& name) {
  // The size test comes first so the unsigned subtraction cannot wrap. For "T.setpoint" (10
  // characters) and "setpoint" (8), index 1 must be the dot and the tail from index 2 must match;
  // "mysetpoint" fails because a letter stands before the tail.
  return listed == name || (listed.size() > name.size() && listed[listed.size() - name.size() - 1] == '.' &&
                            listed.compare(listed.size() - name.size(), name.size(), name) == 0);
}

// The name without the object's type in front, as the host looks a symbol up.
std::string shortName(const std::string& listed) { return listed.substr(listed.rfind('.') + 1); }

// Any value that converts to a double is printed through number(), so values of different numeric
// types compare equal as text. One that does not convert shows as "?". The converted copy is a
// plain VT_R8 and owns nothing to clear.
std::string text(const VARIANT& value) {
  VARIANT asDouble;
  VariantInit(&asDouble);
  if (VariantChangeType(&asDouble, &value, 0, VT_R8) != S_OK) return "?";
  return number(asDouble.dblVal);
}

}  // namespace

// Handles come first, then their descriptions, then the members of the first composed symbol. A
// failed step ends the browse with false.
bool Host::browseSymbols(IMC_Ident* ident) {
  CComQIPtr<IMC_Symbol> symbol(ident);
  if (!symbol) return step(false, "browse the controller's symbols", "no IMC_Symbol");
  // The holder exists before the call that fills it, so handles and array are freed on every
  // return path.
  HandleList globals;
  DWORD ret = 0;
  HRESULT hr = symbol->getGlobalSymbHdl(kAllSymbols, &globals.count, &globals.array, &ret);
  if (!step(hr == S_OK && ret == 0 && globals.count > 0, "list the controller's global symbols",
            hr == S_OK && ret == 0 ? std::to_string(globals.count) + " handles" : answer(hr, ret)))
    return false;
  DscList dscs;
  hr = symbol->getDscByHdl(kDscLimits, globals.count, globals.array, &dscs.count, &dscs.array, &ret);
  if (!step(hr == S_OK && ret == 0 && dscs.count == globals.count, "describe them", failure(hr, ret))) return false;
  std::vector<std::string> names;
  std::string structure;  // the first structure or array, shown with its members
  for (DWORD i = 0; i < dscs.count; ++i) {
    const ESSymDsc& d = dscs.array[i];
    names.push_back(std::string(d.name) + " : " + d.typeName);
    // An array is recognised by the bracket in its type name, as in "ARRAY[0..3] OF REAL",
    // whatever its descriptor class.
    const bool composed = d.dscClass == kStructureClass || std::string(d.typeName).find('[') != std::string::npos;
    // Only the first composed symbol is kept, without its type prefix, because showMembers looks
    // it up by name. A name without a dot stays whole.
    if (structure.empty() && composed) structure = shortName(d.name);
  }
  note(listed(names, 6));
  for (DWORD i = 0; i < dscs.count; ++i) {
    const ESSymDsc& d = dscs.array[i];
    if (!namesSymbol(d.name, kSymbolToShow)) continue;
    note(std::string(d.name) + ": " + d.typeName + symbolUnit(ident, kSymbolToShow) + ", limits " + text(d.value2) + " to " +
         text(d.value3) + ", standard value " + text(d.value1));
  }
  // With no structure or array among the globals there is nothing more to show, and the browse
  // still succeeds.
  return structure.empty() || showMembers(symbol, structure.c_str());
}

bool Host::showMembers(IMC_Symbol* symbol, const char* structure) {
  DWORD ret = 0;
  LONG lower = 0, upper = 0;
  // The bounds query doubles as the test for an array. Its failure is the normal answer for a
  // structure, so it is not reported as a step and the member listing follows.
  HRESULT hr = symbol->getArrayBoundsByName(structure, &lower, &upper, &ret);
  if (hr == S_OK && ret == 0) return showElements(symbol, structure, lower, upper);
  HandleList members;
  hr = symbol->getSubSymbHdlByName(structure, kAllSymbols, &members.count, &members.array, &ret);
  if (!step(hr == S_OK && ret == 0 && members.count > 0, std::string("list the members of ") + structure,
            hr == S_OK && ret == 0 ? std::to_string(members.count) + " handles" : answer(hr, ret)))
    return false;
  DscList dscs;
  hr = symbol->getDscByHdl(kDscLimits, members.count, members.array, &dscs.count, &dscs.array, &ret);
  if (!step(hr == S_OK && ret == 0, "describe them", failure(hr, ret))) return false;
  std::vector<std::string> names;
  for (DWORD i = 0; i < dscs.count; ++i) names.push_back(std::string(dscs[i].name) + " : " + dscs[i].typeName);
  note(listed(names, 6));
  return true;
}

// Both bounds are inclusive: 0 to 3 reads four elements, "[0]" to "[3]", in a single call.
bool Host::showElements(IMC_Symbol* symbol, const char* array, LONG lower, LONG upper) {
  if (!step(upper >= lower, std::string("ask for the bounds of ") + array,
            std::to_string(lower) + " to " + std::to_string(upper)))
    return false;
  std::vector<std::string> names;
  for (LONG i = lower; i <= upper; ++i) names.push_back(std::string(array) + "[" + std::to_string(i) + "]");
  // These pointers refer into the strings of names, so they are collected only once that vector is
  // complete; growing it afterwards could leave them dangling.
  std::vector<const char*> texts;
  for (const std::string& name : names) texts.push_back(name.c_str());
  VARIANT values;
  VariantInit(&values);
  DWORD ret = 0;
  const HRESULT hr =
      symbol->getActValByNameList(static_cast<DWORD>(texts.size()), texts.data(), kStoredValue, &values, &ret);
  // The array flag is checked before parray is touched, since another variant type would hold
  // something else there.
  const bool read = hr == S_OK && ret == 0 && (values.vt & VT_ARRAY) != 0;
  std::vector<std::string> shown;
  // The index counts from 0 in both the returned array and names, while the printed name carries
  // the controller's own index: with lower bound 1, i = 0 shows "[1]".
  for (LONG i = 0; read && i < static_cast<LONG>(names.size()); ++i) {
    VARIANT element;
    VariantInit(&element);
    if (SafeArrayGetElement(values.parray, &i, &element) == S_OK) shown.push_back(names[i] + " = " + text(element));
    VariantClear(&element);
  }
  // Cleared before the step is judged, so the failure path releases it too; shown already holds
  // its own text.
  VariantClear(&values);
  if (!step(read, "read its elements by name", failure(hr, ret))) return false;
  note(listed(shown, 8));
  return true;
}

bool Host::readAndWriteSymbol(IMC_Ident* ident) {
  CComQIPtr<IMC_Symbol> symbol(ident);
  if (!symbol) return step(false, "read a variable by name", "no IMC_Symbol");
  VARIANT value;
  VariantInit(&value);
  DWORD ret = 0;
  HRESULT hr = symbol->getActValByName(kSymbolToShow, kStoredValue, &value, &ret);
  const bool read = hr == S_OK && ret == 0;
  const std::string unit = symbolUnit(ident, kSymbolToShow);
  if (!step(read, std::string("read ") + kSymbolToShow + " by name", read ? text(value) + unit : answer(hr, ret)))
    return false;
  // Releases whatever the read returned before the same variant is refilled by hand as a double.
  VariantClear(&value);
  value.vt = VT_R8;
  value.dblVal = kWrittenSetpoint;
  hr = symbol->setActValByName(kSymbolToShow, kStoredValue, value, &ret);
  if (!step(hr == S_OK && ret == 0, std::string("write ") + kSymbolToShow + " = " + number(kWrittenSetpoint) + unit,
            failure(hr, ret)))
    return false;
  VARIANT back;
  VariantInit(&back);
  hr = symbol->getActValByName(kSymbolToShow, kStoredValue, &back, &ret);
  // Compared as printed text, "120" against "120", so the numeric type the component returns does
  // not matter.
  const bool same = hr == S_OK && ret == 0 && text(back) == number(kWrittenSetpoint);
  const std::string detail = hr == S_OK && ret == 0 ? text(back) + unit : answer(hr, ret);
  VariantClear(&back);
  // The refusal check runs only after a good read-back, because it relies on the written value
  // being the stored one.
  return step(same, "read it back", detail) && refuseOutOfLimits(symbol, unit);
}

// A value above the variable's upper limit is refused and the stored value stays.
bool Host::refuseOutOfLimits(IMC_Symbol* symbol, const std::string& unit) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = kAboveLimit;
  DWORD ret = 0;
  HRESULT hr = symbol->setActValByName(kSymbolToShow, kStoredValue, value, &ret);
  // A refusal is a call that went through and returned a nonzero result code. A failed HRESULT
  // does not count and fails the step.
  const bool refused = hr == S_OK && ret != 0;
  if (!step(refused, std::string("write ") + kSymbolToShow + " = " + number(kAboveLimit) + unit + ", above its limit",
            refused ? "refused: " + inWords(ret) : answer(hr, ret)))
    return false;
  VARIANT back;
  VariantInit(&back);
  hr = symbol->getActValByName(kSymbolToShow, kStoredValue, &back, &ret);
  // The expected value is the one readAndWriteSymbol wrote just before, which shows that the
  // refused write changed nothing.
  const bool kept = hr == S_OK && ret == 0 && text(back) == number(kWrittenSetpoint);
  const std::string detail = hr == S_OK && ret == 0 ? text(back) + unit : answer(hr, ret);
  VariantClear(&back);
  return step(kept, "the stored value stays", detail);
}

}  // namespace demo
