// The build and clean jobs: the instance writes its consistency entries into the project, or
// removes them. Neither puts out a closing message; the caller learns the end from the entities.
#include "bo/boframe/frame/frame_thread.h"

#include "hostif/instance.h"
#include "hostif/protection.h"

// Each job runs in two layers. The outer method passes runEntry its entry names and a lambda that
// forwards to the matching Data method. That method queries the instance for
// IMC_InternalConsistency, describes the one call to make in an InstanceCall, and returns what
// runInstanceCall gives back.
DWORD CBOFrameThread::internalBuild(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  const EntryNames names{"CBOFrameThread::internalBuild", "BOBuildData", "BOBuildInternal"};
  return runEntry(names, handler, callback,
                  [&](IMC_ProcessProgress* data) { return internalBuildData(handler, data); });
}

DWORD CBOFrameThread::internalClean(CmMessageHandler* handler, IMC_ProcessProgress* callback) {
  const EntryNames names{"CBOFrameThread::internalClean", "BOCleanData", "BOCleanInternal"};
  return runEntry(names, handler, callback,
                  [&](IMC_ProcessProgress* data) { return internalCleanData(handler, data); });
}

DWORD CBOFrameThread::internalBuildData(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  // The query leaves the pointer empty if the instance doesn't offer this interface. The lambda
  // below dereferences it unchecked, so haveInterface has to carry that result to runInstanceCall.
  CComQIPtr<IMC_InternalConsistency> consistency(m_ifInstance.getInterface());
  const InstanceCall step{.function = "CBOFrameThread::internalBuildData",
                          .callName = nullptr,
                          .internalName = "BOBuildDataInternal",
                          .pointerText = "bad interface",
                          .haveInterface = static_cast<bool>(consistency),
                          .failureText = "createAndSetConsistencyEntries failed",
                          .failurePrefixed = true,
                          .call = [&](IMC_ProcessProgress*, DWORD* ret) {
                            // The call demands this extra output, but its value is dropped here;
                            // only ret goes back to runInstanceCall.
                            DWORD unused = 0;
                            return consistency->createAndSetConsistencyEntries(ESProtectObject, &unused, ret);
                          }};
  return runInstanceCall(step, handler, entity);
}

DWORD CBOFrameThread::internalCleanData(CmMessageHandler* handler, IMC_ProcessProgress* entity) {
  CComQIPtr<IMC_InternalConsistency> consistency(m_ifInstance.getInterface());
  // The lambda captures the local smart pointer by reference, so the step is valid only until this
  // method returns and must not be kept for later.
  const InstanceCall step{.function = "CBOFrameThread::internalCleanData",
                          .callName = nullptr,
                          .internalName = "BOCleanDataInternal",
                          .pointerText = "bad interface",
                          .haveInterface = static_cast<bool>(consistency),
                          .failureText = "removeConsistencyEntries failed",
                          .failurePrefixed = true,
                          .call = [&](IMC_ProcessProgress*, DWORD* ret) {
                            // Uses the same ESProtectObject selector as the build; change both
                            // together, or clean would no longer ask for what build wrote.
                            return consistency->removeConsistencyEntries(ESProtectObject, ret);
                          }};
  return runInstanceCall(step, handler, entity);
}
