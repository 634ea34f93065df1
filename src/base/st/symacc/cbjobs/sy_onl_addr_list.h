// The address list of an asynchronous read by handle: per operand its online address
// description and the runtime value items of its value, in the order of the decode list (the
// value templates, one per operand, that the read's values are decoded on).
//
// Threads: a list belongs to the request that made it.
#pragma once

#include <vector>

#include "base/st/stsymtab/st_constval.h"
#include "base/st/symacc/table/sy_addr_descr.h"
#include "base/st/symacc/cbjobs/sy_mc_var_variant.h"

struct SyOnlAddrItem {
  SyAddrDescr descr;
  MCVarVariantList items;
};

using SyOnlAddrList = std::vector<SyOnlAddrItem>;
using SyDecodeList = std::vector<StConstantValPtr>;
