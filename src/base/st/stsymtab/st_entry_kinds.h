// All 21 kinds of symbol entries and their creation by kind number, for the entry table and
// everyone who reads entries of unknown kind from a section.
#pragma once

#include "base/st/stsymtab/st_entry.h"
#include "base/st/stsymtab/st_entry_const.h"
#include "base/st/stsymtab/st_entry_func.h"
#include "base/st/stsymtab/st_entry_object.h"
#include "base/st/stsymtab/st_entry_scope.h"
#include "base/st/stsymtab/st_entry_unit.h"
#include "base/st/stsymtab/st_entry_var.h"

// A default entry of the kind (1..21, with every field at its default); null for any other
// number.
StSymbEntryPtr stCreateSymbEntry(LONG kind);
