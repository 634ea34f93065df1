// CBoConfigType: the type's answers about the configuration variables its instances will have
// (IMC_ConfigType): address, data type and kind of a named variable, the symbols of a scope,
// descriptions of the members of a structured variable or of the current scope, and array
// bounds. It works on the type's boot-function type container and its symbol table; a base of
// the type implementation.
//
// Every method: memory-check guard, null out-pointers -> E_POINTER, result word 0, container
// loaded (else "m_pBfTypeCont or m_pSTab is invalid", 0xBE0CFFFF, E_FAIL), token for
// type-configuration access (else "protection error", 0xBE0C0010, S_OK); exceptions E_FAIL.
// Handles made here are type handles (word 10 and the constant words 0).
//
// The stream form of getCfgVarAdr asks for the object token instead (ESProtectObject) and hands
// out a new memory stream with the initial-value telegrams of all boot-function types.
//
// Threads: the host's thread.
#pragma once

#include <optional>

#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bfcfg/cfg_codes.h"
#include "co/trace/com_frame.h"
#include "co/trace/context_holder.h"
#include "co/trace/trace.h"
#include "hostif/config.h"
#include "hostif/protection.h"

class CBoConfigType : public IMC_ConfigType {
 public:
  static constexpr LONG kCfgVarLoadMask = 0xF00FC;
  // Kind-mask bits of the listing methods.
  static constexpr DWORD kListVariables = 0x1;
  static constexpr DWORD kListUserTypes = 0x2;
  static constexpr DWORD kListConstants = 0x4;

  explicit CBoConfigType(CBfBootFktTypCont* types) : m_pBfTypeCont(types) {}
  virtual ~CBoConfigType() = default;
  CBoConfigType(const CBoConfigType&) = delete;
  CBoConfigType& operator=(const CBoConfigType&) = delete;

  STDMETHOD(getCfgVarAdr)(const char* name, DWORD dwProtect, DWORD* pdwAddress, DWORD* pdwDataType, DWORD* pdwKind,
                          DWORD* pdwTypeID, char** ppTypeName, DWORD* pdwRet) override;
  STDMETHOD(getCfgVarAdr)(DWORD dwProtect, IStream** ppStream, DWORD* pdwRet) override;
  STDMETHOD(getSymbolsInRange)(DWORD dwFlags, const char* name, DWORD dwProtect, DWORD* pdwCount, char*** pppNames,
                               DWORD* pdwRet) override;
  STDMETHOD(getCfgDscByHdl)(DWORD dwFlags, CfgHdl hdl, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc,
                            DWORD* pdwRet) override;
  STDMETHOD(getCfgDsc)(DWORD dwFlags, DWORD dwProtect, DWORD* pdwCount, CfgDsc** ppDsc, DWORD* pdwRet) override;
  STDMETHOD(getCfgArrayBoundsByHdl)(CfgHdl hdl, DWORD dwProtect, LONG* pLower, LONG* pUpper, CfgDsc* pElem,
                                    DWORD* pdwRet) override;
  virtual LONG reserved() { return 0; }

  // Fills dsc (whose texts it allocates when missing) for op: 0, or the first failing code.
  [[nodiscard]] DWORD getDscForOperand(const StASMBfOperand& op, CfgDsc& dsc);
  // The type handle of op.
  static CfgHdl typeHdlOf(const StASMBfOperand& op);
  // The operand of a type handle; null for an instance handle or an unknown symbol.
  StASMBfOperandPtr typeHdlToOperand(const CfgHdl& hdl) const;

 protected:
  // The memory-check guard's object; the type implementation answers its context.
  virtual const CContextHolder* contextHolder() const { return nullptr; }

 private:
  // Container loaded and symbol table present; else the trace, 0xBE0CFFFF and false.
  [[nodiscard]] bool ensureLoaded(TraceCtx& ctx, DWORD* pdwRet);
  // The object checks of the method frame (comFrame<Gate>): container loaded (else E_FAIL),
  // then the token the method requires (CFG_RET_PROTECTION with S_OK).
  struct Gate {
    DWORD token = 0;
    DWORD required = ESProtectTypeConfig;
    std::optional<HRESULT> admit(CBoConfigType& type, TraceCtx& ctx, DWORD* result) const;
  };
  // True when the entry kind passes the kind mask.
  static bool passes(DWORD flags, LONG entryKind);
  // Describes the members of op that pass flags; the first nonzero code.
  [[nodiscard]] DWORD describeList(const StASMBfOperandList& ops, DWORD flags, std::vector<CfgDsc>& out);
  [[nodiscard]] static HRESULT handOut(std::vector<CfgDsc>& dscs, DWORD* pdwCount, CfgDsc** ppDsc);
  bool isArray(const StASMBfOperand& op) const;
  bool isStruct(const StASMBfOperand& op) const;

  CBfSymbTable* m_pSTab = nullptr;
  CBfBootFktTypCont* m_pBfTypeCont;
};
