// The four controller versions as type classes: per version its type name, type GUID and the
// seven arguments of CToTypeTemplate, with the instance class left open (the component uses
// CTOInstance; tests may put a double of their own).
#pragma once

#include "bo/bo/clsids.h"
#include "bo/bo/registry_scripts.h"
#include "bo/bo/to_tem_files.h"
#include "bo/bo/to_type_template.h"
#include "gen/tem/tem_types.h"
#include "platform/guid.h"

// The names are inline constexpr arrays and not string literals in the aliases, because a literal
// cannot be a template argument. Being inline, each array is one object in the whole program, so
// an alias with the same Instance names the same class in every source file.
inline constexpr char ESTypeName_ToHeatLoop_V2_1[] = "TOTemperatureControllerType.2.1";
inline constexpr char ESTypeName_ToHeatLoop_V3_0[] = "TOTemperatureControllerType.3.0";
inline constexpr char ESTypeName_ToHeatLoop_V3_1[] = "TOTemperatureControllerType.3.1";
inline constexpr char ESTypeName_ToHeatLoop_V3_2[] = "TOTemperatureControllerType.3.2";

// The aliases below pass these by address, so what tells two type classes apart is which object is
// named, not the sixteen bytes in it.
inline constexpr GUID ESTypeID_ToHeatLoop_V2_1 = platform::makeGuid("08FCC170-D4F1-11D4-AA47-000102DD5B79");
inline constexpr GUID ESTypeID_ToHeatLoop_V3_0 = platform::makeGuid("EE8F2BFB-AD37-491E-B247-603C34971076");
inline constexpr GUID ESTypeID_ToHeatLoop_V3_1 = platform::makeGuid("0522AEDD-1CAD-49C3-A04B-CBF21653B3AD");
inline constexpr GUID ESTypeID_ToHeatLoop_V3_2 = platform::makeGuid("670A8F78-F0AC-4016-9D1D-53A65E4DA64A");

// All seven arguments have to carry the same version. The type names and the type GUIDs have the
// same C++ type in all four versions, so one taken from a neighbouring version would still compile
// and give a class with a mixed identity. A new version needs its own name, GUID and alias.
template <class Instance>
using CTOHeatLoop_V2_1_Type =
    CToTypeTemplate<createCTOTem_v2_1TypeBase, Instance, &mapTOTemFiles_V2_1, ESTypeName_ToHeatLoop_V2_1,
                    &ESTypeID_ToHeatLoop_V2_1, &CLSID_CTOHeatLoop_V2_1_Type, kRegistryScript_CTOHeatLoop_V2_1_Type>;
template <class Instance>
using CTOHeatLoop_V3_0_Type =
    CToTypeTemplate<createCTOTem_v3_0TypeBase, Instance, &mapTOTemFiles_V3_0, ESTypeName_ToHeatLoop_V3_0,
                    &ESTypeID_ToHeatLoop_V3_0, &CLSID_CTOHeatLoop_V3_0_Type, kRegistryScript_CTOHeatLoop_V3_0_Type>;
template <class Instance>
using CTOHeatLoop_V3_1_Type =
    CToTypeTemplate<createCTOTem_v3_1TypeBase, Instance, &mapTOTemFiles_V3_1, ESTypeName_ToHeatLoop_V3_1,
                    &ESTypeID_ToHeatLoop_V3_1, &CLSID_CTOHeatLoop_V3_1_Type, kRegistryScript_CTOHeatLoop_V3_1_Type>;
template <class Instance>
using CTOHeatLoop_V3_2_Type =
    CToTypeTemplate<createCTOTem_v3_2TypeBase, Instance, &mapTOTemFiles_V3_2, ESTypeName_ToHeatLoop_V3_2,
                    &ESTypeID_ToHeatLoop_V3_2, &CLSID_CTOHeatLoop_V3_2_Type, kRegistryScript_CTOHeatLoop_V3_2_Type>;
