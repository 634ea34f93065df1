// Private to co_tools: one-line traces with level and line, as every function of the tools
// writes them. Header-only; no state.
#pragma once

#include "co/trace/trace.h"

namespace co_tools_detail {

template <class... Args>
void trace(TraceCtx& ctx, int level, int line, const char* format, Args... args) {
  ctx.setLevelAndLine(level, line);
  traceMsg(ctx, format, args...);
}

}  // namespace co_tools_detail
