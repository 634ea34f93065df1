/*
 * Creates type-description files with their full set of sections, and opens existing ones only
 * after checking their identity. Creation opens the file, creates each listed section in turn and
 * then closes the sections. Opening checks the magic number and then the header stamp, and closes
 * the file again if either does not match.
 */
#include "base/fs/fs_todsc.h"

#include "base/fs/fs_ifsects.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_util.h"
#include "co/trace/trace.h"
#include "platform/crt.h"

namespace {
constexpr const char* kToDscSource = "base/fs/fs_todsc";
}  // namespace

FsSecCl* FsTODsc::getUnitInterfSect(DWORD flags) {
  return getSect(g_sect_unitinterf, flags, &FsSecUnInterface::create);
}

FsSecCl* FsTODsc::getKeySect(DWORD flags) {
  if (!hasElement(g_sect_key)) flags |= FS_OPEN_CREATE;
  return getSect(g_sect_key, flags);
}

// The count and the list must change together: a count larger than the list would leave null names
// for the creation loop to pass to OpenSect.
const char* const FsTODscFile::kSections[kSectionCount] = {
    g_sect_header,  g_sect_cfghead,  g_sect_symb,     g_sect_unitinterf, g_sect_bfinterf,
    g_sect_units,   g_sect_varval,   g_sect_varcomment, g_sect_varext,   g_sect_varcont,
    g_sect_enums,   g_sect_bitfield, g_sect_const,    g_sect_bfsymb,     g_sect_boot,
    g_sect_bfvarcomment, g_sect_connectors, g_sect_almcfg, g_sect_almstr, g_sect_errmsg,
};

LONG FsTODscFile::createNewFile(const char* path) {
  // A null or empty path skips the existence test and goes on to openFile.
  if (path != nullptr && path[0] != '\0' && _access(path, 0) == 0) return FS_EXISTS;
  m_magicNumber = g_dscMagicNumber;
  LONG rc = openFile(path, FS_FILE_CREATE);
  if (rc != FS_OK) return rc;
  for (const char* name : kSections) {
    FsSecCl* s = nullptr;
    if (OpenSect(name, s, FS_OPEN_CREATE) != FS_OK) return FS_CREATE_FAILED;
  }
  return CloseAll();
}

LONG FsTODscFile::createNewFileWithOa(const char* path) {
  LONG rc = createNewFile(path);
  if (rc != FS_OK) return rc;
  FsSecCl* s = nullptr;
  // This relies on the storage staying open after the CloseAll that ended createNewFile.
  if (OpenSect(g_sect_oa, s, FS_OPEN_CREATE) != FS_OK) return FS_CREATE_FAILED;
  return CloseAll();
}

LONG FsTODscFile::openExistFile(const char* path, DWORD mode) {
  // Must come first, since the mismatch path below closes the file and would otherwise hit one
  // opened earlier.
  if (storage() != nullptr) return FS_ALREADY_OPEN;
  LONG rc = openFile(path, mode);
  if (rc != FS_OK) return rc;
  FsDscHeader header;
  if (getMagicNumber() == g_dscMagicNumber && readHeader(&header) == FS_OK && isOwnStamp(header.fileStamp)) {
    return FS_OK;
  }
  // A failing close is only traced; the caller still gets FS_WRONG_KIND.
  if (CloseFile() != FS_OK) {
    fsTrace(kToDscSource, "FsTODscFile::openExistFile", TRACE_ERROR, __LINE__, "error calling CloseFile");
  }
  return FS_WRONG_KIND;
}
