// The value paths of CBoConfig: handles, access words, offline values, the online address
// record and the device form of a value.

#include "base/st/stsymtab/st_typeword.h"
#include "bo/bf/bf_variant_convert.h"
#include "bo/bfcfg/bo_config.h"

namespace {

constexpr DWORD kAreaBits[] = {CFG_ACC_AREA_100, CFG_ACC_AREA_200, CFG_ACC_AREA_400, CFG_ACC_AREA_800};
// The result of getTelAdr that stands for "no mapped address"; getTISAddress then keeps the
// original one.
constexpr ULONG kPathUnpaired = 0x7FFFFFFF;

// Counts the area bits that are set, so checkAccessFlags can refuse a read that names two or more.
int areaCount(DWORD access) {
  int n = 0;
  for (DWORD bit : kAreaBits) n += (access & bit) != 0 ? 1 : 0;
  return n;
}

// The area part of the online address word.
DWORD areaPrefix(DWORD access) {
  // If several area bits are set, the first match in this order wins. Area 100 and no area at all
  // share the default 0x40000000.
  if ((access & CFG_ACC_AREA_200) != 0) return 0x48000000;
  if ((access & CFG_ACC_AREA_400) != 0) return 0x50000000;
  if ((access & CFG_ACC_AREA_800) != 0) return 0x58000000;
  return 0x40000000;
}


}  // namespace

bool CBoConfig::setBfInstCont(CBfBootFktInstCont* cont, DWORD flags) {
  // The container can be set once: a second call returns false and leaves the first one and its
  // stamp setting unchanged.
  if (cont == nullptr || m_pBfInstCont != nullptr) return false;
  m_pBfInstCont = cont;
  if ((flags & kSeparateStamps) != 0) m_pBfInstCont->setSeparateStamps(true);
  return true;
}

// Completes the access word in place and then checks it. A read with an online connection and
// access 0 becomes CFG_ACC_ONLINE with area 100; without a connection it becomes CFG_ACC_OFFLINE.
// On false the word may already have been extended, so callers should not go on using it.
bool CBoConfig::checkAccessFlags(DWORD direction, DWORD& access) {
  const bool hasOnline = (direction & CFG_DIR_HAS_ONLINE) != 0;
  if ((access & (CFG_ACC_ONLINE | CFG_ACC_OFFLINE)) == 0) access |= hasOnline ? CFG_ACC_ONLINE : CFG_ACC_OFFLINE;
  const bool online = (access & CFG_ACC_ONLINE) != 0;
  if (online && (access & CFG_ACC_AREAS) == 0)
    access |= (direction & CFG_DIR_WRITE) != 0 ? CFG_ACC_AREA_200 : CFG_ACC_AREA_100;
  // Areas exist for online access only. This has to follow the defaults above, because an access
  // word with just an area bit may have become online there.
  if (!online && (access & CFG_ACC_AREAS) != 0) return false;
  if (online && !hasOnline) return false;
  if ((direction & CFG_DIR_READ) != 0) {
    // A read needs a single source, so online and offline together are refused. A write may name
    // both.
    if (online && (access & CFG_ACC_OFFLINE) != 0) return false;
    if (areaCount(access) >= 2) return false;
  }
  // Leaves area 200 as the one area for online writes, which is also the default set above.
  if ((direction & CFG_DIR_WRITE) != 0 && online &&
      (access & (CFG_ACC_AREA_100 | CFG_ACC_AREA_400 | CFG_ACC_AREA_800)) != 0)
    return false;
  return true;
}

CfgHdl CBoConfig::operandToCfgHdl(const StASMBfOperand& op) const {
  // Without a container there is nothing to look the value up in, and the handle then carries the
  // invalid constant ID.
  auto cid = [this](const StConstantVal* value) {
    return m_pBfInstCont == nullptr ? StConstEntryID::invalid.value() : m_pBfInstCont->getCIDOfValue(value).value();
  };
  CfgHdl hdl{};
  hdl.bfVarSID = op.getRootSID().value();
  hdl.instSID = op.getInstID().getSID().value();
  // The signed index is stored as unsigned and cast back in cfgHdlToOperand, so -1 travels as
  // 0xFFFFFFFF and returns as -1.
  hdl.instIndex = static_cast<DWORD>(op.getInstID().getIndex());
  hdl.varSID = op.getCurrentSID().value();
  hdl.typeNameSID = op.getTypeRef().value();
  hdl.typeID = op.getTypeID().value();
  hdl.minCID = cid(op.getMinVal());
  hdl.actCID = cid(op.getActVal());
  hdl.maxCID = cid(op.getMaxVal());
  hdl.fixOff = static_cast<DWORD>(op.getFixOff());
  hdl.isInstance = 1;
  return hdl;
}

StASMBfOperandPtr CBoConfig::cfgHdlToOperand(const CfgHdl& hdl) const {
  // operandToCfgHdl marks its handles with 1; a zeroed or foreign handle is turned away here.
  if (m_pBfInstCont == nullptr || hdl.isInstance != 1) return nullptr;
  const CBfInstID id(StSymbEntryID{hdl.instSID}, static_cast<LONG>(hdl.instIndex));
  // The operand is rebuilt from the variable, the instance and the three constant IDs. The
  // handle's type fields, bfVarSID and fixOff are not used on the way back.
  return m_pBfInstCont->createSimpleASMBfOperand(StSymbEntryID{hdl.varSID}, id, StConstEntryID{hdl.minCID},
                                                 StConstEntryID{hdl.actCID}, StConstEntryID{hdl.maxCID});
}

CBfBootFktInst* CBoConfig::subInstanceOf(const StASMBfOperand& op) const {
  CBfBootFktInst* owner = m_pBfInstCont == nullptr ? nullptr : m_pBfInstCont->getInst(op.getInstID());
  if (owner == nullptr) return nullptr;
  const StSymbEntryID sid = op.getCurrentSID();
  // The operand's current symbol serves twice: the owning instance supplies the index for it, and
  // both together form the ID of the sub-instance.
  return m_pBfInstCont->getInst(CBfInstID(sid, owner->getSubInstIndex(sid)));
}

// True means that the caller must return hr at once. The variant is tested before the operand
// because a bad operand clears it, so *pValue has to be an initialised VARIANT. Without a
// container *pdwRet is not written.
bool CBoConfig::readRefused(TraceCtx& ctx, const StASMBfOperand* op, VARIANT* pValue, DWORD* pdwRet, HRESULT& hr) {
  hr = S_OK;
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    hr = E_FAIL;
    return true;
  }
  if (pValue == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad variant");
    *pdwRet = CFG_RET_INTERNAL;
    return true;
  }
  if (op == nullptr || op->getActVal() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
    VariantClear(pValue);
    *pdwRet = CFG_RET_NOT_FOUND;
    return true;
  }
  return false;
}

HRESULT CBoConfig::getActValOffline(const StASMBfOperand* op, VARIANT* pValue, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::getActValOffline");
  if (HRESULT hr = S_OK; readRefused(ctx, op, pValue, pdwRet, hr)) return hr;
  if (!CfgVariantConvert::constVal2Variant(*pValue, op->getActVal())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error on constVal2Variant");
    *pdwRet = CFG_RET_INTERNAL;
  }
  return S_OK;
}

HRESULT CBoConfig::setActValOffline(const StASMBfOperand* op, const VARIANT* pValue, DWORD* pdwRet) {
  TraceCtx ctx(__FILE__, "CBoConfig::setActValOffline");
  if (m_pBfInstCont == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "invalid base");
    return E_FAIL;
  }
  if (op == nullptr || op->getActVal() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
    *pdwRet = CFG_RET_NOT_FOUND;
    return S_OK;
  }
  if (pValue == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad variant");
    *pdwRet = CFG_RET_INTERNAL;
    return S_OK;
  }
  *pdwRet = widenCfgCode(static_cast<DWORD>(m_pBfInstCont->setActValByOperand(op, *pValue)));
  // A failed assignment is reported through the widened code in *pdwRet, not through the HRESULT.
  return S_OK;
}

bool CBoConfig::getTISAddress(const StASMBfOperand* op, DWORD access, SyAddrDescr& addr) {
  TraceCtx ctx(__FILE__, "CBoConfig::getTISAddress");
  if (op == nullptr || op->getActVal() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
    return false;
  }
  const StConstantVal* value = op->getActVal();
  addr.valClass = static_cast<DWORD>(stdTypeToValClass(value->getTypeCode()));
  ULONG address = static_cast<ULONG>(value->getAddress());
  if (m_pBfInstCont != nullptr && m_pBfInstCont->types() != nullptr) {
    // The mapped address replaces the value's own one if there is a mapping; otherwise, or without
    // type information, the original stays.
    const ULONG mapped = m_pBfInstCont->types()->getTelAdr(address);
    if (mapped != kPathUnpaired) address = mapped;
  }
  // The area goes into the top bits by OR, so the address itself must leave them free: address
  // 0x10 with area 400 becomes 0x50000010.
  addr.address = static_cast<DWORD>(address) | areaPrefix(access);
  addr.word2 = 0;
  addr.word5 = 0;
  CLogAddr logAddr;
  // A non-zero return means failure. The address fields are already filled by then, so addr counts
  // only when the method returns true.
  if (getObjLogAddr(logAddr) != 0) return false;
  SHORT first = 0;
  SHORT second = 0;
  logAddr.get(first, second);
  addr.objNumber = static_cast<USHORT>(second);
  return true;
}

bool CBoConfig::convertToMCVar(const StASMBfOperand* op, const VARIANT& value, CfgMCVar& out) {
  TraceCtx ctx(__FILE__, "CBoConfig::convertToMCVar");
  if (op == nullptr || op->getActVal() == nullptr) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
    return false;
  }
  const StConstantVal* act = op->getActVal();
  // The device takes the variable's own type: the caller's VARIANT is converted to it, so a
  // VT_I4 never lands as integer bytes in a REAL variable.
  OwnedVariant own;
  OwnedVariant converted;
  // The engineering value is converted just to learn its VARIANT type, which then is the target
  // type for the caller's value. Text that can't be read as a number fails here for a numeric
  // variable.
  if (!CfgVariantConvert::constVal2Variant(own.v, act) ||
      FAILED(VariantChangeType(&converted.v, &value, 0, own.v.vt))) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToMCVar");
    return false;
  }
  CfgMCVar device;
  if (!CfgVariantConvert::variant2MCVarValue(converted.v, device)) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "error convertToMCVar");
    return false;
  }
  // Set after variant2MCVarValue so that the class of the variable, not one derived from the
  // VARIANT, ends up in the record. The address is the unmapped one; getTISAddress puts the mapped
  // form into its own record.
  device.valClass = static_cast<DWORD>(stdTypeToValClass(act->getTypeCode()));
  device.address = static_cast<DWORD>(act->getAddress());
  // Assigned at the very end, so out is unchanged after a failure.
  out = device;
  return true;
}

// All or nothing: one operand without a value empties the list and gives false. The entries are
// clones and do not change with the operands. An empty operand list gives true and an empty
// result.
bool CBoConfig::makeCValList(const std::vector<const StASMBfOperand*>& ops, std::vector<StConstantValPtr>& values) {
  values.clear();
  for (const StASMBfOperand* op : ops) {
    if (op == nullptr || op->getActVal() == nullptr) {
      values.clear();
      return false;
    }
    values.push_back(op->getActVal()->clone());
  }
  return true;
}

bool CBoConfig::convertToVariant(const StASMBfOperand* op, const CfgMCVar& in, VARIANT& out) {
  TraceCtx ctx(__FILE__, "CBoConfig::convertToVariant");
  OwnedVariant own;
  if (op == nullptr || op->getActVal() == nullptr || !CfgVariantConvert::constVal2Variant(own.v, op->getActVal())) {
    traceAt(ctx, TRACE_ERROR, __LINE__, "bad operand");
    return false;
  }
  // The device answers in the variable's own value class, whatever the record says.
  CfgMCVar typed = in;
  typed.valClass = static_cast<DWORD>(stdTypeToValClass(op->getActVal()->getTypeCode()));
  OwnedVariant read;
  // The converted type must match the type of the engineering value exactly; otherwise the answer
  // is refused and out keeps its content.
  if (!CfgVariantConvert::mcVar2Variant(read.v, typed) || read.v.vt != own.v.vt) return false;
  VariantClear(&out);
  out = read.v;
  // The plain assignment above copied any string or array pointer as well. Marking the local
  // VARIANT empty leaves out as the single owner and prevents a double release.
  read.v.vt = VT_EMPTY;
  return true;
}
