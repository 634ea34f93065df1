/*
 * Allocates the symbol-table section object without throwing when memory runs out.
 */
#include "base/fs/fs_symbsect.h"

#include <new>

FsSecCl* FsSecSymbTab::create() { return new (std::nothrow) FsSecSymbTab; }
