/*
 * Ties an entity's finish to a scope: the constructor registers the entity and the destructor
 * reports the job's result for it, unless take has emptied the pointer.
 */
#include "base/progress/progress_fn_entity.h"

#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"

CFnProgressEntityManager::CFnProgressEntityManager(CProgressConcentrator* conc, const String& name, double weight,
                                                   const DWORD* result, DWORD componentPart)
    : m_pResult(result), m_componentPart(componentPart) {
  if (conc != nullptr) CProgressEntityManager::createEntity(&m_spEntity.p, conc, name, weight);
}

CFnProgressEntityManager::~CFnProgressEntityManager() {
  // The result is read only now, so the DWORD behind m_pResult must outlive this object.
  if (m_spEntity && m_pResult != nullptr)
    processFinished(m_spEntity, CProcessFinishedCaller::widenResult(*m_pResult, m_componentPart));
}

CComPtr<IMC_ProcessProgress> CFnProgressEntityManager::take() {
  CComPtr<IMC_ProcessProgress> entity;
  entity.Attach(m_spEntity.Detach());
  return entity;
}
