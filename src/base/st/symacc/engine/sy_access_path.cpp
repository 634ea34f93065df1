// SymbolAccessImpl: variable paths into operands, singly and as lists.
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_path_parser.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "base/st/symacc/table/sy_symb_hdl.h"
#include "co/trace/trace.h"

// Resolves a path by asking the cache first and running a parser only on a miss, so a repeated
// lookup skips the parse. Apart from quiet, each argument is part of the cache key, and a null
// name or a missing scanner ends with kSyRetNoOperand before either is touched. Both list builders
// append one entry per input, empty on failure, so positions match the caller's array, and they
// return the first failure code while still handling the rest.
DWORD SymbolAccessImpl::findMcSymbol(const char* name, DWORD flags, OperandEntryAuto& result, StRangeID vr,
                                     StRangeID nr, bool quiet, LONG lookupMode, LONG stabNo, bool firstElement) {
  if (name == nullptr || m_pScanner == nullptr) return kSyRetNoOperand;
  SyResolveCache::PathKey key{name, flags, vr, nr, lookupMode, stabNo, firstElement};
  if (m_resolved.findPath(key, stabs(), result)) return 0;
  SyPathParser::Request request;
  request.name = name;
  request.flags = flags;
  request.vr = vr;
  request.nr = nr;
  request.quiet = quiet;
  request.lookupMode = lookupMode;
  request.stabNo = stabNo;
  request.firstElement = firstElement;
  SyPathParser parser(*m_pScanner, *m_pOwner, request);
  const DWORD code = parser.run(result);
  // An answer the parser needed the owner for is not kept, so it is worked out anew on each call.
  // A negative stabNo is handed over as 0, while 2 stays 2.
  if (code == 0 && !parser.askedOwner())
    m_resolved.keepPath(key, parser.takeParsedOperand(), result.getStabNo(), stabNo >= 0 ? stabNo : 0, stabs());
  return code;
}

DWORD SymbolAccessImpl::makeOperandList(DWORD count, const char* const* names, std::vector<OperandEntryAuto>& list) {
  TraceCtx ctx(__FILE__, "SymbolAccessImpl::makeOperandList");
  list.reserve(list.size() + count);
  DWORD first = 0;
  for (DWORD i = 0; i < count; ++i) {
    const char* name = names != nullptr ? names[i] : nullptr;
    stabs().resetScopes();
    OperandEntryAuto entry;
    const DWORD code = findMcSymbol(name, kLookupAll, entry, StRangeID::invalid, StRangeID::invalid, false,
                                    kLookupVisible, kAllStabs, false);
    if (entry.getOperand() == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "symbol not found: %s", name != nullptr ? name : "");
      // A missing operand without a code still counts as a failure.
      if (first == 0) first = code != 0 ? code : kSyRetNoOperand;
    }
    list.push_back(entry);
  }
  return first;
}

DWORD SymbolAccessImpl::makeOperandList(DWORD count, const VARIANT* handles, std::vector<OperandEntryAuto>& list) {
  list.reserve(list.size() + count);
  DWORD first = 0;
  for (DWORD i = 0; i < count; ++i) {
    // A null array with count 3 yields three empty entries.
    if (handles == nullptr) {
      if (first == 0) first = kSyRetNoOperand;
      list.emplace_back();
      continue;
    }
    SySymbHdl handle(handles[i], &stabs());
    if (handle.getStatus() != 0 && first == 0) first = handle.getStatus();
    list.push_back(handle.getStatus() == 0 ? handle.takeOperand(true) : OperandEntryAuto());
  }
  return first;
}
