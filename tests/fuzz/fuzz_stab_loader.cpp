// Fuzz target of the symbol checker's loader of other types' symbol tables: the input is a
// type-description file, written to disk, from which the loader reads the symbol table
// (section "symb") and the boot-function table ("bfsymb") of a type into a container that holds
// the checker's standard table at index 0. A table that loads must be found at its index, leave
// index 0 alone, go out of its slot and come back to it without a second read; a refused load
// must leave the container as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/fs/fs_names.h"
#include "fuzz_accept.h"
#include "fuzz_input_file.h"
#include "sc/stab_loader.h"

namespace {

const GUID kType{0xA, 1, 1, {}};

void check(bool ok) {
  if (!ok) std::abort();
}

// The loader as the checker has it: the standard table at index 0.
class Loader : public CSymbolCheckerStabLoader {
 public:
  Loader() { insertStab(0, &standard, true); }
  ~Loader() override { removeStab(0); }
  SyStSymbTable standard;
};

// Loads the table of the kind; true when it loaded.
bool loadKind(Loader& loader, const std::string& path, const char* kind) {
  LONG index = -1;
  if (loader.loadStab(kType, &index, path.c_str(), kind) != 0) {
    check(index == -1);
    return false;
  }
  check(index > 0);
  SyStSymbTable* table = loader.getLoadedStab(index);
  check(table != nullptr && table->getStabNo() == index);
  table->getEntryCount();
  check(loader.unloadStab(kType, kind) == 0);
  check(loader.getLoadedStab(index) == nullptr);
  LONG again = -1;
  check(loader.loadStab(kType, &again, path.c_str(), kind) == 0 && again == index);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tmpSet = fuzz_input::makeScratchTmp();
  (void)tmpSet;
  const std::string path = fuzz_input::writeInput("input.qrd", data, size);
  Loader loader;
  const bool symb = loadKind(loader, path, g_sect_symb);
  const bool bfsymb = loadKind(loader, path, g_sect_bfsymb);
  check(loader.getLoadedStab(0) == &loader.standard);
  if (!symb && !bfsymb) check(loader.recordCount() == 0);
  if (symb && bfsymb) fuzzAccepted();
  return 0;
}
