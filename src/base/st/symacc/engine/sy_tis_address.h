// The host's TIS address record (ESTisAddress, hostif/symbol_access.h) filled from a table's
// online address description (StTISAddress), and the release of records handed out.
//
// Thread rules: records belong to the request that fills them.
#pragma once

#include "base/st/stsymtab/st_online_addr.h"
#include "hostif/symbol_access.h"
#include "platform/types.h"

// Fills every word from the description, size as given; form 2 copies the unit name into task
// memory. False when that copy fails (the record then holds no text).
bool syFillTisAddress(const StTISAddress& descr, DWORD size, ESTisAddress& out);
// Frees the text of a form-2 record and clears it.
void syFreeTisAddress(ESTisAddress& record);
// Frees the texts of the entries and the array.
void syFreeVarAddresses(ESVarAddress* list, DWORD count);
