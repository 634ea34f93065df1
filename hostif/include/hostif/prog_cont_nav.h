// IMC_ProgContNav: the host's program container of a processing unit, answered by the unit's
// identity object; the symbol checker finds the programs its compiled source uses by name.
// Only the called method is declared, under a name of ours for its slot.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"

struct DECLSPEC_NOVTABLE IMC_ProgContNav : IUnknown {
  // The project object id of the program of that name; *pdwRet 0 when found.
  STDMETHOD(findProgramByName)(LPCSTR name, GUID* pID, DWORD* pdwRet) PURE;

 protected:
  ~IMC_ProgContNav() = default;
};
QVX_DECLARE_UUID(IMC_ProgContNav, "8EEAF8A0-66E3-11D5-AE58-0040C7998E91");
