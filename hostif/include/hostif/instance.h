// Interfaces of a technology-object instance that the host calls beyond persistence and
// shadows: IMC_TObject and IMC_ObjectInstance (rebuild the instance's data from its type),
// IMC_InternalConsistency (the instance's version entries in the project). Methods keep the
// host's slot order.
//
// Called on the thread that holds the interface.
#pragma once

#include "hostif/async_execute.h"
#include "hostif/process_progress.h"
#include "hostif/type_config.h"
#include "platform/apartment_proxy.h"
#include "platform/compiler.h"
#include "platform/guid.h"
#include "platform/storage.h"
#include "platform/types.h"
#include "platform/unknown.h"
#include "platform/variant.h"

// The one method matches that of IMC_ObjectInstance in name and signature. An object that inherits
// both interfaces therefore satisfies both with a single setInitial override, and a caller gets
// the same rebuild through either one.
struct DECLSPEC_NOVTABLE IMC_TObject : IUnknown {
  // There are two results to read: the returned HRESULT tells whether the call itself went
  // through, *pdwRet carries the framework's result. Check the HRESULT first, since a call that
  // never reached the object cannot have filled *pdwRet.
  STDMETHOD(setInitial)(DWORD* pdwRet) PURE;

 protected:
  // Protected and non-virtual: deleting through an interface pointer does not compile, so the
  // lifetime stays with AddRef and Release. A virtual destructor would also add entries to the
  // method table and break the host's slot order.
  ~IMC_TObject() = default;
};
// The id stands for this exact method table. Callers find the interface by the id and then call by
// slot, so reordering, inserting or removing a method under the same id makes existing callers
// land in the wrong one.
QVX_DECLARE_UUID(IMC_TObject, "A4842DAE-859C-484E-A918-5B592AA2F808");
// Stands in for the instance when the caller sits in another apartment. It keeps no state of its
// own and adds no checks: arguments and result pass through call() of the base class.
class CTObjectProxy final : public platform::ApartmentProxy<IMC_TObject> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(setInitial)(DWORD* pdwRet) override {
    // The member pointer names a virtual method, so calling through it reaches the override of the
    // object it is applied to, not this proxy's. Naming the wrong method with the same parameter
    // types would still compile.
    return call(&IMC_TObject::setInitial, pdwRet);
  }
};
// Ties the proxy class to its interface. It stands after the class because it names it; an
// interface without such a line has no proxy declared here.
QVX_APARTMENT_PROXY(IMC_TObject, CTObjectProxy);

// Unlike IMC_TObject this interface has no proxy in this header, so use it on the thread that
// holds it.
struct DECLSPEC_NOVTABLE IMC_ObjectInstance : IUnknown {
  STDMETHOD(setInitial)(DWORD* pdwRet) PURE;

 protected:
  ~IMC_ObjectInstance() = default;
};
QVX_DECLARE_UUID(IMC_ObjectInstance, "27F2CB0C-E505-4939-96EA-DED15CEF9FBF");

// In the three methods dwProtect comes first and the framework result last.
// createAndSetConsistencyEntries and removeConsistencyEntries are the opposite pair, and the check
// takes a display because one result code cannot name several problems.
struct DECLSPEC_NOVTABLE IMC_InternalConsistency : IUnknown {
  // Problems are reported on the display (an error display, usually the progress callback).
  STDMETHOD(checkConsistencyEntriesAndCount)(DWORD dwProtect, IUnknown* pDisplay, DWORD* pdwRet) PURE;
  // Two DWORD pointers stand side by side here. Exchanged arguments compile without a warning and
  // put the value where the caller looks for the result code.
  STDMETHOD(createAndSetConsistencyEntries)(DWORD dwProtect, DWORD* pdwValue, DWORD* pdwRet) PURE;
  STDMETHOD(removeConsistencyEntries)(DWORD dwProtect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalConsistency() = default;
};
QVX_DECLARE_UUID(IMC_InternalConsistency, "41218046-204C-4614-8B4D-E59198BA570D");
class CInternalConsistencyProxy final : public platform::ApartmentProxy<IMC_InternalConsistency> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(checkConsistencyEntriesAndCount)(DWORD dwProtect, IUnknown* pDisplay, DWORD* pdwRet) override {
    // pDisplay travels as a plain IUnknown, so the receiver has to query it for the error display
    // interface it wants to report on.
    return call(&IMC_InternalConsistency::checkConsistencyEntriesAndCount, dwProtect, pDisplay, pdwRet);
  }
  STDMETHOD(createAndSetConsistencyEntries)(DWORD dwProtect, DWORD* pdwValue, DWORD* pdwRet) override {
    return call(&IMC_InternalConsistency::createAndSetConsistencyEntries, dwProtect, pdwValue, pdwRet);
  }
  STDMETHOD(removeConsistencyEntries)(DWORD dwProtect, DWORD* pdwRet) override {
    return call(&IMC_InternalConsistency::removeConsistencyEntries, dwProtect, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalConsistency, CInternalConsistencyProxy);

// The instance's current configuration; the description text is CoTaskMem, the caller's.
struct DECLSPEC_NOVTABLE IMC_Configuration : IUnknown {
  // The caller provides the ConfigurationDsc itself and the call fills it in. Only the text inside
  // is a separate allocation, to be released with CoTaskMemFree before the record is reused or
  // dropped.
  STDMETHOD(getCfgActConfiguration)(ConfigurationDsc* pDsc, DWORD* pdwRet) PURE;
  // Not the mirror image of the getter: it takes just a configuration number, while the getter
  // returns a whole description.
  STDMETHOD(setCfgActConfiguration)(DWORD dwCfg, DWORD* pdwRet) PURE;

 protected:
  ~IMC_Configuration() = default;
};
QVX_DECLARE_UUID(IMC_Configuration, "E29FDD81-6AEB-408A-AB2A-F6614D432B0F");
class CConfigurationProxy final : public platform::ApartmentProxy<IMC_Configuration> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getCfgActConfiguration)(ConfigurationDsc* pDsc, DWORD* pdwRet) override {
    return call(&IMC_Configuration::getCfgActConfiguration, pDsc, pdwRet);
  }
  STDMETHOD(setCfgActConfiguration)(DWORD dwCfg, DWORD* pdwRet) override {
    return call(&IMC_Configuration::setCfgActConfiguration, dwCfg, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_Configuration, CConfigurationProxy);

// Check, build and clean run as jobs that report their end to the callback themselves.
struct DECLSPEC_NOVTABLE IMC_CheckAndBuild : IUnknown {
  // Because the work runs as a job, the call can return before the check is finished. Take the
  // outcome from the callback and keep what the job needs alive until the callback has reported
  // the end.
  STDMETHOD(checkAll)(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) PURE;
  // dwOption and dwProtect are neighbours of the same type, so the compiler does not notice when
  // they are exchanged. The order is callback, option, protection, as in checkAll and cleanAll.
  STDMETHOD(buildAll)(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) PURE;
  // The names are a CoTaskMem array of CoTaskMem texts.
  STDMETHOD(getExtraBuildDepsObjNameList)(DWORD dwArg1, DWORD dwArg2, DWORD* pdwCount, LPSTR** ppNames,
                                          DWORD* pdwRet) PURE;
  STDMETHOD(cleanAll)(IMC_ProcessProgress* pICB, DWORD dwOption, DWORD dwProtect, DWORD* pdwRet) PURE;
  // Has no callback, so its outcome comes back in *pdwRet alone. Here the protection value leads,
  // unlike in checkAll, buildAll and cleanAll.
  STDMETHOD(buildConsistencyEntries)(DWORD dwProtect, DWORD dwRemoveFirst, DWORD* pdwRet) PURE;

 protected:
  ~IMC_CheckAndBuild() = default;
};
QVX_DECLARE_UUID(IMC_CheckAndBuild, "BC33E950-C086-4C67-A319-1605C34DE69C");

struct DECLSPEC_NOVTABLE IMC_InternalUpdate : IUnknown {
  // The order differs again from IMC_CheckAndBuild: the option comes before the callback and the
  // protection value after it. Copying an argument list from buildAll does not compile, as a
  // pointer and a DWORD change places.
  STDMETHOD(update)(DWORD dwOption, IMC_ProcessProgress* pICB, DWORD dwProtect, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalUpdate() = default;
};
QVX_DECLARE_UUID(IMC_InternalUpdate, "56872530-FC3C-11D4-AA8D-000102DD5B79");

struct DECLSPEC_NOVTABLE IMC_InternalSysVar : IUnknown {
  // Problems are reported on the callback as error display (it may be null).
  STDMETHOD(checkSysVarAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwUnused, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalSysVar() = default;
};
QVX_DECLARE_UUID(IMC_InternalSysVar, "A366E9A7-1347-4410-8F85-DA38D2FD51DD");
class CInternalSysVarProxy final : public platform::ApartmentProxy<IMC_InternalSysVar> {
 public:
  using ApartmentProxy::ApartmentProxy;
  // Since the callback may be null, the proxy hands it on untested; the implementation has to test
  // it before it reports a problem.
  STDMETHOD(checkSysVarAll)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwUnused, DWORD* pdwRet) override {
    return call(&IMC_InternalSysVar::checkSysVarAll, dwProtect, pICB, dwUnused, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalSysVar, CInternalSysVarProxy);

// Download and upload of the object's data to and from the device; the jobs report their end
// to the callback.
struct DECLSPEC_NOVTABLE IMC_OnlineLoadable : IUnknown {
  // Offers no handle on the running job: a caller that wants to run or cancel it itself needs
  // downloadAE of IMC_OnlineLoadableAE.
  STDMETHOD(download)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2, DWORD* pdwRet) PURE;
  STDMETHOD(upload)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2, DWORD* pdwRet) PURE;

 protected:
  ~IMC_OnlineLoadable() = default;
};
QVX_DECLARE_UUID(IMC_OnlineLoadable, "436D2402-C98C-481C-AF01-E3DEBF401BF7");

// The same with an executer through which the caller runs or cancels the job (may be null).
struct DECLSPEC_NOVTABLE IMC_OnlineLoadableAE : IUnknown {
  // The first four parameters are those of download, in the same order; the executer is added
  // before the result. By the COM rule for interface pointers handed out, a returned executer
  // carries a reference that the caller releases.
  STDMETHOD(downloadAE)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                        IMC_AsyncExecute** ppExecuter, DWORD* pdwRet) PURE;
  STDMETHOD(uploadAE)(DWORD dwProtect, IMC_ProcessProgress* pICB, DWORD dwArg1, DWORD dwArg2,
                      IMC_AsyncExecute** ppExecuter, DWORD* pdwRet) PURE;

 protected:
  ~IMC_OnlineLoadableAE() = default;
};
QVX_DECLARE_UUID(IMC_OnlineLoadableAE, "86247E74-6BF9-4DB9-B82B-C895D6431D02");

// Units of the instance. Arrays are CoTaskMem, the caller's (unit texts each a BSTR).
struct DECLSPEC_NOVTABLE IMC_PhysDimUnits : IUnknown {
  // Two counts are in play: dwCount is the length of the index array passed in, *pdwCount the
  // length of the text array handed out. Freeing takes two steps: for 3 returned texts, three
  // SysFreeString calls and then one CoTaskMemFree for the array.
  STDMETHOD(getUnitStrings)(DWORD dwCount, LONG* plIdx, DWORD* pdwCount, BSTR** ppTexts, DWORD* pdwRet) PURE;
  // The array holds plain numbers, so one CoTaskMemFree releases it. getPossiblePhysDimensions
  // hands out its array in the same way and supplies the values that fit lPhysDim.
  STDMETHOD(getPossibleUnits)(LONG lPhysDim, DWORD* pdwCount, LONG** ppUnits, DWORD* pdwRet) PURE;
  STDMETHOD(getCurrentUnit)(LONG lPhysDim, LONG* plUnit, DWORD* pdwRet) PURE;
  // Dimension first, then unit. Both are LONG, so exchanged arguments compile and ask for a
  // different change.
  STDMETHOD(changeUnit)(LONG lPhysDim, LONG lUnit, DWORD* pdwRet) PURE;
  STDMETHOD(getPossiblePhysDimensions)(DWORD* pdwCount, LONG** ppDims, DWORD* pdwRet) PURE;
  // A factor alone cannot relate scales whose zero points differ. From Celsius to Fahrenheit, for
  // example, the factor is 1.8 and the offset 32: 100 * 1.8 + 32 = 212.
  STDMETHOD(getConversionFactor)(LONG lFrom, LONG lTo, double* pdFactor, double* pdOffset, DWORD* pdwRet) PURE;
  // The value goes in by value and stays the caller's, which also clears *pResult with
  // VariantClear when done with it.
  STDMETHOD(convertValue)(VARIANT value, LONG lA, LONG lB, LONG lC, VARIANT* pResult, DWORD* pdwRet) PURE;
  STDMETHOD(getCompatibleIdx)(LONG lIdx, LONG* plCompatible, DWORD* pdwRet) PURE;

 protected:
  ~IMC_PhysDimUnits() = default;
};
QVX_DECLARE_UUID(IMC_PhysDimUnits, "EEB57B20-50EA-11D4-83F0-00105A2E0690");
class CPhysDimUnitsProxy final : public platform::ApartmentProxy<IMC_PhysDimUnits> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(getUnitStrings)(DWORD dwCount, LONG* plIdx, DWORD* pdwCount, BSTR** ppTexts, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::getUnitStrings, dwCount, plIdx, pdwCount, ppTexts, pdwRet);
  }
  STDMETHOD(getPossibleUnits)(LONG lPhysDim, DWORD* pdwCount, LONG** ppUnits, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::getPossibleUnits, lPhysDim, pdwCount, ppUnits, pdwRet);
  }
  STDMETHOD(getCurrentUnit)(LONG lPhysDim, LONG* plUnit, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::getCurrentUnit, lPhysDim, plUnit, pdwRet);
  }
  STDMETHOD(changeUnit)(LONG lPhysDim, LONG lUnit, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::changeUnit, lPhysDim, lUnit, pdwRet);
  }
  STDMETHOD(getPossiblePhysDimensions)(DWORD* pdwCount, LONG** ppDims, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::getPossiblePhysDimensions, pdwCount, ppDims, pdwRet);
  }
  STDMETHOD(getConversionFactor)(LONG lFrom, LONG lTo, double* pdFactor, double* pdOffset, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::getConversionFactor, lFrom, lTo, pdFactor, pdOffset, pdwRet);
  }
  STDMETHOD(convertValue)(VARIANT value, LONG lA, LONG lB, LONG lC, VARIANT* pResult, DWORD* pdwRet) override {
    // Passing a VARIANT by value copies the structure, not a text or array it points to. The
    // caller must keep that data alive until the call has returned.
    return call(&IMC_PhysDimUnits::convertValue, value, lA, lB, lC, pResult, pdwRet);
  }
  STDMETHOD(getCompatibleIdx)(LONG lIdx, LONG* plCompatible, DWORD* pdwRet) override {
    return call(&IMC_PhysDimUnits::getCompatibleIdx, lIdx, plCompatible, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_PhysDimUnits, CPhysDimUnitsProxy);

// The streams the download job sends to the device.
struct DECLSPEC_NOVTABLE IMC_InternalDownload : IUnknown {
  // The stream is an IStream*, not an IStream**: the caller creates and owns it, and the method
  // fills it. This holds for the six methods of the interface, so one calling pattern serves them
  // all.
  STDMETHOD(getHeaderStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) PURE;
  STDMETHOD(getActivationStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) PURE;
  STDMETHOD(getUnitStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) PURE;
  STDMETHOD(getSysVarStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) PURE;
  STDMETHOD(getCfgStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) PURE;
  // The one stream with a choice of content: two switches, one for the types and one for the
  // alarms. Both are DWORDs, so keep their order when calling.
  STDMETHOD(getAlarmStream)(DWORD dwProtect, IStream* pStream, DWORD dwWithTypes, DWORD dwWithAlarms,
                            DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalDownload() = default;
};
QVX_DECLARE_UUID(IMC_InternalDownload, "63CA550B-4A8E-4F1F-B6FD-9559B79408D1");
// The download job calls the instance from its worker thread: through this proxy each call runs
// on the instance's thread between the host's own calls.
class CInternalDownloadProxy final : public platform::ApartmentProxy<IMC_InternalDownload> {
 public:
  using ApartmentProxy::ApartmentProxy;
  // The stream is supplied by the worker but written on the instance's thread, so the worker must
  // leave it alone until the call has returned.
  STDMETHOD(getHeaderStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override {
    return call(&IMC_InternalDownload::getHeaderStream, dwProtect, pStream, pdwRet);
  }
  STDMETHOD(getActivationStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override {
    return call(&IMC_InternalDownload::getActivationStream, dwProtect, pStream, pdwRet);
  }
  STDMETHOD(getUnitStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override {
    return call(&IMC_InternalDownload::getUnitStream, dwProtect, pStream, pdwRet);
  }
  STDMETHOD(getSysVarStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override {
    return call(&IMC_InternalDownload::getSysVarStream, dwProtect, pStream, pdwRet);
  }
  STDMETHOD(getCfgStream)(DWORD dwProtect, IStream* pStream, DWORD* pdwRet) override {
    return call(&IMC_InternalDownload::getCfgStream, dwProtect, pStream, pdwRet);
  }
  STDMETHOD(getAlarmStream)(DWORD dwProtect, IStream* pStream, DWORD dwWithTypes, DWORD dwWithAlarms,
                            DWORD* pdwRet) override {
    return call(&IMC_InternalDownload::getAlarmStream, dwProtect, pStream, dwWithTypes, dwWithAlarms, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalDownload, CInternalDownloadProxy);

// The streams the upload job brings from the device.
struct DECLSPEC_NOVTABLE IMC_InternalUpload : IUnknown {
  // The two unused words hold their places in the signature and must stay: without them the
  // arguments behind would shift for callers built against this layout.
  STDMETHOD(processUnitsUploadStream)(DWORD dwUnused1, IStream* pStream, DWORD dwUnused2, DWORD* pdwRet) PURE;
  // Differs from its two neighbours: the first word is a mode that is passed on, and in place of
  // the second unused word stands a display for problems found in the data.
  STDMETHOD(processSysVarsUploadStream)(DWORD dwMode, IStream* pStream, IUnknown* pDisplay, DWORD* pdwRet) PURE;
  STDMETHOD(processAlarmUploadStream)(DWORD dwUnused1, IStream* pStream, DWORD dwUnused2, DWORD* pdwRet) PURE;

 protected:
  ~IMC_InternalUpload() = default;
};
QVX_DECLARE_UUID(IMC_InternalUpload, "AFB8EA32-FC95-490A-8DD2-34B4CAC3C55E");
class CInternalUploadProxy final : public platform::ApartmentProxy<IMC_InternalUpload> {
 public:
  using ApartmentProxy::ApartmentProxy;
  STDMETHOD(processUnitsUploadStream)(DWORD dwUnused1, IStream* pStream, DWORD dwUnused2, DWORD* pdwRet) override {
    return call(&IMC_InternalUpload::processUnitsUploadStream, dwUnused1, pStream, dwUnused2, pdwRet);
  }
  // Mode and display have to reach the instance unchanged, as they are the caller's way to steer
  // the processing and to learn of its problems.
  STDMETHOD(processSysVarsUploadStream)(DWORD dwMode, IStream* pStream, IUnknown* pDisplay, DWORD* pdwRet) override {
    return call(&IMC_InternalUpload::processSysVarsUploadStream, dwMode, pStream, pDisplay, pdwRet);
  }
  STDMETHOD(processAlarmUploadStream)(DWORD dwUnused1, IStream* pStream, DWORD dwUnused2, DWORD* pdwRet) override {
    return call(&IMC_InternalUpload::processAlarmUploadStream, dwUnused1, pStream, dwUnused2, pdwRet);
  }
};
QVX_APARTMENT_PROXY(IMC_InternalUpload, CInternalUploadProxy);
