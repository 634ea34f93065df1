#include "testhost/cj_server.h"

namespace testhost {

std::vector<CJServerCall> CHostCJServer::cjServerCalls() const {
  std::lock_guard lock(m_cjMutex);
  return m_cjCalls;
}

std::map<DWORD, CJServerJob> CHostCJServer::cjServerJobs() const {
  std::lock_guard lock(m_cjMutex);
  return m_cjs;
}

DWORD CHostCJServer::answer(CJServerCall call) {
  m_cjCalls.push_back(call);
  return call.result;
}

STDMETHODIMP CHostCJServer::getNewESJobID(DWORD* pJobID, DWORD* pStatus) {
  if (pJobID == nullptr || pStatus == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  const DWORD id = m_nextID.load();
  const bool left = id <= m_lastID.load();
  if (left) ++m_nextID;
  *pJobID = left ? id : 0;
  *pStatus = answer({"getNewESJobID", *pJobID, 0, 0, 0, left ? CJ_STATUS_DONE : CJ_RET_NO_ID});
  return S_OK;
}

STDMETHODIMP CHostCJServer::assignCJob(DWORD period, DWORD kind, DWORD jobID, DWORD* pCJ, DWORD* pStatus) {
  if (pCJ == nullptr || pStatus == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  *pCJ = 0;
  for (const auto& [id, cj] : m_cjs)
    if (cj.period == period && cj.kind == kind) *pCJ = id;
  *pStatus = answer({"assignCJob", jobID, *pCJ, period, kind, *pCJ != 0 ? CJ_STATUS_DONE : CJ_STATUS_NEW});
  return S_OK;
}

STDMETHODIMP CHostCJServer::initCJService(DWORD period, DWORD kind, DWORD cjID, IUnknown* pDecode, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  DWORD ret = 0;
  if (period == 0)
    ret = CJ_RET_MISMATCH;
  else if (!issued(cjID))
    ret = CJ_RET_NO_SUCH_JOB;
  else if (m_cjs.count(cjID) != 0 || m_jobsInCJ.count(cjID) != 0)
    ret = CJ_RET_JOB_TAKEN;
  else
    ret = openCollectionJobAs(cjID, period, kind);
  if (ret == 0) m_cjs[cjID] = CJServerJob{period, kind, {}, pDecode, 0};
  *pdwRet = answer({"initCJService", 0, cjID, period, kind, ret});
  return S_OK;
}

STDMETHODIMP CHostCJServer::startService(DWORD period, DWORD kind, DWORD jobID, DWORD cjID, DWORD count,
                                         const J6VarItem* items, IUnknown* pSink, DWORD* pdwRet) {
  if (pdwRet == nullptr || (count != 0 && items == nullptr)) return E_POINTER;
  const bool once = period == 0;
  {
    std::lock_guard lock(m_cjMutex);
    DWORD ret = 0;
    const auto cj = m_cjs.find(cjID);
    if (once ? cjID != 0 : cj == m_cjs.end())
      ret = CJ_RET_NO_SUCH_JOB;
    else if (!once && (cj->second.period != period || cj->second.kind != kind))
      ret = CJ_RET_MISMATCH;
    else if (m_jobsInCJ.count(jobID) != 0 || m_cjs.count(jobID) != 0)
      ret = CJ_RET_JOB_TAKEN;
    else {
      const HRESULT hr = cjDevice().startCyclicRead(jobID, cjID, period, kind, count, items, pSink, &ret);
      if (FAILED(hr)) return hr;
    }
    if (ret == 0 && !once) {
      cj->second.members.insert(jobID);
      m_jobsInCJ[jobID] = cjID;
      m_jobCounts[jobID] = count;
    }
    *pdwRet = answer({"startService", jobID, cjID, period, kind, ret});
    if (ret != 0) return S_OK;
  }
  if (once) runJobOnce(jobID);
  return S_OK;
}

STDMETHODIMP CHostCJServer::getJobProperties(DWORD jobID, DWORD* pKind, DWORD* pCount, DWORD* pdwRet) {
  if (pKind == nullptr || pCount == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  DWORD ret = 0;
  const auto cj = m_cjs.find(jobID);
  const auto member = m_jobsInCJ.find(jobID);
  if (cj != m_cjs.end()) {
    *pKind = cj->second.kind;
    *pCount = static_cast<DWORD>(cj->second.members.size());
  } else if (member != m_jobsInCJ.end()) {
    *pKind = m_cjs.at(member->second).kind;
    *pCount = m_jobCounts.at(jobID);
  } else {
    ret = CJ_RET_NO_SUCH_JOB;
  }
  *pdwRet = answer({"getJobProperties", jobID, 0, 0, 0, ret});
  return S_OK;
}

STDMETHODIMP CHostCJServer::removeJob(DWORD jobID, DWORD* pCJ, DWORD* pAction, DWORD* pRemaining, DWORD* pdwRet) {
  if (pCJ == nullptr || pAction == nullptr || pRemaining == nullptr || pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  *pCJ = 0;
  *pAction = 0;
  *pRemaining = 0;
  DWORD ret = 0;
  HRESULT hr = S_OK;
  if (m_cjs.count(jobID) != 0) {
    // A collection job asked to go ends with the jobs left in it.
    *pCJ = jobID;
  } else {
    hr = cjDevice().stopCyclicRead(jobID, pCJ, pRemaining, &ret);
    if (FAILED(hr) || ret != 0) {
      *pdwRet = answer({"removeJob", jobID, 0, 0, 0, FAILED(hr) ? CJ_RET_NO_SUCH_JOB : ret});
      return hr;
    }
    m_jobsInCJ.erase(jobID);
    m_jobCounts.erase(jobID);
    const auto cj = m_cjs.find(*pCJ);
    if (cj != m_cjs.end()) cj->second.members.erase(jobID);
  }
  if (*pCJ != 0 && *pRemaining != 0) {
    *pAction = CJ_ACTION_CJ_GOES_ON;
  } else if (*pCJ != 0) {
    hr = cjDevice().endCollectionJob(*pCJ, &ret);
    for (DWORD member : m_cjs[*pCJ].members) {
      m_jobsInCJ.erase(member);
      m_jobCounts.erase(member);
    }
    m_cjs.erase(*pCJ);
    if (SUCCEEDED(hr) && ret == 0) *pAction = CJ_ACTION_REMOVE_CJ;
  }
  *pdwRet = answer({"removeJob", jobID, *pCJ, 0, *pAction, ret});
  return hr;
}

STDMETHODIMP CHostCJServer::updateJob(DWORD cjID, DWORD flags, DWORD* pdwRet) {
  if (pdwRet == nullptr) return E_POINTER;
  std::lock_guard lock(m_cjMutex);
  const auto cj = m_cjs.find(cjID);
  if (cj != m_cjs.end()) ++cj->second.updates;
  *pdwRet = answer({"updateJob", 0, cjID, 0, flags, cj != m_cjs.end() ? 0 : CJ_RET_NO_SUCH_JOB});
  return S_OK;
}

}  // namespace testhost
