/*
 * Turns a kind number, typically just read from a section, into an empty entry of the matching
 * class, whose virtual read can then fill in the body.
 */
#include "base/st/stsymtab/st_entry_kinds.h"

// The caller owns the result and has to test it for null before use, since a damaged or unknown
// kind number ends in the default branch.
StSymbEntryPtr stCreateSymbEntry(LONG kind) {
  switch (kind) {
    case ST_KIND_CONST: return std::make_unique<StSyConstSymbEntry>();
    case ST_KIND_USERTYPE: return std::make_unique<StSyTypeSpecSymbEntry>();
    case ST_KIND_TASKVAR: return std::make_unique<StSyVarSymbEntry>();
    case ST_KIND_GLOBVAR: return std::make_unique<StSyGlobVarSymbEntry>();
    case ST_KIND_SYSVAR: return std::make_unique<StSySysVarSymbEntry>();
    // Functions, function blocks and programs derive from one another, so the exact class matters:
    // a program created as a function block would report kind 7 and lose its program flag.
    case ST_KIND_FUNCTION: return std::make_unique<StSyFuncSymbEntry>();
    case ST_KIND_FUNCBLOCK: return std::make_unique<StSyFuncBlockSymbEntry>();
    case ST_KIND_PROGRAM: return std::make_unique<StSyProgramSymbEntry>();
    case ST_KIND_TASK: return std::make_unique<StSyTaskSymbEntry>();
    case ST_KIND_TEMPVAR: return std::make_unique<StSyTempSymbEntry>();
    case ST_KIND_TOTYPE: return std::make_unique<StSyTOTypeSymbEntry>();
    case ST_KIND_TOINST: return std::make_unique<StSyTOSymbEntry>();
    case ST_KIND_DEVICETYPE: return std::make_unique<StSyDeviceTypeSymbEntry>();
    case ST_KIND_DEVICE: return std::make_unique<StSyDeviceSymbEntry>();
    case ST_KIND_PACKAGETYPE: return std::make_unique<StSyPackageTypeSymbEntry>();
    case ST_KIND_PACKAGE: return std::make_unique<StSyPackageSymbEntry>();
    case ST_KIND_UNIT: return std::make_unique<StSyUnitSymbEntry>();
    case ST_KIND_MAPPEDVAR: return std::make_unique<StSyMappedVarSymbEntry>();
    case ST_KIND_INTFVAR: return std::make_unique<StSyInterfaceVarSymbEntry>();
    case ST_KIND_DIRECTVAR: return std::make_unique<StSyDirectVarSymbEntry>();
    case ST_KIND_NAMESPACE: return std::make_unique<StSyNameSpaceSymbEntry>();
    default: return nullptr;
  }
}
