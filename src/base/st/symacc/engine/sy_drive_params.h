// SyDriveParams: drive parameters, the system variables of tables whose online values go
// through the drive variable service, named by a parameter number and index instead of a path:
// handles, descriptions and array bounds of descriptors, and the descriptors of all global
// drive parameters of the standard table.
//
// A descriptor lies at the variable address number * 0x10000 + index; a parameter without index
// (0xFFFF) just below its element 0, at (number - 1) * 0x10000 + 0xFFFF. The owning facade may
// map otherwise (ISyDriveParamAddress).
//
// Thread rules: those of the engine it works over.
#pragma once

#include "base/st/symacc/engine/sy_access_impl.h"
#include "hostif/symbol.h"
#include "platform/types.h"
#include "platform/variant.h"


class ISyDriveParamAddress {
 public:
  static constexpr USHORT kNoIndex = 0xFFFF;
  virtual DWORD paramAddrToMemAddr(const ESDriveParam& param) const;
  virtual ESDriveParam memAddrToParamAddr(DWORD address) const;

 protected:
  ~ISyDriveParamAddress() = default;
};

class SyDriveParams {
 public:
  // Bare results the host receives unwidened.
  static constexpr DWORD kNotSupported = 9;
  static constexpr DWORD kNoSysVar = 0x0C;
  static constexpr DWORD kNoOperand = 0x0D;
  // getGlobalParams: only variables the containers hold a value for.
  static constexpr LONG kFilterWithValues = 0x2000000;

  explicit SyDriveParams(SymbolAccessImpl& engine, const ISyDriveParamAddress* map = nullptr)
      : m_engine(engine), m_map(map != nullptr ? map : &s_defaultMap) {}

  // Handles of the parameters' system variables; result 9 when one lies in no drive table, 12
  // when no system variable covers it (nothing handed out). E_POINTER, else prepareHdlList's.
  HRESULT getHdlByParam(DWORD count, const ESDriveParam* params, DWORD* outCount, VARIANT** handles, DWORD* result);
  // One description per parameter (defaults and result 0xBE04001E for one without variable);
  // result 9 when one lies in no drive table.
  HRESULT getDscByParam(DWORD mask, DWORD count, const ESDriveParam* params, DWORD* outCount, ESSymDsc** list,
                        DWORD* result);
  // The bounds of element 0 of the parameter: 9, 13 no variable, 0xBE040031 no array.
  HRESULT getArrayBoundsByParam(ESDriveParam param, LONG* lower, LONG* upper, DWORD* result);
  // The descriptors of the standard table's global drive parameters (flags: the listing's
  // filter; bit 0x10000 selects the standard table, kFilterWithValues those with values).
  HRESULT getGlobalParams(LONG flags, DWORD* count, ESDriveParam** params, DWORD* result);

 private:
  // The operand of the system variable at the parameter's address (null when none) and its
  // stab number; false when the address lies in no table of the drive service.
  bool resolve(const ESDriveParam& param, OperandEntryAuto& entry);

  struct DefaultMap final : ISyDriveParamAddress {};
  static const DefaultMap s_defaultMap;
  SymbolAccessImpl& m_engine;
  const ISyDriveParamAddress* m_map;
};
