// The parent of an instance in the project (the device it runs on): IMC_ParentInfo, through
// which the host reads it, and IMC_InternalParent, through which the project's link service
// sets and clears the link to it. The link service passes the parent token (ESProtectParent).
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_ParentInfo : IUnknown {
  // The parent's object id (null without one) and whether there is a parent.
  STDMETHOD(getParent)(GUID* pParentID, BOOL* pbHasParent) PURE;

 protected:
  ~IMC_ParentInfo() = default;
};
QVX_DECLARE_UUID(IMC_ParentInfo, "01C2C300-7BE9-11D3-8541-0050046A30DE");

struct DECLSPEC_NOVTABLE IMC_InternalParent : IUnknown {
  // Sets the parent link (a link id of the link service); *pdwRet 0 or a code.
  STDMETHOD(setParent)(DWORD dwLinkID, DWORD dwProtect, DWORD* pdwRet) PURE;
  // Clears the parent link.
  STDMETHOD(resetParent)(DWORD dwProtect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalParent() = default;
};
QVX_DECLARE_UUID(IMC_InternalParent, "10CEAEE0-BA33-11D4-BB25-000102AF7B23");
