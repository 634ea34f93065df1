// The host's records the component hands out in task memory, freed as a host frees them:
// symbol descriptions (texts and values) and I/O data records (name and exception names).
// Null lists are nothing to free.
#pragma once

#include "hostif/internal_bo.h"
#include "hostif/symbol.h"

namespace test_support {

// One description's texts and values; the record itself stays the caller's.
void freeSymDsc(ESSymDsc& dsc);
// Every description of the list, then the list.
void freeSymDscs(ESSymDsc* dscs, DWORD count);

// One I/O record's name and exceptions; the record itself stays the caller's.
void freeIOData(ESIOData& record);
// Every record of the list, then the list.
void freeIODatas(ESIOData* records, DWORD count);

}  // namespace test_support
