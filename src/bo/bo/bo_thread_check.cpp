// The instance class's step of the check job: the configuration check of its boot-function
// tree, with the project's object accessor for the checks that look at other objects.
#include "bo/bo/bo_thread.h"
#include "hostif/config.h"
#include "hostif/protection.h"

DWORD CBOThread::internalCheckConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  CComPtr<IMC_PmObjectAccessor> accessor = m_ifObjectAccessor.getInterface();
  CComQIPtr<IMC_InternalConfig> config(m_ifInstance.getInterface());
  const InstanceCall step{.function = "CBOThread::internalCheckConfig",
                          .callName = "BOCheckConfigAll",
                          .internalName = "BOCheckConfigInternal",
                          .pointerText = "pointer is invalid",
                          .haveInterface = accessor && config,
                          .failureText = "checkCfgAll failed",
                          .failurePrefixed = false,
                          .call = [&](IMC_ProcessProgress* e, DWORD* ret) {
                            return config->checkCfgAll(ESProtectObject, e, accessor, ret);
                          }};
  return runInstanceCall(step, handler, entity);
}
