// The retain-data jobs: the export reads the object's retain blocks from the device into
// "objdata.xml" of the caller's folder, the import writes the file's blocks back to the device.
// The file and the transfer belong to CSymTOXMLHelper; the job supplies its interfaces and the
// progress: an internal entity for the job and a data entity that the helper finishes itself.
#include "base/progress/progress_fn_entity.h"
#include "base/progress/progress_helper.h"
#include "base/progress/progress_impl.h"
#include "base/st/symxml/symtoxml.h"
#include "bo/bo/bo_thread.h"
#include "co/trace/trace.h"

namespace {

constexpr double kRetainWeight = 1.0;
// Both jobs register their internal entity under the export's name.
constexpr const char* kInternalEntity = "BOExportOnlineDataInternal";

}  // namespace

DWORD CBOThread::internalExportOnlineData(IMC_ProcessProgress* callback) {
  return runRetainJob(callback, "CBOThread::internalExportOnlineData", "BOExportOnlineData",
                      &CSymTOXMLHelper::exportRetainData, "exportRetainData failed");
}

DWORD CBOThread::internalImportOnlineData(IMC_ProcessProgress* callback) {
  return runRetainJob(callback, "CBOThread::internalImportOnlineData", "BOImportOnlineData",
                      &CSymTOXMLHelper::importRetainData, "importRetainData failed");
}

CComPtr<IMC_PmObjectData> CBOThread::projectObjectData() {
  CComPtr<IMC_Context> context = m_ifContext.getInterface();
  CComPtr<IMC_PmObjectData> data;
  if (context) context->QueryInterface(uuidof<IMC_PmObjectData>(), reinterpret_cast<void**>(&data.p));
  return data;
}

DWORD CBOThread::runRetainJob(IMC_ProcessProgress* callback, const char* fn, const char* dataEntityName,
                              DWORD (CSymTOXMLHelper::*transfer)(const String&), const char* transferFailed) {
  DWORD result = 0;
  CComPtr<IUnknown> online = m_ifOnline.getInterface();
  CComPtr<IMC_Ident> instance = m_ifInstance.getInterface();
  CComPtr<IMC_PmObjectData> objectData = projectObjectData();
  // Failures before the entities exist reach the caller under the job's own component.
  CProcessFinishedCaller finish(callback, &result, kOwnComponentPart);
  if (callback == nullptr || !online || !instance || !objectData) {
    traceObj(TRACE_ERROR, __LINE__, fn, "invalid pointer");
    return result = kFailure;
  }
  CProgressConcManager conc(callback);
  if (conc.getConcentrator() == nullptr) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error creating concentrator");
    return result = kFailure;
  }
  CFnProgressEntityManager internal(conc.getConcentrator(), String(kInternalEntity), kRetainWeight, &result,
                                    kComponentPart);
  // The helper finishes the data entity; the job only when the helper did not.
  CFnProgressEntityManager dataManager(conc.getConcentrator(), String(dataEntityName), kRetainWeight, nullptr,
                                       kComponentPart);
  CComPtr<IMC_ProcessProgress> data = dataManager.take();
  if (internal.entity() == nullptr || !data) {
    traceObj(TRACE_ERROR, __LINE__, fn, "error creating entities");
    conc.getConcentrator()->unregisterAllEntities();
    return result = kFailure;
  }
  finish.detach();
  if (!canContinue(internal.entity())) result = kCancelled;
  CSymTOXMLHelper helper;
  if (!helper.setIdent(instance) || !helper.setOnline(online) || !helper.setCallback(data) ||
      !helper.setObjectData(objectData)) {
    traceObj(TRACE_ERROR, __LINE__, fn, "init XML helper failed");
    result = kFailure;
  }
  // An ended job (the object went offline or shut down) sends nothing more to the device.
  helper.stopSendingWhen(sendStop());
  if (result == 0) {
    result = (helper.*transfer)(m_strFileName);
    if (result != 0) traceObj(TRACE_ERROR, __LINE__, fn, transferFailed);
  }
  if (result != 0 && !conc.getConcentrator()->entityFinished(data))
    processFinished(data, CProcessFinishedCaller::widenResult(result, kComponentPart));
  helper.reset();
  return result;
}
