// SymAccess: the device's job limits, asked once per collection-job server with the limit
// requests of the debug services (section 0xC601) and handed to the server, which plans its
// collection jobs within them.
#include "co/trace/trace.h"
#include "onl/IVarService/sym_access.h"
#include "onl/IVarService/sym_access_telegrams.h"

namespace {

using namespace sym_telegram;

// The header value of limit requests, and the requests: code 19 selector 0 (the first two
// limits), code 17 with selector 10 (the third) and 11 (the fourth).
constexpr DWORD kLimitsRequest = 127;
constexpr LONG kLimitsPairCode = 19;
constexpr LONG kLimitsOneCode = 17;
constexpr LONG kLimitsFirstSelector = 0;
constexpr LONG kLimitsThirdSelector = 10;
constexpr LONG kLimitsFourthSelector = 11;

}  // namespace

HRESULT SymAccess::initJobLimits(DWORD* pRet) {
  CComPtr<IMC_CollectionJobSymAcc> server;
  DWORD fetched = 0;
  if (FAILED(cjServer(server, &fetched))) return E_FAIL;
  return initJobLimits(*server, pRet);
}

HRESULT SymAccess::initJobLimits(IMC_CollectionJobSymAcc& server, DWORD* pRet) {
  DWORD first = 0, second = 0, done = 0;
  if (SUCCEEDED(server.getJobLimits(&first, &second, &done)) && done != 0) return S_OK;
  std::vector<ULONG> values;
  if (!askLimits(kLimitsPairCode, kLimitsFirstSelector, 2, values, pRet)) return S_OK;
  if (values.size() == 2) server.setJobLimits(values[0], values[1], 1);
  std::vector<ULONG> third, fourth;
  if (!askLimits(kLimitsOneCode, kLimitsThirdSelector, 1, third, pRet) ||
      !askLimits(kLimitsOneCode, kLimitsFourthSelector, 1, fourth, pRet))
    return S_OK;
  server.setJobLimitsEx(third.empty() ? 0 : third.front(), fourth.empty() ? 0 : fourth.front());
  return S_OK;
}

bool SymAccess::askLimits(LONG code, LONG selector, size_t count, std::vector<ULONG>& values, DWORD* pRet) {
  values.clear();
  if (!haveTransport() || !m_ydb->createYDB(kLimitsRequest, kRequestWord, 0, 0, 0, kUppLimitsSection) ||
      m_ydb->stream() == nullptr)
    return false;
  Upp_DebServiceListRes request;
  if (code == kLimitsPairCode)
    request.request19(*m_ydb->stream(), selector);
  else
    request.request17(*m_ydb->stream(), selector);
  m_ydb->CloseDataSection();
  if (const DWORD sent = m_ydb->transport()->SendSync(m_ydb->ydb()); sent != 0) {
    TraceCtx ctx(__FILE__, "SymAccess::initJobLimits");
    traceAt(ctx, TRACE_ERROR, __LINE__, "getASynchValOnlineCreate failed:0x%X", static_cast<unsigned>(sent));
    if (pRet != nullptr) *pRet = kRetServiceFailed;
    return false;
  }
  if (m_ydb->GetDataSectionHdr(kUppLimitsSection, true) != kReplyWithTelegram) return true;
  Gen_ExStream& in = *m_ydb->stream();
  Upp_DebServiceListRes reply;
  reply.read(in);
  for (size_t i = 0; i < count; ++i) {
    ULONG value = 0;
    in >> value;
    if (in.good()) values.push_back(value);
  }
  return true;
}
