// The high-priority connection of an online service, opened and closed through the host's
// connection service, which the object's context creates (CLSID_J6ServiceObject). Both
// accessor families use it from their own apartment; nothing is kept here.
#pragma once

#include "co/trace/context_holder.h"
#include "co/trace/trace.h"
#include "hostif/context.h"
#include "platform/com_ptr.h"
#include "platform/types.h"
#include "platform/unknown.h"

// Options of every high-priority connection: flow control on, no multiplexing.
inline constexpr DWORD kHighPrioConnectOptions = 0x2 | 0x4;
// A failure the host reported without a result code of its own.
inline constexpr DWORD kHighPrioConnectFailed = 0xFFFF;

// Opens the connection of `online` with the accessor's connection type: 0, the host's result
// or kHighPrioConnectFailed. `callText` names the call in the traces.
DWORD openHighPrioConnection(TraceCtx& ctx, IMC_Context* context, IUnknown* online, DWORD conType,
                             const char* callText);
// Closes the connection; failures are only traced.
void closeHighPrioConnection(TraceCtx& ctx, IMC_Context* context, IUnknown* online);

// The set-up and shut-down both accessor families share. attachHighPrio: the accessor takes
// the IMC_Context of `context` as its own; false (traced) without one, else `result` is
// openHighPrioConnection's. detachHighPrio: false (traced) without context, else the
// connection closed and `online` released.
bool attachHighPrio(TraceCtx& ctx, CContextHolder& accessor, IUnknown* context, IUnknown* online, DWORD conType,
                    const char* callText, DWORD& result);
bool detachHighPrio(TraceCtx& ctx, const CContextHolder& accessor, CComPtr<IUnknown>& online);
