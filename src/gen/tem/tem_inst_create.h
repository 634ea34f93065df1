// The instance data part's choice of the boot-function instance class, for the version
// sources (tem_v2_1.cpp ...) that instantiate CTOTemInstBase.
#pragma once

#include "bo/bf/bf_sid_number.h"
#include "co/trace/trace.h"
#include "gen/tem/tem_bf_factory.h"
#include "gen/tem/tem_types.h"

template <class V>
std::unique_ptr<CBfBootFktInst> CTOTemInstBase<V>::createBfInst(const CBfInstID& id) {
  TemClassKind kind = kTemPlain;
  std::unique_ptr<CBfBootFktInst> made = createTemBfInst<V>(*this, id, kind);
  if (kind == kTemGenerated) return made;
  if (kind == kTemUnknown) {
    TraceCtx ctx(__FILE__, temInstContextName(V::kTag, "createBfInst"));
    traceAt(ctx, TRACE_ERROR, __LINE__, "No class for ID(%i, %i)", sidNumber(id.getSID()), static_cast<int>(id.getIndex()));
  }
  return CBfBootFktInstCont::createBfInst(id);
}
