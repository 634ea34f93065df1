// Fuzz target of a whole type-description file as the host's use of a type reads it: the input
// is written to a file over which a type object of the newest version is made (its type data
// reads header and connectors), every description section is loaded by mask as the type's
// users ask for them (with the build's resource library), the header texts and interface
// sections are read, and when the type loaded whole an instance is made from it and given its
// initial data and configuration. The file's bytes are also offered to the readers the type
// does not support (enumerations as a section, sequel-access data by its first word), which
// must answer "not supported" and leave the status alone. Whatever the file holds, the type
// must answer a sticky status, never crash.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fs/fs_mem.h"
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

constexpr LONG kNotSupported = 9;

// The readers the type does not support: they answer so, whatever they are given.
void offerUnsupported(CBOFrameType& type, BaseObjectType& data, const uint8_t* bytes, size_t size) {
  const LONG status = data.getStatus();
  CComPtr<IStream> stream;
  require(SUCCEEDED(FsStream::create(&stream.p)));
  ULONG written = 0;
  if (size > 0) stream->Write(bytes, static_cast<ULONG>(size), &written);
  FsSecCl section(stream.p);
  section.seek(0, 0);
  require(data.loadEnums(section) == kNotSupported);
  DWORD word = 0;
  std::memcpy(&word, bytes, std::min(size, sizeof word));
  require(type.loadSequelAccessExtraData(word) == kNotSupported);
  require(data.getStatus() == status);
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
  offerUnsupported(*made, *typeData, data, size);
  if (loadEverything(*typeData) == kLoaded) {
    fuzzAccepted();
    placeInstance(type);
  }
  testhost::clearInnerObjectCalls();
  return 0;
}
