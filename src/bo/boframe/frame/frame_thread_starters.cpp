// The starters of the worker jobs besides the download: each checks and registers what its
// job needs on the host's thread, stores the job's words and starts the thread.
#include "bo/boframe/frame/frame_thread.h"

#include "co/com/co_ifcookie.h"
#include "co/trace/trace.h"
#include "hostif/ident.h"

// Differs from uploadWithValues in the words it fills: it hands on a second progress callback and
// a flag, and puts 0 where the other passes arg1.
DWORD CBOFrameThread::upload(IMC_ProcessProgress* callback, IMC_ProcessProgress* second, DWORD contents, DWORD arg,
                             DWORD versionConstant, DWORD flag) {
  return startTransferJob(kJobUpload, "CBOFrameThread::upload", callback, 0, second, contents, arg, versionConstant,
                          flag);
}

// Starts the same kJobUpload under the same trace name as upload, with no second callback and a
// flag of 0.
DWORD CBOFrameThread::uploadWithValues(IMC_ProcessProgress* callback, DWORD arg1, DWORD contents, DWORD arg2,
                                       DWORD versionConstant) {
  return startTransferJob(kJobUpload, "CBOFrameThread::upload", callback, arg1, nullptr, contents, arg2,
                          versionConstant, 0);
}

// The lambda captures the parameters by reference, so startJob has to run it before this method
// returns. The job itself finds its input in m_ifUpdateSource and m_dwJobFlags.
DWORD CBOFrameThread::update(IMC_ProcessProgress* callback, DWORD source, DWORD contents) {
  constexpr const char* fn = "CBOFrameThread::update";
  return startJob(kJobUpdate, fn, callback, 0, [&]() -> DWORD {
    CComPtr<IMC_Ident> ident;
    if (source != 0) {
      // Attach takes over the reference that getFromGlobal returns without adding one. The
      // interface asked for must stay IMC_Ident, because the cast relies on it.
      ident.Attach(static_cast<IMC_Ident*>(co_ifcookie::getFromGlobal(source, uuidof<IMC_Ident>())));
      if (!ident) {
        traceObj(TRACE_ERROR, __LINE__, fn, "no source object under word 0x%X", source);
        return kFailure;
      }
    }
    // With a source word of 0 ident is null, and that null is what gets registered.
    if (!m_ifUpdateSource.setInterface(ident)) {
      traceObj(TRACE_ERROR, __LINE__, fn, "register interfaces failed");
      return kFailure;
    }
    // internalUpdateData reads this word as the mask of the steps to run.
    m_dwJobFlags = contents;
    return 0;
  });
}

// Common start of check, build and clean, which differ in job code and trace name. The accessor is
// registered first; if that fails, its code is returned and the option words keep their old
// values.
DWORD CBOFrameThread::startBuildJob(DWORD job, const char* function, IMC_ProcessProgress* callback,
                                    DWORD accessorWord, DWORD typeOptions, DWORD consistency) {
  return startJob(job, function, callback, kNeedsType, [&]() -> DWORD {
    if (const DWORD code = registerObjectAccessor(accessorWord, function); code != 0) return code;
    // Receives what check, build and clean call versionConstant. internalDownloadSysVar tests a
    // bit of the same member to choose its layout.
    m_dwTypeOptions = typeOptions;
    m_dwConsistency = consistency;
    return 0;
  });
}

DWORD CBOFrameThread::check(IMC_ProcessProgress* callback, DWORD accessor, DWORD versionConstant, DWORD consistency) {
  return startBuildJob(kJobCheck, "CBOFrameThread::check", callback, accessor, versionConstant, consistency);
}

DWORD CBOFrameThread::build(IMC_ProcessProgress* callback, DWORD accessor, DWORD versionConstant, DWORD consistency) {
  return startBuildJob(kJobBuild, "CBOFrameThread::build", callback, accessor, versionConstant, consistency);
}

DWORD CBOFrameThread::clean(IMC_ProcessProgress* callback, DWORD accessor, DWORD versionConstant, DWORD consistency) {
  return startBuildJob(kJobClean, "CBOFrameThread::clean", callback, accessor, versionConstant, consistency);
}

// Needs both the online connection and the type, as the two flags tell startJob. The lambda just
// stores three words and cannot fail.
DWORD CBOFrameThread::onlineCopy(IMC_ProcessProgress* callback, DWORD copyFlags, DWORD source, DWORD target) {
  return startJob(kJobOnlineCopy, "CBOFrameThread::onlineCopy", callback, kNeedsOnline | kNeedsType, [&]() -> DWORD {
    m_dwJobFlags = copyFlags;
    m_dwCopySource = source;
    m_dwCopyTarget = target;
    return 0;
  });
}
