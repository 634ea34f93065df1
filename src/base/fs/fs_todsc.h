// FsTODsc and FsTODscFile: the type-description file of a technology-object type. FsTODsc adds
// the unit-interface and key sections to the description access of FsDsc; FsTODscFile creates
// a new file with all the sections of a description (the owners of the sections fill them;
// the header is written with writeHeader) and opens an existing one only when it is a
// description file: magic number 3 and a header carrying the description-file stamp.
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include "base/fs/fs_dsc.h"
#include "base/fs/fs_seman.h"
#include "platform/types.h"

class FsTODsc : public virtual FsDsc {
 public:
  FsTODsc() = default;
  ~FsTODsc() override = default;

  // "unitinterf" as an FsSecUnInterface, or null.
  FsSecCl* getUnitInterfSect(DWORD flags);
  // "key", created when missing; or null.
  FsSecCl* getKeySect(DWORD flags);
};

class FsTODscFile : public FsTODsc, public FsDscFile {
 public:
  // The sections of a new description file, in the order they are created.
  static constexpr int kSectionCount = 20;
  static const char* const kSections[kSectionCount];

  FsTODscFile() = default;
  ~FsTODscFile() override = default;

  // Creates the file with every description section (empty) and leaves it open: 0; 2 when
  // the path exists (the file is left untouched); openFile's code; 4 when a section cannot be
  // created; else CloseAll's result.
  [[nodiscard]] virtual LONG createNewFile(const char* path);
  // createNewFile, plus section "oa".
  [[nodiscard]] LONG createNewFileWithOa(const char* path);
  // Opens the file (FS_FILE_* mode): 0; 3 when a file is open; openFile's code; 11 (the file
  // is closed again) when it is not a description file.
  [[nodiscard]] LONG openExistFile(const char* path, DWORD mode);
};
