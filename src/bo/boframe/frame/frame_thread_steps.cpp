// The section steps of the download: the instance writes its section into the download file
// (through its download interface, so on its own thread), the step reads the section back and
// hands the content to the configuration stream, whose new file the version check began.
#include <memory>

#include "base/fs/fs_boottel.h"
#include "base/fs/fs_data.h"
#include "base/fs/fs_seman.h"
#include "base/progress/progress_helper.h"
#include "bo/boframe/units_section.h"
#include "bo/boframe/frame/frame_thread.h"
#include "bo/boframe/frame/job_steps.h"
#include "co/settings/rtmm.h"
#include "co/trace/trace.h"
#include "hostif/instance.h"
#include "hostif/protection.h"
#include "onl/YDBservice/config_to_stream.h"

namespace {

// The header's second value.
constexpr LONG kHeaderSecond = 1;

// The three fetch functions give the instance's differently named calls one signature, so that a
// SectionStep can hold any of them as its fetch.
HRESULT fetchHeader(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getHeaderStream(ESProtectObject, stream, ret);
}
HRESULT fetchUnits(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getUnitStream(ESProtectObject, stream, ret);
}
HRESULT fetchSysVar(IMC_InternalDownload* instance, IStream* stream, DWORD* ret) {
  return instance->getSysVarStream(ESProtectObject, stream, ret);
}

using SendResult = CBOFrameThread::SendResult;

using namespace job_steps;

// The unique_ptr gives up ownership at once, because the section manager takes over the raw
// pointer.
FsSecCl* makeBootTels() { return std::make_unique<FsSecBootTels>().release(); }

using SectionClass = CBOFrameThread::SectionClass;

// What makes a new section of the class for OpenSect (the manager owns it).
FsSecFactory factoryOf(SectionClass cls) {
  // kPlain gets an empty factory, which leaves the making of the section to OpenSect.
  switch (cls) {
    case SectionClass::kData: return &FsSecData::create;
    case SectionClass::kBootTels: return &makeBootTels;
    default: return {};
  }
}

// Checks the section that OpenSect really delivered, since one already in the file may be of
// another class. A null section fails for every class, and kPlain accepts just what is neither
// FsSecData nor FsSecBootTels.
bool isOfClass(FsSecCl* section, SectionClass cls) {
  const bool data = dynamic_cast<FsSecData*>(section) != nullptr;
  const bool tels = dynamic_cast<FsSecBootTels*>(section) != nullptr;
  switch (cls) {
    case SectionClass::kData: return data;
    case SectionClass::kBootTels: return tels;
    default: return section != nullptr && !data && !tels;
  }
}
}  // namespace

// The common course of a section step: check the input, open the section, let the instance fill
// it, unlock it, then let send read it and pass the content to the stream. The step supplies
// names, class, fetch call and failure texts; send supplies the part that depends on the format.
// The first failure decides the result, and the later stages are skipped.
DWORD CBOFrameThread::runSectionStep(const SectionStep& step, CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                     ConfigTOStream* stream, DWORD options, IStorage* storage,
                                     const std::function<SendResult(FsSecCl& section)>& send) {
  FsSectMan file(storage);
  CComPtr<IMC_Ident> ident = m_ifInstance.getInterface();
  CComPtr<IMC_InternalDownload> instance;
  if (ident) ident->QueryInterface(uuidof<IMC_InternalDownload>(), reinterpret_cast<void**>(&instance.p));
  DWORD result = 0;
  const StepScope stepScope(step.function, entity, result);
  if (entity == nullptr || handler == nullptr || stream == nullptr || storage == nullptr || !instance) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "invalid pointer");
    result = kFailure;
  } else if (!canContinue(entity)) {
    // A cancelled job leaves without putOutResult, so no message is put out for it. The code is
    // assigned as well as returned because result was handed to stepScope.
    return result = kCancelled;
  } else if (step.restricted && (options & kOptionRestricted) != 0) {
    // A step marked restricted is refused under kOptionRestricted before its section is opened, so
    // the download file gets no section from it.
    result = kRestricted;
  }
  FsSecCl* section = nullptr;
  // The class test belongs to the opening: internalDownloadSysVar casts the section to FsSecData
  // without a further check and relies on it.
  if (result == 0 && (file.OpenSect(step.section, section, FS_OPEN_CREATE, factoryOf(step.sectionClass)) != 0 ||
                      !isOfClass(section, step.sectionClass))) {
    traceObj(TRACE_ERROR, __LINE__, step.function, "OpenSect failed");
    result = kFailure;
  }
  if (result == 0) {
    CComPtr<IStream> content;
    section->getIStreamPtr(&content.p);
    DWORD ret = 0;
    // A section that yields no stream is treated like a failed fetch: E_FAIL with ret still 0 ends
    // as kFailure below.
    const HRESULT hr = content ? step.fetch(instance, content, &ret) : E_FAIL;
    // The step's reference to the stream is given up before the section is unlocked and read back.
    content.Release();
    if (FAILED(hr) || ret != 0) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "%s", step.fetchFailure);
      // The instance's own code goes to the caller when it gave one; a bare failed HRESULT becomes
      // kFailure.
      result = ret != 0 ? ret : kFailure;
    } else if (section->Unlock() != 0) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "StreamError");
      // send must not run on a section that could not be unlocked, so this branch comes before it
      // in the chain.
      result = kFailure;
    } else if (const SendResult how = send(*section); how == SendResult::kReadFailed) {
      // The two failures of send are kept apart: content that cannot be read back is a plain
      // kFailure, while content the stream did not take becomes kStreamRefused.
      traceObj(TRACE_ERROR, __LINE__, step.function, "StreamError");
      result = kFailure;
    } else if (how == SendResult::kRefused) {
      traceObj(TRACE_ERROR, __LINE__, step.function, "%s", step.sendFailure);
      result = kStreamRefused;
      // Puts the stream's own reason into the handler ahead of the general result that
      // putOutResult adds below.
      stream->reportLastError(handler, nullptr);
    }
  }
  putOutResult(handler, result);
  return result;
}

// The shared answer of the steps that have no work in this class. It tests the pointers for
// answerStep and names kNotSupported as the code; neither the stream nor the storage is touched.
DWORD CBOFrameThread::notSupportedStep(IMC_ProcessProgress* entity, CmMessageHandler* handler, ConfigTOStream* stream,
                                       IStorage* storage) {
  return answerStep("CBOFrameThread::notSupportedStep", entity,
                    entity != nullptr && handler != nullptr && stream != nullptr && storage != nullptr, kNotSupported);
}

// ---- the frame's steps ----

DWORD CBOFrameThread::internalDownloadHeader(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOFrameThread::internalDownloadHeader", "Header", true, SectionClass::kPlain, &fetchHeader,
                                "getHeaderStream failed", "download to-header failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    DWORD value = 0;
    section >> value;
    // Tested after the extraction, because a section that is too short shows it only once a read
    // has been tried. The value must not reach the stream before that.
    if (!readable(section)) return SendResult::kReadFailed;
    return sent(stream->addHeader(static_cast<LONG>(value), kHeaderSecond));
  });
}

// Reads the whole units section into two containers, then recasts them in the stream's own types:
// the conversion entries as a list, the current unit of each dimension as a map.
DWORD CBOFrameThread::internalDownloadUnits(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                            ConfigTOStream* stream, DWORD options, IStorage* storage) {
  static const SectionStep step{"CBOFrameThread::internalDownloadUnits", "Units", true, SectionClass::kPlain, &fetchUnits,
                                "getUnitStream failed", "download units failed"};
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    UnitConvList list;
    CurrentUnitMap current;
    readUnitsSection(section, list, current);
    // Stands before the conversion so that a table read just in part is never handed to the
    // stream.
    if (!readable(section)) return SendResult::kReadFailed;
    YdbUnitInfoList units;
    for (const UnitConvEntry& e : list) units.push_back(YdbUnitInfo{e.id, e.factor, e.offset});
    YdbUnitPairMap pairs;
    for (const auto& [dimension, unit] : current) pairs[static_cast<DWORD>(dimension)] = static_cast<DWORD>(unit);
    return sent(stream->addUnitTabel(units, pairs));
  });
}

DWORD CBOFrameThread::internalDownloadSysVar(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD options, IStorage* storage) {
  // The false makes this step run under kOptionRestricted too, unlike header and units. kData is
  // needed for the cast in the lambda.
  static const SectionStep step{"CBOFrameThread::internalDownloadSysVar", "SysVarDefaultWerte", false,
                                SectionClass::kData, &fetchSysVar, "getSysVarStream failed", "download SysVar failed"};
  // The layout follows the type options of the job: kSvsTyped with the bit kTypeOptionTypedSysVar
  // set, kSvsPlain without it.
  const DWORD layout = (m_dwTypeOptions & kTypeOptionTypedSysVar) != 0 ? ConfigTOStream::kSvsTyped
                                                                        : ConfigTOStream::kSvsPlain;
  return runSectionStep(step, handler, entity, stream, options, storage, [&](FsSecCl& section) {
    // Here the stream does the reading, so the state of the section is tested before the call and
    // not after an extraction.
    if (!readable(section)) return SendResult::kReadFailed;
    return sent(stream->addSVSDataSection(static_cast<FsSecData&>(section), layout));
  });
}

// Activation, both forms of configuration and alarm settings go to notSupportedStep. Mind the
// argument order: these methods take the handler first, notSupportedStep the entity.
DWORD CBOFrameThread::internalDownloadActivation(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                                 ConfigTOStream* stream, DWORD /*options*/, IStorage* storage) {
  return notSupportedStep(entity, handler, stream, storage);
}

// The form with the extra flag for a differing complement. The flag changes nothing here, and the
// answer is the same as from the shorter form.
DWORD CBOFrameThread::internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD /*options*/, IStorage* storage,
                                             bool /*complementDiffers*/) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalDownloadConfig(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD /*options*/, IStorage* storage) {
  return notSupportedStep(entity, handler, stream, storage);
}

DWORD CBOFrameThread::internalDownloadAlmCfg(CmMessageHandler* handler, IMC_ProcessProgress* entity,
                                             ConfigTOStream* stream, DWORD /*options*/, IStorage* storage) {
  return notSupportedStep(entity, handler, stream, storage);
}
