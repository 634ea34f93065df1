/*
 * Moves single values between the demo and a component's COM interfaces: configuration values by
 * dotted name, stored system variables, and the unit that belongs to each. Numbers travel in
 * VARIANTs: writeValue converts a double to the requested type before the write, and both readers
 * end in takeNumber, which converts back and clears. Units take two steps, from dimension to
 * current unit and from unit to its text, and symbolUnit puts the lookup of a variable's dimension
 * in front of them.
 */
#include "demo_values.h"

#include "demo_lists.h"
#include "demo_print.h"
#include "hostif/instance.h"
#include "hostif/symbol_access.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/taskmem.h"
#include "platform/variant.h"

namespace demo {
namespace {

// Writes and both readers pass this same flag, so a value read back is the one a write addressed.
constexpr DWORD kAccessOffline = 0x2;  // the engineering (offline) value
constexpr DWORD kDscUnit = 0x200;      // description mask: the unit

Written write(IMC_Config* config, const char* name, const VARIANT& value) {
  Written out;
  out.hr = config->setCfgActValByName(name, kAccessOffline, value, &out.ret);
  return out;
}

// A component without IMC_PhysDimUnits gives a null pointer here and counts as having no unit.
bool currentUnit(IMC_Ident* ident, LONG dimension, LONG& unit) {
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  DWORD ret = 0;
  return units && units->getCurrentUnit(dimension, &unit, &ret) == S_OK && ret == 0;
}

// The unit's name as the component gives it; empty when it gives none.
std::string unitName(IMC_Ident* ident, LONG unit) {
  CComPtr<IMC_PhysDimUnits> units = CComQIPtr<IMC_PhysDimUnits>(ident);
  DWORD count = 0;
  BSTR* texts = nullptr;
  DWORD ret = 0;
  if (!units || units->getUnitStrings(1, &unit, &count, &texts, &ret) != S_OK || ret != 0) return {};
  // The count is tested before texts[0] is touched, so an empty answer never dereferences the
  // array. The text is copied here, ahead of the frees below.
  std::string name = count == 1 && texts[0] != nullptr ? narrow(std::u16string(texts[0], SysStringLen(texts[0]))) : std::string();
  // Each BSTR is an allocation of its own, so the strings go first and then the array that holds
  // them.
  for (DWORD i = 0; i < count; ++i) SysFreeString(texts[i]);
  CoTaskMemFree(texts);
  return name;
}

// A value read as a number; the VARIANT is cleared either way.
bool takeNumber(bool read, VARIANT& v, double& value) {
  // Converting into a second VARIANT leaves v intact for its own VariantClear. A VT_R8 owns no
  // memory, so asDouble needs no clearing. On failure value keeps what the caller had in it.
  VARIANT asDouble;
  VariantInit(&asDouble);
  const bool ok = read && VariantChangeType(&asDouble, &v, 0, VT_R8) == S_OK;
  VariantClear(&v);
  if (ok) value = asDouble.dblVal;
  return ok;
}

}  // namespace

Written writeValue(IMC_Config* config, const char* name, double value, VARTYPE type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  // A value that cannot take the type never reaches the component: hr is E_INVALIDARG, so ok() is
  // false although ret is 0. With VT_R8, 65.5 goes through unchanged.
  if (VariantChangeType(&v, &v, 0, type) != S_OK) return Written{E_INVALIDARG, 0};
  return write(config, name, v);
}

bool readNumber(IMC_Config* config, const char* name, double& value) {
  VARIANT v;
  // Initialised before the call because takeNumber clears v even when the read failed.
  VariantInit(&v);
  DWORD ret = 0;
  const bool read = config->getCfgActValByName(name, kAccessOffline, &v, &ret) == S_OK && ret == 0;
  return takeNumber(read, v, value);
}

// Starts from the number as text and replaces it on a match: choice 3 gives "3" unless a VT_I4
// entry with value 3 has a name.
std::string choiceName(IMC_Config* config, const char* name, LONG choice) {
  DWORD count = 0, ret = 0;
  CfgEnumEntry* entries = nullptr;
  if (config->getCfgEnumEntryListByName(name, &count, &entries, &ret) != S_OK) return std::to_string(choice);
  std::string found = std::to_string(choice);
  // No early exit on a match, because each entry owns two strings and a VARIANT that must be
  // released; with duplicate values the last named entry wins.
  for (DWORD i = 0; i < count; ++i) {
    if (entries[i].value.vt == VT_I4 && entries[i].value.lVal == choice && entries[i].name != nullptr) found = entries[i].name;
    CoTaskMemFree(entries[i].name);
    CoTaskMemFree(entries[i].comment);
    VariantClear(&entries[i].value);
  }
  CoTaskMemFree(entries);
  return found;
}

// A unit without a name counts as failure, yet unit has already been written by then.
bool unitOfDimension(IMC_Ident* ident, LONG dimension, LONG& unit, std::string& name) {
  if (!currentUnit(ident, dimension, unit)) return false;
  name = unitName(ident, unit);
  return !name.empty();
}

bool temperatureUnit(IMC_Ident* ident, LONG& unit, std::string& name) {
  return unitOfDimension(ident, kTemperature, unit, name);
}

bool readStoredSymbol(IMC_Ident* ident, const char* name, double& value) {
  CComQIPtr<IMC_Symbol> symbol(ident);
  VARIANT v;
  VariantInit(&v);
  DWORD ret = 0;
  const bool read = symbol && symbol->getActValByName(name, kAccessOffline, &v, &ret) == S_OK && ret == 0;
  return takeNumber(read, v, value);
}

std::string symbolUnit(IMC_Ident* ident, const char* name) {
  CComQIPtr<IMC_Symbol> symbol(ident);
  DscList dsc;
  DWORD ret = 0;
  const bool described =
      symbol && symbol->getDscByName(kDscUnit, 1, &name, &dsc.count, &dsc.array, &ret) == S_OK && ret == 0;
  // Zero stands for no dimension, whether the call failed or the description lacks one. A
  // dimension of 91 passes the test below and returns its unit's name with a leading space, ready
  // to append to a number.
  const LONG dimension = described && dsc.count == 1 ? dsc[0].ids[0] : 0;
  LONG unit = 0;
  std::string unitText;
  return dimension > 0 && unitOfDimension(ident, dimension, unit, unitText) ? " " + unitText : std::string();
}

}  // namespace demo
