// qvx_unittexts <folder>: writes the unit-text library's resource files into the folder where
// the stand-in libraries lie. Used by the build.
#include <iostream>

#include "dscgen/dsc_data.h"
#include "dscgen/dsc_unit_texts.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: qvx_unittexts <folder>\n";
    return 2;
  }
  try {
    dscgen::writeUnitTextFiles(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "qvx_unittexts: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
