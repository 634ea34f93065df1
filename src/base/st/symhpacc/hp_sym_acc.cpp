/*
 * Writes one simple variable over a high-priority connection. setOnlineAccess stores the online
 * service, builds the back end on it and opens the connection; setVarAccess turns the variable's
 * address into a descriptor and keeps a sample value; writeValue then converts each new value and
 * sends it through the back end. Both set-up calls must come before a write, and shutDown closes
 * the connection again. Refusals are reported in *pdwRet while the methods return S_OK.
 */
#include "base/st/symhpacc/hp_sym_acc.h"

#include <cstring>

#include "base/st/stsymtab/st_online_addr.h"
#include "base/st/symacc/engine/sy_access_impl.h"
#include "base/st/symacc/cbjobs/sy_value_list_helper.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "base/st/symhpacc/hp_connection.h"
#include "co/trace/com_frame.h"

namespace {

constexpr const char* kOpenSymText =
    "spIConnect->OpenHighPrioConnection(m_spIOnlServ, Z4O_FLOWCTRL_ON | Z4O_NO_MUX, TSAP_CON_TYP_PG, &dwTmp)";

// Address kinds of the TIS record handed to setVarAccess.
enum HpAddrKind : DWORD {
  kHpKindArea = 0,
  kHpKindImage = 1,
  kHpKindUnit = 2,
  kHpKindBlock = 3,
  kHpKindHmi = 4,
  kHpKindExtra = 5,
  kHpKindNumbered = 6,
};

}  // namespace

CHighPrioSymAcc::CHighPrioSymAcc() {
  // The variant must be empty before its first use, because VariantCopy and VariantClear free
  // whatever the old type tag says it holds.
  VariantInit(&m_valueType);
  TraceCtx ctx(__FILE__, "CHighPrioSymAcc::CHighPrioSymAcc");
  traceAt(ctx, TRACE_CTORDTOR, __LINE__, "CTOR");
}

CHighPrioSymAcc::~CHighPrioSymAcc() { VariantClear(&m_valueType); }

STDMETHODIMP CHighPrioSymAcc::setOnlineAccess(DWORD token, IUnknown* pOnline, DWORD /*dwUnused*/,
                                              IUnknown* pContext, DWORD* pdwRet) {
  const ComFrame<HpProtectionGate> frame{.function = "CHighPrioSymAcc::setOnlineAccess", .result = pdwRet,
                                         .inputs = {pOnline, pContext}, .gate = {.token = token}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    m_spIOnlServ = pOnline;
    m_backEnd = std::make_unique<SymAccess>(m_spIOnlServ);
    if (!attachHighPrio(ctx, *this, pContext, m_spIOnlServ, kConTypePG, kOpenSymText, *pdwRet)) {
      *pdwRet = kHpRetNoContext;
    }
    return S_OK;
  });
}

bool CHighPrioSymAcc::fillDescriptor(TraceCtx& ctx, const ESTisAddress& record, DWORD& result) {
  // The changes go to a copy that replaces m_addr only at the end, so a refused record cannot
  // leave a half-filled descriptor.
  SyAddrDescr addr = m_addr;
  addr.valClass = record.accessKind;
  addr.word1 = record.size;
  addr.address = record.address;
  addr.word5 = record.form;
  switch (record.form) {
    case kHpKindArea:
      // Both fields take the low 16 bits here: 0x12345 gives 0x2345 in each. kHpKindBlock and
      // kHpKindHmi keep the full value in word4 and cut only objNumber.
      addr.word4 = record.detail.value & 0xFFFF;
      addr.objNumber = static_cast<USHORT>(record.detail.value);
      break;
    case kHpKindImage:
      break;
    case kHpKindUnit:
      // A name the descriptor cannot hold is not taken, and the descriptor stays as it was.
      if (record.detail.name == nullptr || std::strlen(record.detail.name) >= SyAddrDescr::kUnitNameSize) return true;
      // The check above lets through at most kUnitNameSize - 1 characters, which leaves room for
      // the terminator.
      std::strcpy(addr.unitName, record.detail.name);
      break;
    case kHpKindBlock:
    case kHpKindHmi:
      addr.word4 = record.detail.value;
      addr.objNumber = static_cast<USHORT>(record.detail.value);
      break;
    case kHpKindExtra:
      addr.word4 = record.detail.value;
      addr.objNumber = static_cast<USHORT>(record.detail.value);
      addr.word2 = record.extra;
      break;
    case kHpKindNumbered:
      addr.word4 = record.detail.value;
      // This form carries a type number that has to be translated for word2, whereas kHpKindExtra
      // supplies word2 directly. objNumber keeps its previous value.
      addr.word2 = SymbolAccessImpl::getTypeSpecOfCode(static_cast<LONG>(record.typeNumber));
      break;
    default:
      traceAt(ctx, TRACE_ERROR, __LINE__, "bad adr");
      result = kHpRetBadAddress;
      return false;
  }
  m_addr = addr;
  return true;
}

STDMETHODIMP CHighPrioSymAcc::setVarAccess(DWORD token, ESVarAddress address, VARIANT value, DWORD* pdwRet) {
  const ComFrame<HpProtectionGate> frame{
      .function = "CHighPrioSymAcc::setVarAccess", .result = pdwRet, .gate = {.token = token}};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (m_addressSet) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "only one var supported");
      *pdwRet = kHpRetNotSupported;
      return S_OK;
    }
    // VT_ARRAY is a flag added to the element type, so VT_ARRAY | VT_I2, 0x2002, is refused while
    // plain VT_I2, 2, passes.
    if ((value.vt & VT_ARRAY) != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "only simple var supported");
      *pdwRet = kHpRetNotSupported;
      return S_OK;
    }
    fillDescriptor(ctx, address.tis, *pdwRet);
    const HRESULT hr = VariantCopy(&m_valueType, &value);
    if (FAILED(hr)) return hr;
    // The address counts as set only after the record was accepted and the copy worked. After a
    // refusal the call can be repeated; after a success further calls are turned away.
    if (*pdwRet == 0) m_addressSet = true;
    return S_OK;
  });
}

STDMETHODIMP CHighPrioSymAcc::writeValue(VARIANT value, DWORD* pdwRet) {
  const ComFrame<> frame{.function = "CHighPrioSymAcc::writeValue", .result = pdwRet};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    if (!m_spIOnlServ) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "not online");
      *pdwRet = kHpRetNotOnline;
      return S_OK;
    }
    if (!m_addressSet) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no TIS address set");
      *pdwRet = kHpRetNoAddress;
      return S_OK;
    }
    MCVarVariantList items;
    StConstantValPtr constant;
    // A value whose type does not match the one given to setVarAccess leaves constant null and
    // ends as kHpRetFailed. A code from the list conversion is passed on unchanged.
    if (SyVariantConvert::equalVariantType(value, m_valueType)) constant = SyVariantConvert::createConstValFromVariant(value);
    if (constant != nullptr) {
      *pdwRet = CSyValueListHelper::valueListFromVariant(constant.get(), &value, false, nullptr, nullptr, items);
    }
    if (constant == nullptr || *pdwRet != 0) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "error ConstantVal handling");
      if (*pdwRet == 0) *pdwRet = kHpRetFailed;
      return S_OK;
    }
    if (m_backEnd == nullptr) {
      traceAt(ctx, TRACE_ERROR, __LINE__, "no symaccess object");
      *pdwRet = kHpRetFailed;
      return S_OK;
    }
    // The arguments 1, 1 make this a complete write of one variable. Its HRESULT is returned as it
    // is, with the result code in *pdwRet.
    return m_backEnd->setSynchValOnlineExcl(m_addr, items, pdwRet, 1, 1, nullptr, nullptr, nullptr, nullptr);
  });
}

STDMETHODIMP CHighPrioSymAcc::shutDown(DWORD token) {
  const ComFrame<HpProtectionGate> frame{
      .function = "CHighPrioSymAcc::shutDown", .gate = {.token = token}, .resultRequired = false};
  return comFrame(this, frame, [&](TraceCtx& ctx) {
    // The back end was built on the online service, so it goes only when that service was
    // released; without a context both stay. The stored address and value type are kept in either
    // case.
    if (detachHighPrio(ctx, *this, m_spIOnlServ)) m_backEnd.reset();
    return S_OK;
  });
}
