/*
 * Forwards online writes and reads of an operand list to the engine, adding the reference list
 * through which stack addresses are translated. The engine's HRESULT goes back unchanged.
 */
#include "base/st/symacc/engine/sy_poe_value_transfer.h"

HRESULT SyEnginePoeTransfer::setActValOnline(const std::vector<OperandEntryAuto>& list, const VARIANT& values,
                                             const SyPouAddrList& references, DWORD& result) {
  return m_engine.setActValOnline(list, SymbolAccessImpl::kOptionOnline, values, true, true, &references, result,
                                  {}, nullptr, {}, false);
}

HRESULT SyEnginePoeTransfer::getActValOnline(const std::vector<OperandEntryAuto>& list, VARIANT* values,
                                             OnlVarServices* backEnd, const SyPouAddrList& references,
                                             DWORD& result) {
  // The engine takes a reference, so null must be refused before the dereference; result stays
  // unwritten then.
  if (values == nullptr) return E_POINTER;
  return m_engine.getActValOnline(list, SymbolAccessImpl::kOptionOnline, *values, true, true, backEnd, &references,
                                  result, 0, nullptr, nullptr);
}
