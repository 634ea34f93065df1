// SyEnginePoeTransfer: the engine's online write and read (SymbolAccessImpl::setActValOnline,
// getActValOnline) as the program-unit values online take them (ISyPoeValueTransfer):
// synchronous list requests, online, whose stack addresses go through the reference list. The
// back-end the caller made for a read serves the engine as its online back-end.
//
// Thread rules: those of the engine it works over.
#pragma once

#include <vector>

#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/engine/sy_poe_online_values.h"

class SyEnginePoeTransfer final : public ISyPoeValueTransfer {
 public:
  explicit SyEnginePoeTransfer(SymbolAccessImpl& engine) : m_engine(engine) {}

  HRESULT setActValOnline(const std::vector<OperandEntryAuto>& list, const VARIANT& values,
                          const SyPouAddrList& references, DWORD& result) override;
  // backEnd may be null: the engine makes its own.
  HRESULT getActValOnline(const std::vector<OperandEntryAuto>& list, VARIANT* values, OnlVarServices* backEnd,
                          const SyPouAddrList& references, DWORD& result) override;

 private:
  SymbolAccessImpl& m_engine;
};
