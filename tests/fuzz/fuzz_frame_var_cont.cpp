// Fuzz target of the frame variable containers' section readers. The first byte picks the
// reader (bits 0-1, bit 3) and the encoding (bit 2 binary): without bit 3 the type's
// configuration tables, the frame constant-value table, the unit state of an upload, the
// system-variable symbol table; with bit 3 the "Units" section, the instance's actual values
// and current units applied to a container over a real type, and the type's unit tables.
// Tables that read without error are written, read again and written once more; both
// writings must be equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "../bo/boframe/frame_var_cont_doubles.h"
#include "../bo/boframe/var_cont_fixture.h"
#include "base/fs/fs_mem.h"
#include "bo/boframe/frame_const_table.h"
#include "bo/boframe/units_section.h"

namespace {

using frame_test::bytesOf;
using frame_test::sectionOf;

template <class Table, class Load, class Save>
void roundTrip(const std::string& input, bool binary, Load load, Save save) {
  auto in = sectionOf(input, binary);
  Table first;
  if (!load(first, *in)) return;
  fuzzAccepted();
  FsSecClMem out1;
  out1.setBinary(binary);
  save(first, out1);
  const std::string bytes1 = bytesOf(out1);
  auto in2 = sectionOf(bytes1, binary);
  Table second;
  if (!load(second, *in2)) std::abort();
  FsSecClMem out2;
  out2.setBinary(binary);
  save(second, out2);
  if (bytesOf(out2) != bytes1) std::abort();
}

void cfgTables(const std::string& input, bool binary) {
  roundTrip<frame_test::TypeDouble>(
      input, binary, [](auto& t, FsSecCl& s) { return t.loadCfgTables(s) == BO_VC_OK; },
      [](auto& t, FsSecCl& s) {
        if (t.saveCfgTables(s) != BO_VC_OK) std::abort();
      });
}

void constTable(const std::string& input, bool binary) {
  roundTrip<CBOFrameConstValTable>(
      input, binary,
      [](auto& t, FsSecCl& s) {
        s >> t;
        return s.getError() == FS_SEC_OK;
      },
      [](auto& t, FsSecCl& s) {
        s << t;
        if (s.getError() != FS_SEC_OK) std::abort();
      });
}

void units(const std::string& input, bool binary) {
  frame_test::TypeDouble type;
  frame_test::InstDouble inst(&type);
  auto in = sectionOf(input, binary);
  if (inst.readDefVal(*in) == BO_VC_OK) fuzzAccepted();
}

void sysVarTab(const std::string& input, bool binary) {
  frame_test::TypeDouble type;
  frame_test::InstDouble inst(&type);
  auto in = sectionOf(input, binary);
  if (inst.loadSysVarTab(*in) != BO_VC_OK) return;
  fuzzAccepted();
  (void)inst.getTypeIdByAdr(0x10000);
}

void unitsSection(const std::string& input, bool binary) {
  struct Both {
    UnitConvList list;
    CurrentUnitMap units;
  };
  roundTrip<Both>(
      input, binary,
      [](auto& t, FsSecCl& s) {
        readUnitsSection(s, t.list, t.units);
        return s.getError() == FS_SEC_OK;
      },
      [](auto& t, FsSecCl& s) {
        writeUnitsSection(s, t.list, t.units);
        if (s.getError() != FS_SEC_OK) std::abort();
      });
}

// Actual values, then current units, from one section each (split at the first NUL), applied
// to an instance of the fixture type: whatever loads must survive the container's operations.
void instanceSections(const std::string& input, bool binary) {
  const size_t cut = input.find('\0');
  var_cont_test::ContainerSetup setup;
  (void)setup.init();
  auto vals = sectionOf(input.substr(0, cut), binary);
  auto units = sectionOf(cut == std::string::npos ? std::string() : input.substr(cut + 1), binary);
  const bool values = setup.inst.loadActVals(*vals) == BO_VC_OK;
  if (setup.inst.initUnit(*units) != BO_VC_OK)
    (void)setup.inst.initUnit();
  else if (values)
    fuzzAccepted();
  (void)setup.inst.initSysVar(false);
  setup.inst.calculateSysVarVersion();
  setup.inst.calculateUnitVersion();
  (void)setup.inst.setCurrentUnit(var_cont_test::kTemperature, var_cont_test::kFahrenheit);
  bool changed = false;
  auto size = var_cont_test::valueOf(ST_DINT, 2);
  (void)setup.inst.setActVal(var_cont_test::kSizeVar, *size, changed);
  UnitConvList list;
  (void)setup.inst.getUnitTable(list);
}

void typeUnitTables(const std::string& input, bool binary) {
  roundTrip<var_cont_test::TypeCont>(
      input, binary, [](auto& t, FsSecCl& s) { return t.loadUnitTables(s) == BO_VC_OK; },
      [](auto& t, FsSecCl& s) {
        if (t.saveUnitTables(s) != BO_VC_OK) std::abort();
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool binary = (data[0] & 4) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 8) != 0) {
    switch (data[0] & 3) {
      case 0:
        unitsSection(input, binary);
        break;
      case 1:
        instanceSections(input, binary);
        break;
      default:
        typeUnitTables(input, binary);
        break;
    }
    return 0;
  }
  switch (data[0] & 3) {
    case 0:
      cfgTables(input, binary);
      break;
    case 1:
      constTable(input, binary);
      break;
    case 2:
      units(input, binary);
      break;
    default:
      sysVarTab(input, binary);
      break;
  }
  return 0;
}
