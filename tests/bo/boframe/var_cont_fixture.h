// A type and an instance variable container over real tables: temperature (dimension row 91,
// units K 92, degC 93, degF 94) with degC as default unit, a few system variables and one
// dynamic array of five DINT elements sized by a DINT variable.
#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/inst_var_cont.h"
#include "bo/boframe/type_var_cont.h"
#include "bo/boframe/var_comments.h"
#include "bo/unitdim/unit_table.h"

namespace var_cont_test {

inline constexpr LONG kTemperature = 91;
inline constexpr LONG kKelvin = 92;
inline constexpr LONG kCelsius = 93;
inline constexpr LONG kFahrenheit = 94;

inline constexpr LONG kTempVar = 0x10;    // LREAL degC, configurations 1 and 2, writable
inline constexpr LONG kCountVar = 0x20;   // UINT degC, every configuration, not writable
inline constexpr LONG kFixedVar = 0x30;   // DINT kept in degF
inline constexpr LONG kSizeVar = 0x40;    // DINT size of the array, writable
inline constexpr LONG kArray = 0x100;     // elements 0x101..0x105, writable

class TypeCont : public CBOTypeVarCont {
 public:
  TypeCont() : CBOFrameTypeVarCont(m_constHolder), CBOTypeVarCont(m_constHolder, m_module, m_comment) {
    m_constHolder = std::make_unique<CBOFrameConstValTable>();
  }
  void getTypeName(String& name) const override { name = "T"; }
  void setResourceModule(HINSTANCE module) { m_module = module; }

  StConstEntryID constant(LONG code, double value) { return m_constHolder->appendConstantVal(code, value); }
  bool addValue(LONG adr, DWORD cfg, LONG code, double min, double def, double max, LONG unit, LONG fix) {
    auto record = std::make_unique<VarTypeValue>();
    record->Min = constant(code, min);
    record->Act = constant(code, def);
    record->Max = constant(code, max);
    record->Unit = unit;
    record->Fix = fix;
    return addTypeValue(VarExtKey(adr, cfg), std::move(record));
  }

  // The standard type of these tests.
  void fill() {
    setUnitSize(kUnitTableSize);
    addDefaultUnit(kTemperature, kCelsius);
    for (LONG unit : {kKelvin, kCelsius, kFahrenheit}) addPossibleUnit(kTemperature, unit);
    addResolveEntry(1, kTemperature);
    addResolveEntry(2, kFahrenheit);
    addValue(kTempVar, 0x3, ST_LREAL, -273.15, 100.0, 1000.0, kTemperature, -1);
    addValue(kCountVar, kAllConfigurations, ST_UINT, 0, 50, 65535, kTemperature, -1);
    addValue(kFixedVar, kAllConfigurations, ST_DINT, -100, 7, 100, kTemperature, kFahrenheit);
    addValue(kSizeVar, kAllConfigurations, ST_DINT, 1, 5, 5, 0, -1);
    for (LONG k = 1; k <= 5; ++k) addValue(kArray + k, kAllConfigurations, ST_DINT, -10, k, 10, 0, -1);
    addDynArray(VarExtKey(kSizeVar, kAllConfigurations), {kArray});
  }

 private:
  std::unique_ptr<CBOFrameConstValTable> m_constHolder;
  HINSTANCE m_module = nullptr;
  std::unique_ptr<CBoVarComment> m_comment;
};

class InstCont : public CBOInstVarCont {
 public:
  InstCont(TypeCont& type, CBOFrameConstValTable* values, CBOFrameConstValTable* cfgValues)
      : CBOFrameInstVarCont(&type),
        CBOInstVarCont(&type, &type.typeValues(), &type.dynArrayTable(), values, cfgValues) {}

  void onConfigurationChanged(ULONG, ULONG) override {}
  void getObjName(String& name) const override { name = "I"; }
  using CBOInstVarCont::values;

  std::vector<std::pair<LONG, LONG>> resized;
  std::vector<LONG> dynChanges;

 protected:
  bool getOnlineRef(LONG adr, LONG& reference) override {
    reference = adr == kCountVar ? kNoOnlineRef : adr;
    return true;
  }
  bool getArrayShape(LONG array, LONG& nodes, LONG& lower, LONG& upper) override {
    if (array != kArray) return false;
    nodes = 6;
    lower = 1;
    upper = 5;
    return true;
  }
  bool modifyArraySize(LONG array, LONG size) override {
    resized.emplace_back(array, size);
    return true;
  }
  void onDynArrayChanged(LONG adr) override { dynChanges.push_back(adr); }
};

// NaN for a missing value or one without a number, so that every comparison fails.
inline double doubleOf(const StConstantVal* value) {
  double d = 0.0;
  if (value == nullptr || !value->getDoubleValue(d)) return std::numeric_limits<double>::quiet_NaN();
  return d;
}

inline std::unique_ptr<StStdConstantVal> valueOf(LONG code, double v) {
  auto value = std::make_unique<StStdConstantVal>(code, false);
  if (code == ST_LREAL) {
    value->setLRealValue(v);
  } else if (code == ST_DINT || code == ST_INT || code == ST_SINT) {
    value->setIntValue(static_cast<LONG>(v));
  } else {
    value->setUIntValue(static_cast<ULONG>(v));
  }
  return value;
}

// Type, instance tables and instance, initialised from the type's defaults in configuration 1.
struct ContainerSetup {
  ContainerSetup() {
    type.fill();
    type.addCfgEntry(1, -1);
    type.addCfgEntry(2, -1);
    type.setDefaultConfiguration(1);
    inst.initConfiguration();
  }
  bool init() { return inst.initUnit() == BO_VC_OK && inst.initSysVar(true) == BO_VC_OK; }

  TypeCont type;
  CBOFrameConstValTable values;
  CBOFrameConstValTable cfgValues;
  InstCont inst{type, &values, &cfgValues};
};

}  // namespace var_cont_test
