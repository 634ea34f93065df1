/*
 * Manages the fixed set of sections that make up an object file. Most operations open a section by
 * name, do one step and close it again, while the getters declared in the header keep sections
 * open in cache slots. Those slots are plain pointers shared by the methods, so they are cleared
 * before anything that destroys the sections. A reset rewrites the header first and then the
 * sections. The code version is computed by streaming section contents, the used units and header
 * fields through a hash in a fixed order; the caller stores the resulting header itself.
 */
#include "base/fs/obj/fs_objfile.h"

#include <cstring>

#include "base/fs/fs_mem.h"
#include "co/tools/co_crypthash.h"
#include "base/fs/fs_util.h"
#include "co/trace/trace.h"

namespace {

constexpr const char* kSource = "fs_objfile.cpp";
// Enters the second digest without its terminating zero, so changing the text changes each code
// version made with digestAOnly false.
constexpr const char* kCodeVersionText = "CodeVersion V4.1";
// Used units whose flags carry both bits take no part in the code version.
constexpr ULONG kUnitUseExcluded = 0x4 | 0x8;

// The sections a new object file gets, in creation order.
constexpr const char* kCreated[] = {
    g_sect_header, g_sect_unitused, g_sect_unitinterf, g_sect_bss_symbolic, g_sect_externrefs,
    g_sect_unittoadrrefs, g_sect_code, g_sect_values, g_sect_debug, g_sect_symb,
    g_sect_funcexport, g_sect_progstate, g_sect_alarmrefs, g_sect_func_tree};

// An element that is already there counts as success, so createSections can run over a partly
// filled file.
bool acceptCreate(LONG rc) { return rc == FS_OK || rc == FS_EXISTS; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// FsObjFileBase.

LONG FsObjFileBase::createSections() {
  forgetCached();
  for (const char* name : kCreated) {
    // The pointer is not kept: the sections stay open through the loop and CloseAll closes them
    // together.
    FsSecCl* s = nullptr;
    LONG rc = OpenSect(name, s, FS_OPEN_CREATE);
    if (!acceptCreate(rc)) return FS_CREATE_FAILED;
  }
  FsSectMan* dir = nullptr;
  if (!acceptCreate(OpenDir(g_sect_cross_refdir, dir, FS_OPEN_CREATE))) return FS_CREATE_FAILED;
  return CloseAll();
}

bool FsObjFileBase::loadSection(const char* name, const FsStreamConsumer& consumer) {
  FsSecCl* s = nullptr;
  if (OpenSect(name, s, 0) != FS_OK || s == nullptr) {
    if (s != nullptr) CloseSect(s);
    return false;
  }
  CComPtr<IStream> stream;
  s->getIStreamPtr(&stream.p);
  bool ok = stream != nullptr && consumer(stream);
  // The stream reference is given up before the section is unlocked and closed, so a consumer must
  // not keep the bare pointer.
  stream.Release();
  s->Unlock();
  CloseSect(s);
  return ok;
}

LONG FsObjFileBase::readObjHeader(FsObjHeadInfo& info) {
  FsSecObjHead* head = nullptr;
  LONG rc = openTable(g_sect_header, head, 0);
  if (head == nullptr) return rc;
  if (rc == FS_OK && head->getSize() == 0) rc = FS_FAILED;  // a header that was never written
  if (rc == FS_OK) info = head->info();
  CloseSect(head);
  return rc;
}

LONG FsObjFileBase::writeObjHeader(const FsObjHeadInfo& info) {
  FsSecObjHead* head = nullptr;
  // A stored header that does not read is replaced as a whole.
  LONG rc = openTable(g_sect_header, head, FS_OPEN_WRITE);
  // openTable can answer 0 without a section, which must not reach the caller as success.
  if (head == nullptr) return rc != FS_OK ? rc : FS_OPEN_FAILED;
  head->clearError();
  head->info() = info;
  head->setModified(true);
  return CloseSect(head);
}

LONG FsObjFileBase::clearHeaderFlags() {
  FsObjHeadInfo info;
  LONG rc = readObjHeader(info);
  if (rc != FS_OK) return rc;
  info.flag2 = 0;
  info.flag3 = 0;
  return writeObjHeader(info);
}

LONG FsObjFileBase::writeTraceCondition(const FsTraceCondition& condition) {
  FsSecCl* s = openSectPtr(g_sect_trace_condition, FS_OPEN_WRITE);
  if (s == nullptr) return FS_OPEN_FAILED;
  // Emptying first keeps the tail of a longer old condition from staying behind a shorter new one.
  LONG rc = s->setSize(0);
  if (rc == FS_OK) {
    *s << condition;
    if (s->getError() != FS_SEC_OK) rc = FS_FAILED;
  }
  // The section is closed even after a failed write, and the write error takes precedence over the
  // close result.
  LONG closed = CloseSect(s);
  return rc != FS_OK ? rc : closed;
}

LONG FsObjFileBase::readTraceCondition(FsTraceCondition& condition) {
  FsSecCl* s = nullptr;
  LONG rc = OpenSect(g_sect_trace_condition, s, 0);
  if (s == nullptr) return rc;
  // Reading goes into a local, so the caller's condition keeps its value when the section does not
  // parse.
  FsTraceCondition read;
  *s >> read;
  if (s->getError() != FS_SEC_OK) {
    rc = FS_FAILED;
  } else {
    condition = read;
  }
  CloseSect(s);
  return rc;
}

LONG FsObjFileBase::ensureSection(const char* name, bool empty) {
  FsSecCl* s = nullptr;
  if (empty) {
    LONG rc = DeleteSect(name);
    if (rc != FS_OK && rc != FS_NOT_FOUND) return rc;
    // FS_EXISTS is a failure here, unlike in createSections, because the section was deleted just
    // before.
    if (OpenSect(name, s, FS_OPEN_CREATE) != FS_OK) return FS_OPEN_FAILED;
    return CloseSect(s);
  }
  s = openSectPtr(name, FS_OPEN_WRITE);
  if (s == nullptr) return FS_OPEN_FAILED;
  return CloseSect(s);
}

LONG FsObjFileBase::resetCompiled() {
  if (!isWritable()) return FS_REFUSED;
  if (storage() == nullptr) return FS_NO_STORAGE;
  forgetCached();
  LONG rc = CloseSect(g_sect_header);
  if (rc != FS_OK && rc != FS_NOT_FOUND && rc != FS_NO_STORAGE) return rc;
  FsObjHeadInfo info;
  // A header section of size 0 also takes this branch, since readObjHeader reports it as a
  // failure.
  if (readObjHeader(info) != FS_OK) {
    // An unreadable header: the interface sections go with it.
    for (const char* name : {g_sect_header, g_sect_unitused, g_sect_unitinterf, g_sect_bss_symbolic}) {
      rc = ensureSection(name, true);
      if (rc != FS_OK) return rc;
    }
    info = FsObjHeadInfo{};
  }
  info.flag3 = 0;
  info.codeVersion = GUID_NULL;
  // The header is written before the sections are emptied, so a reset that stops halfway no longer
  // shows the old code version.
  rc = writeObjHeader(info);
  if (rc != FS_OK) return rc;
  return resetSections();
}

// Treats the sections in three ways: the interface sections keep their content and are only
// created when missing, the compiled ones are replaced by empty ones, and data, bss and props are
// removed without being created again.
LONG FsObjFileBase::resetSections() {
  LONG rc = FS_OK;
  for (const char* name : {g_sect_unitused, g_sect_unitinterf, g_sect_bss_symbolic}) {
    if ((rc = ensureSection(name, false)) != FS_OK) return rc;
  }
  for (const char* name : {g_sect_externrefs, g_sect_unittoadrrefs, g_sect_code}) {
    if ((rc = ensureSection(name, true)) != FS_OK) return rc;
  }
  for (const char* name : {g_sect_data, g_sect_bss_seg, g_sect_props}) {
    rc = DeleteSect(name);
    if (rc != FS_OK && rc != FS_NOT_FOUND) return rc;
  }
  for (const char* name : {g_sect_values, g_sect_debug, g_sect_symb, g_sect_progstate, g_sect_alarmrefs,
                           g_sect_func_tree}) {
    if ((rc = ensureSection(name, true)) != FS_OK) return rc;
  }
  rc = DeleteDir(g_sect_cross_refdir);
  if (rc != FS_OK && rc != FS_NOT_FOUND) return rc;
  return ensureSection(g_sect_funcexport, true);
}

// Only clears the pointers and closes nothing. A new cache slot in this class must be added here,
// or it would dangle after CloseAll.
void FsObjFileBase::forgetCached() {
  FsBinAdm::forgetCached();
  m_code = nullptr;
  m_data = nullptr;
  m_bss = nullptr;
  m_linNr = nullptr;
  m_dataDescr = nullptr;
  m_values = nullptr;
  m_blockRefs = nullptr;
  m_crossRefDir = nullptr;
}

FsSecCl* FsObjFileBase::getBlockRefsSect(DWORD flags) {
  if (m_blockRefs == nullptr) m_blockRefs = openSectPtr(g_sect_bqk_blockrefs, FS_OPEN_WRITE);
  // Applies to an already cached section too; the other flag bits have no effect.
  if (m_blockRefs != nullptr && (flags & kEmptyFirst) != 0) m_blockRefs->setSize(0);
  return m_blockRefs;
}

bool FsObjFileBase::deleteBlockRefs() {
  // The slot is cleared before the deletion, so it cannot point to a destroyed section.
  m_blockRefs = nullptr;
  LONG rc = DeleteSect(g_sect_bqk_blockrefs);
  return rc == FS_OK || rc == FS_NOT_FOUND;
}

LONG FsObjFileBase::getCrossRefDir(IStorage** storage) {
  if (storage == nullptr) return FS_FAILED;
  *storage = nullptr;
  if (m_crossRefDir == nullptr) {
    LONG rc = OpenDir(g_sect_cross_refdir, m_crossRefDir, FS_OPEN_WRITE);
    if (rc == FS_NOT_FOUND) rc = OpenDir(g_sect_cross_refdir, m_crossRefDir, FS_OPEN_CREATE);
    if (rc != FS_OK) {
      m_crossRefDir = nullptr;
      return rc;
    }
  }
  // The directory is opened once and cached, while each successful call hands out a storage
  // reference that the caller must release.
  return m_crossRefDir->GetIStoragePtr(storage) ? FS_OK : FS_FAILED;
}

LONG FsObjFileBase::closeCrossRefDir() {
  if (m_crossRefDir == nullptr) return FS_OK;
  m_crossRefDir->Unlock();
  m_crossRefDir = nullptr;
  return CloseDir(g_sect_cross_refdir);
}

LONG FsObjFileBase::copySectsTo(ULONG mask, FsSectMan* target) {
  std::list<String> names;
  for (size_t i = 0; i < kObjSections.size(); ++i) {
    // Mask 0x8008 has bits 3 and 15 set and selects "code" and "values" by their place in
    // kObjSections. Bits 17 and up are ignored.
    if ((mask >> i) & 1) names.emplace_back(kObjSections[i]);
  }
  return copyElemsTo(names, target);
}

LONG FsObjFileBase::deleteSects(ULONG mask) {
  for (size_t i = 0; i < kObjSections.size(); ++i) {
    if (((mask >> i) & 1) == 0) continue;
    const char* name = kObjSections[i];
    int type = getElemType(name);
    // Element type 1 is a section and 0 a directory; other types count as done.
    LONG rc = type == 1 ? DeleteSect(name) : type == 0 ? DeleteDir(name) : FS_OK;
    if (rc != FS_OK) return rc;
  }
  return FS_OK;
}

ULONG FsObjFileBase::getNonEmptyMask() {
  ULONG mask = 0;
  for (size_t i = 0; i < kObjSections.size(); ++i) {
    // The type is checked first, so directories and missing names leave their bit clear. If only
    // "code" (bit 3) and "symb" (bit 11) have content, the mask is 0x808.
    if (getElemType(kObjSections[i]) == 1 && !isSectEmpty(kObjSections[i])) mask |= 1u << i;
  }
  return mask;
}

// ---------------------------------------------------------------------------------------------
// Code-version digest.

namespace {

// The external-reference table as it would be written now; an empty section stands for an
// empty table.
CComPtr<IStream> canonicalExtTable(FsSectMan& man) {
  // A null result means failure, and createCodeVersion then gives up.
  CComPtr<IStream> out;
  FsSecCl* s = nullptr;
  LONG rc = man.OpenSect(g_sect_externrefs, s, 0, &FsSecExtTable::create);
  if (s == nullptr || rc != FS_OK) {
    if (s != nullptr) man.CloseSect(s);
    return out;
  }
  auto* table = dynamic_cast<FsSecExtTable*>(s);
  if (table == nullptr) return out;  // open elsewhere as a plain section
  if (table->getSize() > 0) {
    // Attach takes over the reference that getCanonicalCopy returned, without adding another.
    out.Attach(table->getCanonicalCopy());
  } else {
    // An empty table is written to a memory stream, so the digest covers the bytes of a written
    // empty table rather than nothing.
    FsSecExtTable empty;
    FsSecClMem::createMemoryStream(&out.p);
    if (out == nullptr || empty.attach(out, 1) != FS_OK ||
        !empty.writeTable(nullptr, nullptr, nullptr, nullptr, nullptr) || !empty.flush()) {
      out.Release();
    }
  }
  man.CloseSect(s);
  return out;
}

bool hashUsedUnits(FsBinAdm& adm, CoCryptHashStream& hash) {
  std::list<FsUnitUseEntry> units;
  if (adm.readUnitUseTable(units, 0) != FS_OK) return false;
  for (const FsUnitUseEntry& u : units) {
    // Both bits must be set to leave a unit out: flags 0xC or 0xD exclude it, while 0x4 alone does
    // not. The remaining units enter in list order, so a different order gives a different digest.
    if (!u.used || (u.flags & kUnitUseExcluded) == kUnitUseExcluded) continue;
    ULONG number = static_cast<ULONG>(u.number);
    BYTE le[4];
    std::memcpy(le, &number, 4);
    if (!hash.hashData(u.name.chars(), static_cast<DWORD>(u.name.length())) ||
        !hash.hashData(&u.implementationVersion, 16) || !hash.hashData(le, 4)) {
      return false;
    }
  }
  return true;
}

bool hashHeader(const FsObjHeadInfo& info, CoCryptHashStream& hash) {
  // Neither codeVersion nor stamps[2] is hashed. They receive the results, so a second run over
  // unchanged content gives the same digest.
  if (!hash.hashData(&info.stamps[1], 16)) return false;
  for (const FsObjHeadRange& r : info.ranges) {
    BYTE bytes[40];
    r.toBytes(bytes);
    if (!hash.hashData(bytes, sizeof bytes)) return false;
  }
  return hash.hashData(&info.unitId, 16);
}

}  // namespace

// With digestAOnly the address references go into digest A, and A itself is the version. Otherwise
// A leaves them out, and the version is a second digest over A, the references and the version
// text. The order of the hash calls is part of the result. `info` is changed only after every step
// succeeded.
bool FsObjFileBase::createCodeVersion(FsObjHeadInfo& info, bool digestAOnly) {
  CoCryptHashStream a;
  auto hashInto = [](CoCryptHashStream& h) { return [&h](IStream* s) { return h.hashStream(s); }; };
  bool ok = loadCode(hashInto(a)) && loadValues(hashInto(a));
  if (ok && digestAOnly) ok = loadAddrRefs(hashInto(a));
  if (ok) {
    CComPtr<IStream> ext = canonicalExtTable(*this);
    ok = ext != nullptr && a.hashStream(ext);
  }
  ok = ok && hashUsedUnits(*this, a) && hashHeader(info, a);
  GUID digestA{};
  ok = ok && a.getHashAsGUID(&digestA);
  GUID version = digestA;
  if (ok && !digestAOnly) {
    CoCryptHashStream b;
    ok = b.hashData(&digestA, 16) && loadAddrRefs(hashInto(b)) &&
         b.hashData(kCodeVersionText, static_cast<DWORD>(std::strlen(kCodeVersionText))) &&
         b.getHashAsGUID(&version);
  }
  if (!ok) return false;
  info.codeVersion = version;
  info.stamps[2] = digestA;
  return true;
}

// ---------------------------------------------------------------------------------------------
// FsObjFile.

FsObjFile::~FsObjFile() { forgetCached(); }

LONG FsObjFile::create_new_file(const char* path) {
  LONG rc = openFile(path, FS_FILE_CREATE);
  if (rc != FS_OK) return rc;
  // The file stays open after this function; only its sections are closed by createSections.
  m_magicNumber = FS_OBJFILE_MAGIC;
  return createSections();
}

LONG FsObjFile::open_exist_file(const char* path, DWORD mode) {
  if (storage() != nullptr) return FS_ALREADY_OPEN;
  LONG rc = openFile(path, mode);
  if (rc != FS_OK) return rc;
  if (getMagicNumber() == FS_OBJFILE_MAGIC) return FS_OK;
  // A failed close is only traced; the caller still gets FS_WRONG_KIND.
  if (CloseFile() != FS_OK) {
    fsTrace(kSource, "FsObjFile::open_exist_file", TRACE_ERROR, __LINE__, "error calling CloseFile");
  }
  return FS_WRONG_KIND;
}

LONG FsObjFile::resetCompiled() {
  // Checked before isWritable, the reverse of the base class, so an object without an open file
  // answers 9 rather than 13.
  if (storage() == nullptr) return FS_NO_STORAGE;
  if (!isWritable()) return FS_REFUSED;
  return FsObjFileBase::resetCompiled();
}

LONG FsObjFile::CloseFile() {
  forgetCached();
  return FsFileMan::CloseFile();
}
