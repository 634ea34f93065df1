// Class ids of the four type classes, one per controller version.
#pragma once

#include "platform/guid.h"

inline constexpr CLSID CLSID_CTOHeatLoop_V2_1_Type = platform::makeGuid("96531082-7437-11D5-AE4E-00105A378704");
inline constexpr CLSID CLSID_CTOHeatLoop_V3_0_Type = platform::makeGuid("7C78DF75-83AC-411E-9883-7A43C1F8A771");
inline constexpr CLSID CLSID_CTOHeatLoop_V3_1_Type = platform::makeGuid("F53176C0-AB17-4269-9174-F9DDE529E7CF");
inline constexpr CLSID CLSID_CTOHeatLoop_V3_2_Type = platform::makeGuid("59B33352-0AF3-43D6-B6E8-977FC15C8ACD");
