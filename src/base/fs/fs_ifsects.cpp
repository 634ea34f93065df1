/*
 * Allocates the two typed interface sections, without throwing when memory runs out.
 */
#include "base/fs/fs_ifsects.h"

#include <new>

FsSecCl* FsSecUnInterface::create() { return new (std::nothrow) FsSecUnInterface; }

FsSecCl* FsSecUnDataEx::create() { return new (std::nothrow) FsSecUnDataEx; }
