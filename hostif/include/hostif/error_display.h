// The host's error display: IMC_ErrorDisplay (plain messages and the display mode) and
// IMC_ErrorDisplayExt (also messages with a record of line, number and context), with their
// apartment proxies. The system's message outputs call them; the host implements them.
#pragma once

#include <cstddef>

#include "platform/apartment_proxy.h"
#include "platform/bstr.h"

// Display message types (msgType): 0 information, 1 warning, 2 error, 3 safety-relevant error.
// Display modes (getMsgMode): 1 to 4. A help id of 0xFFFFFFFF means none.
struct DECLSPEC_NOVTABLE IMC_ErrorDisplay : IUnknown {
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) PURE;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) PURE;

 protected:
  ~IMC_ErrorDisplay() = default;
};
QVX_DECLARE_UUID(IMC_ErrorDisplay, "E09CA320-29C7-11D6-BE41-0001029AEE50");

// The record passed by value to showMsgExt. The host's record is 64 bytes of sixteen 32-bit
// cells, the three texts being 32-bit BSTR pointers at bytes 52, 56 and 60. Here the pointers
// are 64 bits wide: the 32-bit cells keep their offsets (0 to 51), the texts follow at 56, 64
// and 72 after 4 bytes of alignment padding, 80 bytes in all. The record never reaches a file.
// The BSTRs stay owned by the sender; a display copies what it keeps.
struct ErrorDisplayMsgInfo {
  DWORD lineNo;
  DWORD msgNumber;
  DWORD relLine;
  DWORD dwHlpId;
  DWORD context[4];
  DWORD msgType;
  GUID objectGuid;
  BSTR objectName;
  BSTR msg;
  BSTR hlpFileName;
};
static_assert(offsetof(ErrorDisplayMsgInfo, dwHlpId) == 12);
static_assert(offsetof(ErrorDisplayMsgInfo, msgType) == 32);
static_assert(offsetof(ErrorDisplayMsgInfo, objectGuid) == 36);
static_assert(offsetof(ErrorDisplayMsgInfo, objectName) == 56);
static_assert(offsetof(ErrorDisplayMsgInfo, msg) == 64);
static_assert(offsetof(ErrorDisplayMsgInfo, hlpFileName) == 72);
static_assert(sizeof(ErrorDisplayMsgInfo) == 80);

struct DECLSPEC_NOVTABLE IMC_ErrorDisplayExt : IUnknown {
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) PURE;
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) PURE;
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) PURE;
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) PURE;

 protected:
  ~IMC_ErrorDisplayExt() = default;
};
QVX_DECLARE_UUID(IMC_ErrorDisplayExt, "298814A7-CF1F-40C5-AD41-9E996C3DA999");

class CErrorDisplayProxy final : public platform::ApartmentProxy<IMC_ErrorDisplay> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override {
    return call(&IMC_ErrorDisplay::showMsg, pMsg, msgType, dwHlpId, pHlpFileName);
  }
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override {
    return call(&IMC_ErrorDisplay::getMsgMode, pmode, warntoerr);
  }
};
QVX_APARTMENT_PROXY(IMC_ErrorDisplay, CErrorDisplayProxy);

class CErrorDisplayExtProxy final : public platform::ApartmentProxy<IMC_ErrorDisplayExt> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(showMsg)(BSTR pMsg, DWORD msgType, DWORD dwHlpId, BSTR pHlpFileName) override {
    return call(&IMC_ErrorDisplayExt::showMsg, pMsg, msgType, dwHlpId, pHlpFileName);
  }
  STDMETHOD(showMsgExt)(ErrorDisplayMsgInfo msgInfo) override { return call(&IMC_ErrorDisplayExt::showMsgExt, msgInfo); }
  STDMETHOD(isUsingExtension)(BOOL* pUsesExtension) override {
    return call(&IMC_ErrorDisplayExt::isUsingExtension, pUsesExtension);
  }
  STDMETHOD(getMsgMode)(DWORD* pmode, BOOL* warntoerr) override {
    return call(&IMC_ErrorDisplayExt::getMsgMode, pmode, warntoerr);
  }
};
QVX_APARTMENT_PROXY(IMC_ErrorDisplayExt, CErrorDisplayExtProxy);
