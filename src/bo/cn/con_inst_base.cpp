#include "bo/cn/con_inst_base.h"

DWORD CBoConInstBase::save(IStorage* /*storage*/, DWORD /*mode*/) { return 0; }

DWORD CBoConInstBase::load(IStorage* /*storage*/, DWORD /*mode*/) { return 0; }
