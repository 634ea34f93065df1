// The two walks over nested constants. layoutElements gives every element of a composite
// constant, recursively, its position; findConstantAt finds the innermost element that starts
// at a position and has a wanted type. Positions are byte offsets in the target image (byte
// mode) or indexes in the flattened node sequence of the type (count mode, where a composite
// takes one node of its own before its elements). Sizes, node counts and alignments come from
// the symbol table's type table.
//
// Used by the address assignment, the initial-value image and online access.
//
// Thread rules: as the constant and the type table, one thread at a time.
#pragma once

#include "base/st/stsymtab/st_constval.h"
#include "base/st/stsymtab/st_typetable.h"

// Sets the storage address of every element, counted on from the constant's own address.
void layoutElements(StConstantVal& constant, const StSyTypeTable& types, bool countMode);

// The element of `constant` (which starts at `start`) that starts at `position` with the type
// `type`; null when there is none.
StConstantVal* findConstantAt(StConstantVal* constant, const StSyTypeTable& types, bool countMode, LONG position,
                              StTypeID type, LONG start);
