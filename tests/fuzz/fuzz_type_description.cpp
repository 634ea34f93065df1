// Fuzz target of a whole type-description file as the host's use of a type reads it: the input
// is written to a file over which a type object of the newest version is made (its type data
// reads header and connectors), every description section is loaded by mask as the type's
// users ask for them (with the build's resource library), the header texts and interface
// sections are read, and when the type loaded whole an instance is made from it and given its
// initial data and configuration. Whatever the file holds, the type must answer a sticky
// status, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_accept.h"
#include "fuzz_host.h"
#include "fuzz_input_file.h"
#include "hostif/config.h"
#include "hostif/instance.h"

namespace {

using namespace fuzz_host;

constexpr DWORD kEverySection = TD_SECTION_BITS;
constexpr DWORD kAnyMode = 0;
constexpr LONG kLoaded = 0;

// The description under test; set once, before the first type is made.
TOTemFileMap g_inputFiles;
using InputType = CToTypeTemplate<createCTOTem_v3_2TypeBase, CTOInstance, &g_inputFiles, kTypeName,
                                  &ESTypeID_ToHeatLoop_V3_2, &CLSID_CTOHeatLoop_V3_2_Type, kNoScript>;

void require(bool condition) {
  if (!condition) std::abort();
}

// Loads every section into the type data; the status it leaves.
LONG loadEverything(BaseObjectType& data) {
  const LONG before = data.getStatus();
  const LONG loaded = data.loadData(kEverySection, kAnyMode);
  // A type that failed to open stays failed; a load answers the status it leaves.
  require(before == kLoaded || loaded == before);
  require(loaded == data.getStatus());
  data.getTypeInfo();
  CComPtr<IStream> units;
  data.getUnitInterfSect(&units);
  CComPtr<IStream> configuration;
  data.getCfgInterfSect(&configuration);
  return loaded;
}

// An instance of the type with its initial data and initial configuration.
void placeInstance(IUnknown* type) {
  const PlacedInstance instance(type, kObject);
  const CComPtr<IMC_PersistObject> persist = instance.persist();
  if (!persist) return;
  DWORD ret = 0;
  if (CComPtr<IMC_TObject> placed = query<IMC_TObject>(persist); placed) placed->setInitial(&ret);
  if (CComPtr<IMC_InternalConfig> config = query<IMC_InternalConfig>(persist); config && ret == 0)
    config->setCfgInitial(ESProtectObject, &ret);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const HostEnvironment host;
  require(host.ready());
  const std::string path = fuzz_input::writeInput("j6bo0btx.qrd", data, size);
  if (g_inputFiles.empty())
    g_inputFiles = {{kTypeDescriptionFile, String(path.c_str())},
                    {kResourceLibrary, String(QVX_COMPONENT_DIR "/V3.2/j6bo0baa.dll")}};
  CComObject<InputType>* made = nullptr;
  if (CComObject<InputType>::CreateInstance(&made) != S_OK) return 0;
  const CComPtr<IUnknown> type = made->GetUnknown();
  auto* typeData = dynamic_cast<BaseObjectType*>(made->getBOFrameBaseType());
  require(typeData != nullptr);
  if (loadEverything(*typeData) == kLoaded) {
    fuzzAccepted();
    placeInstance(type);
  }
  testhost::clearInnerObjectCalls();
  return 0;
}
