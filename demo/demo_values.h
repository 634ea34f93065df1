// Configuration values as a host reads and writes them: by dotted name, the engineering value.
#pragma once

#include <string>

#include "hostif/config.h"
#include "hostif/ident.h"

namespace demo {

// The controller's values the demonstration follows through the steps.
inline constexpr const char* kOperatingMode = "generalParameter.operatingMode";
inline constexpr const char* kSetpoint = "generalParameter.setpoint";

// The component's answer to one write.
struct Written {
  HRESULT hr = E_FAIL;
  DWORD ret = 0;
  bool ok() const { return hr == S_OK && ret == 0; }
};

// The value in the given type: the component takes a value only in its variable's own type.
Written writeValue(IMC_Config* config, const char* name, double value, VARTYPE type);

// Unit-table rows: the temperature dimension and its units.
inline constexpr LONG kTemperature = 91;
inline constexpr LONG kCelsius = 93;
inline constexpr LONG kFahrenheit = 94;

// false when the component answers no number.
bool readNumber(IMC_Config* config, const char* name, double& value);
// The name of an enumeration entry, or its number when the component lists no name for it.
std::string choiceName(IMC_Config* config, const char* name, LONG choice);

// The current unit of a dimension and its name; false when the component answers neither.
bool unitOfDimension(IMC_Ident* ident, LONG dimension, LONG& unit, std::string& name);
// The current temperature unit and its name; false when the component answers neither.
bool temperatureUnit(IMC_Ident* ident, LONG& unit, std::string& name);

// The controller's system variables by name, as the host reads them through IMC_Symbol.
// The stored (offline) value; false when the component answers no number.
bool readStoredSymbol(IMC_Ident* ident, const char* name, double& value);
// " <unit>" of the variable's dimension; empty when it has none.
std::string symbolUnit(IMC_Ident* ident, const char* name);

}  // namespace demo
