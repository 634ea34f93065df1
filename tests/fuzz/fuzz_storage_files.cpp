// Fuzz target of whole files as the storage layer opens them by path: the input is written to
// a file that is opened as an object file (read only) and as a type-description file (through
// a working copy), and whatever opens is read the way its users read it: object header, trace
// condition, reference and interface tables, symbol table, code-version digest; description
// header and a copy of every section and directory. Both must close cleanly afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "fuzz_accept.h"
#include "base/fs/fs_alarmusing.h"
#include "base/fs/fs_exttable.h"
#include "base/fs/fs_funcexport.h"
#include "base/fs/fs_todsc.h"
#include "base/fs/fs_unuse.h"
#include "base/fs/obj/fs_objfile.h"
#include "base/st/stsymtab/st_symbtable.h"
#include "fuzz_input_file.h"
#include "platform/com_ptr.h"

namespace {

constexpr LONG kOpened = 0;
constexpr int kUnitUseAll = 0;

void require(bool condition) {
  if (!condition) std::abort();
}

// Reads a whole stream; the digest consumers read the same way.
bool drain(IStream* stream) {
  char buffer[4096];
  ULONG got = 0;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr = stream->Read(buffer, sizeof buffer, &got)) && got > 0) {
  }
  return SUCCEEDED(hr);
}

void readObjectFile(const std::string& path) {
  FsObjFile file;
  if (file.open_exist_file(path.c_str(), 0) != kOpened) return;
  fuzzAccepted();
  FsObjHeadInfo header;
  file.readObjHeader(header);
  FsTraceCondition condition;
  file.readTraceCondition(condition);
  FsExtSymbRefList symbols;
  FsExtUnitRefList units;
  FsExtQualRefList qualified;
  FsExtNamedStampList namedStamps;
  FsExtStampList stamps;
  file.readExtTable(&symbols, &units, &qualified, &namedStamps, &stamps);
  std::list<FsUnitUseEntry> used;
  file.readUnitUseTable(used, kUnitUseAll);
  std::list<FsFuncExport> exported;
  file.readFuncExport(exported);
  std::list<FsAlarmRef> alarms;
  file.readAlarmRefs(alarms);
  StSymbTable table;
  file.readSymbTab(&table);
  file.getNonEmptyMask();
  file.loadCode(drain);
  file.createCodeVersion(header, false);
  require(file.CloseFile() == kOpened);
}

void readDescriptionFile(const std::string& path) {
  FsTODscFile file;
  if (file.openExistFile(path.c_str(), FS_FILE_COPY) != kOpened) return;
  fuzzAccepted();
  FsDscHeader header;
  file.readHeader(&header);
  String name;
  for (LONG more = file.getNextSectName(name, true); more == kOpened; more = file.getNextSectName(name, false)) {
    CComPtr<IStream> copy;
    copy.Attach(file.getCopyOfSect(name.chars()));
    if (copy) drain(copy);
  }
  for (LONG more = file.getNextDirName(name, true); more == kOpened; more = file.getNextDirName(name, false)) {
    CComPtr<IStorage> copy;
    copy.Attach(file.getCopyOfDir(name.chars()));
  }
  require(file.CloseFile() == kOpened);
  // The working copy lives beside the input (TMP) and is gone once the file is closed.
  require(fuzz_input::scratchEntries() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tmpSet = fuzz_input::makeScratchTmp();
  (void)tmpSet;
  const std::string path = fuzz_input::writeInput("input.stg", data, size);
  readObjectFile(path);
  readDescriptionFile(path);
  return 0;
}
