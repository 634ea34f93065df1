// qvx_dscgen <data.xml> <component folder>: writes the version's type description, resource
// files and installation attributes below the component folder, in the sub-folder the data name. Used by the build.
#include <filesystem>
#include <iostream>

#include "dscgen/dsc_data.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qvx_dscgen <data.xml> <component folder>\n";
    return 2;
  }
  try {
    const std::unique_ptr<dscgen::DscData> data = dscgen::readDscData(argv[1]);
    const std::filesystem::path dir = std::filesystem::path(argv[2]) / data->folder;
    std::filesystem::create_directories(dir);
    dscgen::writeDescriptionFile(*data, (dir / data->description).string());
    dscgen::writeResourceFiles(*data, dir.string());
    dscgen::writeInstallationFile(*data, dir.string());
  } catch (const std::exception& e) {
    std::cerr << "qvx_dscgen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
