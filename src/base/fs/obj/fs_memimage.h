// writeMemImage: puts the initial-value image of a memory-image context (CpMemImage, built
// from the constants of a symbol table) into a value-table section. It lives here because the
// value table lies above the symbol table.
//
// Thread rules: the section and the context belong to the calling thread.
#pragma once

#include "base/fs/obj/fs_cvalue.h"
#include "base/st/stsymtab/cp_memimage.h"

class StSymbTable;

// Announces the image's word count, then writes every word; false when the image cannot be
// built or the section fails.
[[nodiscard]] bool writeMemImage(FsSecCValue& section, CpMemImage& image, const StSymbTable& table);
