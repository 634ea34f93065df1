// The steps on the runtime device: the host puts the device "PLC_1" into the project with its
// runtime database in a folder of the demonstration, takes the instance online, builds and
// downloads it, tries a download that the device refuses (the component shows the device's
// reply in words), lists the object's folder on the device, writes and reads a variable by
// name online (demo_value_job_steps.cpp then watches it with a cyclic read job; demo_upload_steps.cpp
// brings the data back into a new instance), exports the object's retain data to
// "objdata.xml" and imports it back, cleans the object and goes offline again.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_host.h"
#include "demo_jobs.h"
#include "demo_print.h"
#include "demo_values.h"
#include "hostif/ident.h"
#include "hostif/instance.h"
#include "hostif/runtime_ids.h"
#include "hostif/online_xml.h"
#include "hostif/symbol_access.h"
#include "hostif/type_config.h"
#include "platform/variant.h"
#include "testhost/objects.h"

namespace demo {
namespace {

// The object's address word on the device: first part low, object number high.
constexpr DWORD kAddressWord = kFirstAddressPart | static_cast<DWORD>(kObjectNumber) << 16;
constexpr DWORD kOnlineValue = 0x1;  // value option: the device's value
// The value the host writes online.
constexpr double kWrittenOnline = 150.0;
// A variable's address word on the device: the segment in the top byte.
constexpr DWORD kAddressMask = 0x00FFFFFF;
// The retain file the device's data goes to.
constexpr const char* kRetainFile = "objdata.xml";

ULONGLONG bitsOf(double value) {
  ULONGLONG bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

double valueOf(ULONGLONG bits) {
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The retain data the device's runtime keeps for the object: two blocks.
testhost::CHostDevice::RetainBlocks runtimeRetainData(BYTE fill) {
  return {{1, std::vector<BYTE>(16, fill)}, {2, std::vector<BYTE>{0x12, 0x34, fill}}};
}

}  // namespace

bool Host::workOnDevice(const Version& v, IUnknown* type, IMC_Ident* ident, testhost::CHostProject* project) {
  return connectDevice(v, type, ident, project) && buildObject(ident) && downloadObject(v, ident, project) &&
         refusedByTheDevice(ident) && listObjectFolder() && readAndWriteOnline(ident) && watchCyclically(ident) &&
         uploadIntoNewInstance(v, ident, project) && updateNewInstance(ident) && exportAndImportRetainData(ident) &&
         cleanObject(ident) && goOffline(ident);
}

bool Host::connectDevice(const Version& v, IUnknown* type, IMC_Ident* ident, testhost::CHostProject* project) {
  const std::filesystem::path folder = workDir_ / (std::string(kDeviceName) + "-V" + v.name);
  std::filesystem::remove_all(folder);
  plc_ = testhost::make<testhost::CHostDevice>();
  if (!plc_ || !plc_->init(folder.string()))
    return step(false, std::string("switch on the device ") + kDeviceName, "runtime database in " + folder.string());
  action("host", std::string("switches on the device ") + kDeviceName + ", its runtime database in " + folder.string());
  testhost::ProjectObject deviceObject;
  deviceObject.name = kDeviceName;
  deviceObject.objClass = PmObjCl_Device;
  project->setObject(kDeviceId, deviceObject);
  project->setObjectInterface(kDeviceId, static_cast<IMC_OnlineInit*>(plc_.p));
  // The device's own download created the controller's object on it.
  QVX_VersionStamp runtimeId{};
  CComQIPtr<IMC_RtTypeIdent> runtimeType(type);
  testhost::ProjectObject object;
  project->object(v.objectId, object);
  if (!runtimeType || runtimeType->getRuntimeID(&runtimeId) != S_OK)
    return step(false, "create the controller's object on the device", "the type gives no runtime id");
  plc_->holdObject(kFirstAddressPart, kObjectNumber, object.instanceIdent, runtimeId, object.name);
  action(std::string("device ") + kDeviceName,
         "holds the controller's object " + object.name + ", object number " + std::to_string(kObjectNumber));
  // The host's object accessor, handed to the jobs as a word: it opens the instance and the
  // device for the checks.
  accessor_ = testhost::make<testhost::CHostObjectAccessor>();
  GUID id{};
  if (accessor_ && SUCCEEDED(ident->getID(&id))) accessor_->addObject(id, ident);
  if (accessor_ && device_) accessor_->addObject(kDeviceId, device_);
  accessorCookie_ = std::make_unique<testhost::CHostInterfaceCookie>(static_cast<IMC_PmObjectAccessor*>(accessor_),
                                                                    uuidof<IMC_PmObjectAccessor>());
  return goOnline(ident);
}

bool Host::buildObject(IMC_Ident* ident) {
  CComQIPtr<IMC_CheckAndBuild> build(ident);
  return runJob("build",
                [&](IMC_ProcessProgress* display, DWORD& ret) {
                  return build ? build->buildAll(display, accessorCookie_->word(), ESProtectBuild, &ret) : E_NOINTERFACE;
                })
      .ok();
}

bool Host::downloadObject(const Version& v, IMC_Ident* ident, testhost::CHostProject* project) {
  CComQIPtr<IMC_OnlineLoadable> loadable(ident);
  const bool ok = runJob(std::string("download to ") + kDeviceName, [&](IMC_ProcessProgress* display, DWORD& ret) {
                    return loadable ? loadable->download(ESProtectBuild, display, accessorCookie_->word(), 0, &ret)
                                    : E_NOINTERFACE;
                  }).ok();
  // The host records that the device now holds the object's data as the project has it.
  return ok && project->markDownloaded(v.objectId);
}

bool Host::listObjectFolder() {
  // The object's folder as the device's remote file access lists it, each file with its size.
  const std::string folder = testhost::CHostDevice::objectFolderPath(kObjectNumber);
  const std::vector<std::string> names = plc_->listFolder(folder);
  const bool ok = step(!names.empty(), std::string("list the folder of object ") + std::to_string(kObjectNumber) + " on " + kDeviceName,
                       folder + ": " + std::to_string(names.size()) + " files");
  for (const std::string& name : names) {
    std::vector<BYTE> bytes;
    const bool read = plc_->readFile(folder + "\\" + name, bytes);
    note(name + (read ? " (" + std::to_string(bytes.size()) + " bytes)" : std::string()));
  }
  return ok;
}

bool Host::deviceVariable(IMC_Ident* ident, const char* name, testhost::DeviceVar& var, std::string& detail) {
  CComQIPtr<IMC_InternalSymbol> internal(ident);
  if (!internal) return detail = "no IMC_InternalSymbol", false;
  ESTisAddress address{};
  DWORD ret = 0;
  const HRESULT hr = internal->getVarAddressByName(name, &address, &ret);
  if (hr != S_OK || ret != 0) return detail = answer(hr, ret), false;
  var = {kObjectNumber, address.address & kAddressMask};
  detail = "address " + hex(address.address);
  return true;
}

void Host::operatorSets(const testhost::DeviceVar& var, const char* name, double value, const std::string& unit) {
  plc_->setVariable(var, bitsOf(value), sizeof(double));  // an LREAL, as the operator's panel knows it
  action(std::string("device ") + kDeviceName, std::string("an operator sets ") + name + " to " + number(value) + unit);
}

double Host::deviceValue(const testhost::DeviceVar& var) const { return valueOf(plc_->variable(var)); }

bool Host::readAndWriteOnline(IMC_Ident* ident) {
  CComQIPtr<IMC_Symbol> symbol(ident);
  if (!symbol) return step(false, "write a variable online", "no IMC_Symbol");
  testhost::DeviceVar var{};
  std::string where;
  if (!step(deviceVariable(ident, kOnlineVariable, var, where),
            std::string("ask for the device address of ") + kOnlineVariable, where))
    return false;
  // The variable's unit as the component describes it.
  const std::string unit = symbolUnit(ident, kOnlineVariable);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = kWrittenOnline;
  DWORD ret = 0;
  HRESULT hr = symbol->setActValByName(kOnlineVariable, kOnlineValue, value, &ret);
  const double held = deviceValue(var);
  if (!step(hr == S_OK && ret == 0 && held == kWrittenOnline,
            std::string("write ") + kOnlineVariable + " = " + number(kWrittenOnline) + unit + " online",
            hr == S_OK && ret == 0 ? std::string("the device holds ") + number(held) : answer(hr, ret)))
    return false;
  // An operator changes it on the device; the next online read sees the change.
  operatorSets(var, kOnlineVariable, kOperatorValue, unit);
  VARIANT back;
  VariantInit(&back);
  hr = symbol->getActValByName(kOnlineVariable, kOnlineValue, &back, &ret);
  const bool same = hr == S_OK && ret == 0 && back.vt == VT_R8 && back.dblVal == kOperatorValue;
  const std::string detail = hr == S_OK && ret == 0 && back.vt == VT_R8 ? number(back.dblVal) + unit : answer(hr, ret);
  VariantClear(&back);
  return step(same, std::string("read ") + kOnlineVariable + " online", detail);
}

bool Host::exportAndImportRetainData(IMC_Ident* ident) {
  CComQIPtr<IMC_OnlineXMLExImport> retain(ident);
  if (!retain) return step(false, "export the retain data", "no IMC_OnlineXMLExImport");
  plc_->setRetainBlocks(kAddressWord, runtimeRetainData(0xA5));
  const testhost::CHostDevice::RetainBlocks before = plc_->retainBlocks(kAddressWord);
  action(std::string("device ") + kDeviceName, "holds " + std::to_string(before.size()) + " retain blocks of the object");
  const std::string folder = plc_->runtimeDatabaseFolder();
  if (!runJob("export the retain data",
              [&](IMC_ProcessProgress* display, DWORD& ret) {
                return retain->exportOnlineData(folder.c_str(), 0, 0, display, &ret);
              })
           .ok())
    return false;
  const std::filesystem::path file = std::filesystem::path(folder) / kRetainFile;
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (!step(!error, std::string("the file ") + kRetainFile, error ? "missing" : file.string() + ", " + std::to_string(size) + " bytes"))
    return false;
  // The device loses its retain data; the import brings the exported data back.
  plc_->setRetainBlocks(kAddressWord, runtimeRetainData(0x00));
  if (!runJob("import the retain data",
              [&](IMC_ProcessProgress* display, DWORD& ret) {
                return retain->importOnlineData(folder.c_str(), 0, 0, display, &ret);
              })
           .ok())
    return false;
  const bool equal = plc_->retainBlocks(kAddressWord) == before;
  return step(equal, "the device's retain blocks", equal ? "equal to those exported" : "NOT equal to those exported");
}

bool Host::cleanObject(IMC_Ident* ident) {
  CComQIPtr<IMC_CheckAndBuild> build(ident);
  return runJob("clean",
                [&](IMC_ProcessProgress* display, DWORD& ret) {
                  return build ? build->cleanAll(display, accessorCookie_->word(), ESProtectBuild, &ret) : E_NOINTERFACE;
                })
      .ok();
}

bool Host::refusedByTheDevice(IMC_Ident* ident) {
  plc_->setReplyCode(testhost::CHostDevice::kReplyCannotPlace);
  CComQIPtr<IMC_OnlineLoadable> loadable(ident);
  const JobAnswer refused = runJob(std::string("download to ") + kDeviceName + ", which answers every request with reply code " +
                                       std::to_string(testhost::CHostDevice::kReplyCannotPlace),
                                   [&](IMC_ProcessProgress* display, DWORD& ret) {
                                     return loadable ? loadable->download(ESProtectBuild, display,
                                                                          accessorCookie_->word(), 0, &ret)
                                                     : E_NOINTERFACE;
                                   },
                                   Expect::refusal);
  plc_->setReplyCode(0);
  return refused.refused();
}

bool Host::goOffline(IMC_Ident* ident) {
  CComQIPtr<IMC_InternalIdent> online(ident);
  CComPtr<testhost::CRecordingProgress> display = makeDisplay();
  DWORD ret = 0;
  const HRESULT hr = online ? online->enableOnline(FALSE, ESProtectProject, display, &ret) : E_NOINTERFACE;
  accessorCookie_.reset();
  accessor_.Release();
  plc_.Release();
  return step(hr == S_OK && ret == 0, "go offline", failure(hr, ret));
}

}  // namespace demo
