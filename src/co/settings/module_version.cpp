#include "co/settings/module_version.h"

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_seman.h"
#include "base/str/string.h"

void appendRestOfSection(FsSecCl& source, FsSecCl& target) {
  if (source.getError() != FS_SEC_OK || target.getError() != FS_SEC_OK) return;
  source.flush();
  char piece[FsSecCl::kWindowSize];
  while (source.remaining() > 0 && source.getError() == FS_SEC_OK && target.getError() == FS_SEC_OK) {
    // At most what is left in the source's window, so each piece is one window's worth.
    const DWORD inWindow = FsSecCl::kWindowSize - source.position() % FsSecCl::kWindowSize;
    const DWORD n = source.remaining() < inWindow ? source.remaining() : inWindow;
    source.readBytes(piece, n);
    if (source.getError() != FS_SEC_OK) return;
    target.writeBytes(piece, n);
  }
}

DWORD updateModuleVersionSection(FsSectMan& sections) {
  FsSecCl* section = nullptr;
  const LONG opened = sections.OpenSect(g_sect_mod_ver, section, FS_OPEN_WRITE);
  if (opened == FS_NOT_FOUND) return 0;
  if (opened != FS_OK || !section) return 0xFFFF;

  const String version(kModuleVersionText);
  DWORD result = 0;
  if (section->getSize() == 0) {
    *section << version;
    if (section->getError() != FS_SEC_OK) result = MODVER_WRITE_FAILED;
  } else {
    FsSecClMem copy;
    static_cast<FsSecCl&>(copy) = *section;  // the base assignment copies the content
    copy.seek(0, 0);
    String stored;
    copy >> stored;
    // An old content that cannot be read stays as it is: rewriting it would lose it.
    if (copy.getError() == FS_SEC_OK && stored != version) {
      section->setSize(0);
      section->seek(0, 0);
      *section << version;
      appendRestOfSection(copy, *section);
    }
    if (section->getError() != FS_SEC_OK)
      result = MODVER_WRITE_FAILED;
    else if (copy.getError() != FS_SEC_OK)
      result = MODVER_READ_FAILED;
  }
  if (sections.CloseSect(section) != FS_OK && result == 0) result = MODVER_CLOSE_FAILED;
  return result;
}
