// SyValueOperations: the host's value reads and writes by name and by symbol handle, single or
// as lists, with qualities, extended error texts, the high-priority path or values in default
// units. Each operation is a thin layer over the engine (SymbolAccessImpl): it turns the names
// or handles into operands, decides whether a write goes to the device or to the stored values,
// and calls the internal write or read (ISyInternalValues) with a fixed set of arguments.
//
// Target of writes by name, by the option word's mode bits (option & 3) and whether the
// instance is connected (its online interface is there):
//   0 or 3: online when connected, else offline; 1: online when connected, else refused
//   (0xBE040018, nothing written); 2: offline.
// Target of writes by handle: online when connected and bit 1 is clear, else offline.
// The reads leave the choice, and the refusal for types, to the internal reads.
//
// An owner without instance (a type) refuses every write: result 0xFFFF, HRESULT S_OK.
//
// Thread rules: the engine's (one call at a time).
#pragma once

#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_internal_values.h"
#include "platform/types.h"
#include "platform/variant.h"

class SyValueOperations {
 public:
  // Option bits: online, offline.
  static constexpr DWORD kOptionOnline = 0x1;
  static constexpr DWORD kOptionOffline = 0x2;
  // A single write by name resolves members and members reached by reference.
  static constexpr DWORD kWriteLookup = 0x1000001;
  static constexpr DWORD kRetNotOnline = 0xBE040018;

  SyValueOperations(SymbolAccessImpl& engine, ISyInternalValues& internal) : m_engine(engine), m_internal(internal) {}

  // ---- writes by name
  HRESULT setActValByName(const char* name, DWORD option, const VARIANT& value, DWORD* result);
  HRESULT setActValByNameList(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                              DWORD* result);
  HRESULT setActValByNameListQ(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                               VARIANT* qualities, DWORD* result, bool highPriority);
  HRESULT setActValByNameListQHighPrio(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                       VARIANT* qualities, DWORD* result);
  // The first extended error text goes to the caller (when it gives a place), the others are
  // freed.
  HRESULT setActValByNameExtErrors(const char* name, DWORD option, const VARIANT& value, LPSTR* errorText,
                                   DWORD errorOption, DWORD* result);
  HRESULT setActValByNameListExtErrors(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                       DWORD* errorCount, LPSTR** errorTexts, DWORD errorOption, DWORD* result);
  HRESULT setActValByNameListQExtErrors(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                        VARIANT* qualities, DWORD* errorCount, LPSTR** errorTexts,
                                        DWORD errorOption, DWORD* result);
  HRESULT setActValByNameListDefUnit(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                                     DWORD* result);

  // ---- writes by handle
  HRESULT setActValByHdl(const VARIANT& handle, DWORD option, const VARIANT& value, DWORD* result);
  HRESULT setActValByHdlList(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values,
                             DWORD* result);
  HRESULT setActValByHdlExtErrors(const VARIANT& handle, DWORD option, const VARIANT& value, LPSTR* errorText,
                                  DWORD errorOption, DWORD* result);
  HRESULT setActValByHdlListExtErrors(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values,
                                      DWORD* errorCount, LPSTR** errorTexts, DWORD errorOption, DWORD* result);
  HRESULT setActValByHdlListDefUnit(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values,
                                    DWORD* result);

  // ---- reads
  HRESULT getActValByName(const char* name, DWORD option, VARIANT* value, DWORD* result);
  HRESULT getActValByNameList(DWORD count, const char* const* names, DWORD option, VARIANT* values, DWORD* result);
  HRESULT getActValByNameListQ(DWORD count, const char* const* names, DWORD option, VARIANT* values,
                               VARIANT* qualities, DWORD* result);
  HRESULT getActValByNameListDefUnit(DWORD count, const char* const* names, DWORD option, VARIANT* values,
                                     DWORD* result);
  HRESULT getActValByHdl(const VARIANT& handle, DWORD option, VARIANT* value, DWORD* result);
  // qualities may be null.
  HRESULT getActValByHdlList(DWORD count, const VARIANT* handles, DWORD option, VARIANT* values, DWORD* result,
                             VARIANT* qualities);
  HRESULT getActValByHdlListDefUnit(DWORD count, const VARIANT* handles, DWORD option, VARIANT* values,
                                    DWORD* result);

 private:
  enum class Target { kOnline, kOffline, kRefused };
  // What differs between the members of a write family.
  struct WriteArgs {
    const char* operation;
    bool list = false;
    VARIANT* qualities = nullptr;
    ISyInternalValues::ExtErrors errors{};
    bool highPriority = false;
  };

  bool connected() const;
  Target targetByName(DWORD option) const;
  Target targetByHdl(DWORD option) const;
  // False (result 0xFFFF, traced) when the owner has no instance.
  bool refuseTypes(const char* operation, DWORD& result) const;
  // The single operand of a write by name; false when the write ends here.
  bool singleOperand(const char* name, std::vector<OperandEntryAuto>& list, DWORD& result);
  HRESULT write(Target target, const std::vector<OperandEntryAuto>& list, DWORD option, const VARIANT& value,
                const WriteArgs& args, DWORD& result);
  HRESULT writeByName(DWORD count, const char* const* names, DWORD option, const VARIANT& values,
                      const WriteArgs& args, DWORD* result);
  HRESULT writeByHdl(DWORD count, const VARIANT* handles, DWORD option, const VARIANT& values, const WriteArgs& args,
                     DWORD* result);
  HRESULT writeSingleExtErrors(Target target, const std::vector<OperandEntryAuto>& list, DWORD option,
                               const VARIANT& value, LPSTR* errorText, DWORD errorOption, DWORD& result);
  // The values copied and converted from default units along the operands; 0 or the code.
  DWORD fromDefaultUnits(const std::vector<OperandEntryAuto>& list, const VARIANT& values, OwnedVariant& copy,
                         HRESULT& hr);

  SymbolAccessImpl& m_engine;
  ISyInternalValues& m_internal;
};
