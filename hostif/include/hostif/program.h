// The host's internal face of a program object (IMC_InternalProgram): hands out the sections
// of the program's stored compile result that an editor works with. The method's position
// among the host's others is not known to us; the interface holds the one the system calls.
//
// Called on the thread that holds the interface.
#pragma once

#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

struct IStorage;

// The object-file sections an editor's compile result keeps ("externrefs", "header", "symb",
// "unitinterf", "unitused" and their neighbours), as a section mask.
inline constexpr DWORD ESSections_Edit = 0x15A40;

struct DECLSPEC_NOVTABLE IMC_InternalProgram : IUnknown {
  // A new storage (one reference for the caller) with the sections of `sectionMask`; the
  // protection token must be ESProtectProgram; `options` is passed empty.
  STDMETHOD(getSelectiveIntStorage)(DWORD protect, VARIANT options, DWORD sectionMask, IStorage** ppStg,
                                    DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalProgram() = default;
};
QVX_DECLARE_UUID(IMC_InternalProgram, "9F8256F3-2068-4A7D-AE8B-D172A4CA3724");
