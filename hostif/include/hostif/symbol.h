// The host's symbol-access records and the client side of asynchronous value jobs: the symbol
// description ESSymDsc that description methods hand out in CoTaskMem arrays, and the callback
// IReadVarAsyncCallback through which a client receives the values of its jobs.
//
// Called on the thread that holds the interface.
#pragma once

#include <cstddef>

#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/dispatch.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// The description of one symbol. The host's record is 92 bytes (96 apart in arrays) with 32-bit
// text pointers and 16-byte VARIANTs; here the texts are pointer-wide and the VARIANTs the
// platform's, in the same order, so the record is 136 bytes:
//
//   offset size field
//        0    8 name (CoTaskMem text)
//        8    8 type name (CoTaskMem text)
//       16    8 comment (CoTaskMem text)
//       24    4 descriptor class: 0 value, 1 enumeration, 2 structure, 3 array, 4 program
//               unit, 5 instance, 6 other user type, 8 none
//       28    4 type code: elementary codes, 30 not elementary
//       32    4 attribute word (access bits, online flags)
//       40   24 first value (initial value)
//       64   24 second value (minimum)
//       88   24 third value (maximum)
//      112   16 four identifiers, the first the unit
//      128    2 first 16-bit field
//      130    2 second 16-bit field
//
// The receiver frees the three texts and clears the three VARIANTs of every record, then the
// array.
struct ESSymDsc {
  char* name;
  char* typeName;
  char* comment;
  LONG dscClass;
  LONG typeCode;
  DWORD attributes;
  VARIANT value1;
  VARIANT value2;
  VARIANT value3;
  LONG ids[4];
  WORD field1;
  WORD field2;
};
static_assert(sizeof(ESSymDsc) == 136);
static_assert(offsetof(ESSymDsc, dscClass) == 24 && offsetof(ESSymDsc, value1) == 40);
static_assert(offsetof(ESSymDsc, ids) == 112 && offsetof(ESSymDsc, field2) == 130);

// The extended description: a description with array bounds and the symbol handle. The host's
// record is 120 bytes (the 92-byte description, 4 bytes of filler, the bounds at 96 and 100,
// the handle at 104); here the description is 136 bytes and needs no filler:
//
//   offset size field
//        0  136 the description
//      136    4 lower array bound (INT_MAX when not an array)
//      140    4 upper array bound (INT_MAX)
//      144   24 symbol handle (VT_ARRAY | VT_UI4, eight words)
//
// The receiver frees what the description holds and clears the handle.
struct ESSymDscExt {
  ESSymDsc dsc;
  LONG lowerBound;
  LONG upperBound;
  VARIANT handle;
};
static_assert(sizeof(ESSymDscExt) == 168);
static_assert(offsetof(ESSymDscExt, lowerBound) == 136 && offsetof(ESSymDscExt, handle) == 144);

// An imported type: the host's record holds the symbol handle at 0 and the type and unit names
// (CoTaskMem texts) at 16 and 20; here the texts are pointer-wide, at 24 and 32, 40 bytes in all.
struct ESImportedType {
  VARIANT handle;
  char* typeName;
  char* unitName;
};
static_assert(sizeof(ESImportedType) == 40);
static_assert(offsetof(ESImportedType, typeName) == 24 && offsetof(ESImportedType, unitName) == 32);

// The host's drive parameter descriptor (4 bytes).
struct ESDriveParam {
  USHORT number;
  USHORT index;  // 0xFFFF: the parameter has no index
};
static_assert(sizeof(ESDriveParam) == 4);

// The client's callback of asynchronous value jobs: values (VT_ARRAY of VT_VARIANT, one per
// item of the job), qualities (VT_ARRAY of VT_I2: 192 good, 0 bad; or the scalar VT_I2 28 when
// the job ended) and the client handle (VT_UI4, the job identifier). The late-bound
// operations come first, as on the host.
struct DECLSPEC_NOVTABLE IReadVarAsyncCallback : IDispatch {
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) PURE;

 protected:
  ~IReadVarAsyncCallback() = default;
};
QVX_DECLARE_UUID(IReadVarAsyncCallback, "D6D39770-D71E-11D4-AB25-00500451A5F3");

// The type information of IReadVarAsyncCallback, from which a callback's IDispatch answers:
// OnDataChanged with dispatch id 1.
inline constexpr DISPID kDispIdOnDataChanged = 1;
inline constexpr const OLECHAR* kOnDataChangedParams[] = {u"vValues", u"vQualities", u"vClientHandles"};
inline constexpr platform::DispMethod kReadVarAsyncCallbackMethods[] = {
    platform::dispMethod<&IReadVarAsyncCallback::OnDataChanged>(u"OnDataChanged", kDispIdOnDataChanged,
                                                                kOnDataChangedParams)};
inline constinit platform::DispTypeInfo g_readVarAsyncCallbackTypeInfo{kReadVarAsyncCallbackMethods};

// A client of another apartment is called through this proxy on the client's own thread.
class CReadVarAsyncCallbackProxy final : public platform::ApartmentProxy<IReadVarAsyncCallback> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override { return call(&IDispatch::GetTypeInfoCount, pctinfo); }
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
    return call(&IDispatch::GetTypeInfo, iTInfo, lcid, ppTInfo);
  }
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return call(&IDispatch::GetIDsOfNames, riid, names, count, lcid, ids);
  }
  STDMETHOD(Invoke)(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr) override {
    return call(&IDispatch::Invoke, id, riid, lcid, flags, params, result, excep, argErr);
  }
  STDMETHOD(OnDataChanged)(VARIANT vValues, VARIANT vQualities, VARIANT vClientHandles) override {
    return call(&IReadVarAsyncCallback::OnDataChanged, vValues, vQualities, vClientHandles);
  }
};
QVX_APARTMENT_PROXY(IReadVarAsyncCallback, CReadVarAsyncCallbackProxy);

// Qualities of delivered values.
inline constexpr SHORT kQualityGood = 192;
inline constexpr SHORT kQualityBad = 0;
inline constexpr SHORT kQualityJobEnded = 28;
