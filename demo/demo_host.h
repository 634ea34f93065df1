// The simulated engineering host of the demonstration: one project per controller version,
// the component reached only through the registry and the host interfaces, as a host
// reaches it.
#pragma once

#include <filesystem>
#include <string>

#include "hostif/ident.h"
#include "platform/com_ptr.h"
#include "platform/guid.h"
#include "testhost/project.h"

namespace demo {

struct Version {
  const char* name;    // "3.1"
  const char* progId;  // the version's ProgID
  GUID objectId;       // the instance placed in the project
};

class Host {
 public:
  explicit Host(std::filesystem::path workDir);
  // All steps of all versions; false when any failed.
  bool run();

 private:
  bool registerComponent(bool doRegister);
  bool runVersion(const Version& v);
  // The steps of one version, each printed; false stops the version.
  bool createType(const Version& v, CComPtr<IUnknown>& type);
  bool placeInstance(const Version& v, IUnknown* type, testhost::CHostProject* project, CComPtr<IMC_Ident>& ident);
  bool giveInitialConfiguration(IMC_Ident* ident);
  bool showName(IMC_Ident* ident);
  bool setValue(IMC_Ident* ident);
  bool switchUnit(IMC_Ident* ident);
  bool checkWhole(IMC_Ident* ident);
  bool versionEntriesAgree(IMC_Ident* ident, std::string& detail);
  bool checkVersionEntries(IMC_Ident* ident);
  bool rebuildVersionEntries(IMC_Ident* ident);
  bool saveProject(const Version& v, IMC_Ident* ident, testhost::CHostProject* project, const std::string& file);
  bool shutDown(IMC_Ident* ident);
  bool reopenAndCompare(const Version& v, const std::string& file);
  bool moduleUnloads();

  std::filesystem::path workDir_;
  std::string componentFile_;
};

}  // namespace demo
