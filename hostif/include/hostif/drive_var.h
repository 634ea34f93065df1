// IVar: the host's drive variable service, reached by QueryInterface on the device's online
// service (IJ6Online, hostif/online.h). It reads and writes variables that live on a drive,
// singly, exclusively, asynchronously and in cyclic or event read jobs whose values it
// delivers to the caller's callback (IReadVarAsyncCallback, hostif/symbol.h).
//
// Request items: the address list is a VT_ARRAY|VT_VARIANT, one element per variable, each a
// VT_ARRAY|VT_I4 of three elements whose 12 bytes, in memory order, are 0x12 (the tag of a
// variable item), 0x0A (the address length) and the variable's 10-byte online address
// (big-endian fields: byte 0 syntax, 0x10 standard, 0xA1 the variable's raw bytes, 0xA2 drive
// parameter; byte 1 data type, 0x33 STRING; bytes 2-3 repetition count; for 0xA2 bytes 6-7 the
// parameter number, 8-9 its index).
//
// What every caller relies on: the result codes come back as a VT_ARRAY|VT_I4 with one code
// per request item (0 done); read values as a VT_ARRAY|VT_VARIANT and qualities as a
// VT_ARRAY|VT_I2 (192 good, 0 bad), one per item; CancelCyclic answers E_INVALIDARG for a job
// that is already gone. The service data is the service's own: callers keep it between the
// calls of one batch and never look into it. Optional arguments the caller does not give are
// VT_ERROR with DISP_E_PARAMNOTFOUND.
//
// Threads: called on the thread that obtained the interface; other apartments (a worker, the
// high-priority accessor's thread) reach it through its apartment proxy, fetched from IJ6Online's.
#pragma once

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// Bytes of a request item and its two leading bytes.
inline constexpr size_t kIVarItemSize = 12;
inline constexpr BYTE kIVarItemVarSpec = 0x12;
inline constexpr BYTE kIVarItemAddrLength = 0x0A;
// Syntax bytes of a drive variable's online address, and the data type of a STRING.
inline constexpr BYTE kIVarSyntaxStandard = 0x10;
inline constexpr BYTE kIVarSyntaxTis = 0xA1;
inline constexpr BYTE kIVarSyntaxParameter = 0xA2;
inline constexpr BYTE kIVarTypeString = 0x33;

struct DECLSPEC_NOVTABLE IVar : IUnknown {
  // Reads the variables: their values, one result code and one quality each.
  STDMETHOD(Read)(VARIANT addresses, VARIANT* serviceData, LONG reserved, VARIANT* values, VARIANT* results,
                  VARIANT* qualities) PURE;
  // Writes one value per request item (an array value for an array variable).
  STDMETHOD(Write)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results, VARIANT options) PURE;
  // As Write, with the drive's exclusive (high-priority) access.
  STDMETHOD(WriteExclusive)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results,
                            VARIANT options) PURE;
  // As Write; extendedErrors receives the drive's further error information.
  STDMETHOD(WriteExtended)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results,
                           VARIANT* extendedErrors) PURE;
  // Starts a write and answers at once: its job id and the result codes of the items taken;
  // the end is reported to callback.
  STDMETHOD(WriteAsync)(VARIANT addresses, VARIANT* serviceData, VARIANT indices, VARIANT values,
                        IUnknown* callback, LONG reserved, DWORD* jobId, VARIANT* results) PURE;
  // Creates and starts a read job in one step: cyclic at the update rates (milliseconds, one per
  // item), or an event read; its values go to callback with the job id as client handle.
  // revisedRates receives the rates the service runs.
  STDMETHOD(ReadCyclic)(VARIANT addresses, VARIANT* serviceData, VARIANT indices, IUnknown* callback,
                        LONG reserved, VARIANT deadbands, VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId,
                        VARIANT* results, VARIANT options) PURE;
  // Creates a cyclic read job without starting it.
  STDMETHOD(CreateCyclic)(VARIANT addresses, VARIANT* serviceData, VARIANT indices, VARIANT deadbands,
                          VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId, VARIANT* results,
                          VARIANT options) PURE;
  // Starts a created job, delivering to callback.
  STDMETHOD(StartCyclic)(DWORD jobId, IUnknown* callback, LONG reserved) PURE;
  // Ends a job; E_INVALIDARG when there is no such job (any more).
  STDMETHOD(CancelCyclic)(DWORD jobId) PURE;

 protected:
  ~IVar() = default;
};
QVX_DECLARE_UUID(IVar, "170EA404-F836-46C9-9EA6-A3BE14759F2F");

class CIVarProxy final : public platform::ApartmentProxy<IVar> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(Read)(VARIANT addresses, VARIANT* serviceData, LONG reserved, VARIANT* values, VARIANT* results,
                  VARIANT* qualities) override {
    return call(&IVar::Read, addresses, serviceData, reserved, values, results, qualities);
  }
  STDMETHOD(Write)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results, VARIANT options) override {
    return call(&IVar::Write, addresses, serviceData, values, results, options);
  }
  STDMETHOD(WriteExclusive)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results,
                            VARIANT options) override {
    return call(&IVar::WriteExclusive, addresses, serviceData, values, results, options);
  }
  STDMETHOD(WriteExtended)(VARIANT addresses, VARIANT* serviceData, VARIANT values, VARIANT* results,
                           VARIANT* extendedErrors) override {
    return call(&IVar::WriteExtended, addresses, serviceData, values, results, extendedErrors);
  }
  STDMETHOD(WriteAsync)(VARIANT addresses, VARIANT* serviceData, VARIANT indices, VARIANT values,
                        IUnknown* callback, LONG reserved, DWORD* jobId, VARIANT* results) override {
    return call(&IVar::WriteAsync, addresses, serviceData, indices, values, callback, reserved, jobId, results);
  }
  STDMETHOD(ReadCyclic)(VARIANT addresses, VARIANT* serviceData, VARIANT indices, IUnknown* callback,
                        LONG reserved, VARIANT deadbands, VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId,
                        VARIANT* results, VARIANT options) override {
    return call(&IVar::ReadCyclic, addresses, serviceData, indices, callback, reserved, deadbands, updateRates,
                revisedRates, jobId, results, options);
  }
  STDMETHOD(CreateCyclic)(VARIANT addresses, VARIANT* serviceData, VARIANT indices, VARIANT deadbands,
                          VARIANT updateRates, VARIANT* revisedRates, DWORD* jobId, VARIANT* results,
                          VARIANT options) override {
    return call(&IVar::CreateCyclic, addresses, serviceData, indices, deadbands, updateRates, revisedRates, jobId,
                results, options);
  }
  STDMETHOD(StartCyclic)(DWORD jobId, IUnknown* callback, LONG reserved) override {
    return call(&IVar::StartCyclic, jobId, callback, reserved);
  }
  STDMETHOD(CancelCyclic)(DWORD jobId) override { return call(&IVar::CancelCyclic, jobId); }
};
QVX_APARTMENT_PROXY(IVar, CIVarProxy);
