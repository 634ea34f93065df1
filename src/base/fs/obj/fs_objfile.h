// FsObjFileBase: an object file on a section manager: creation of its sections, reset of the
// compiled content, copying and deleting sections by mask, the object header and the
// code-version digest. FsObjFile binds it to a compound file (FsFileMan) with magic number 1.
//
// Section masks: bit i names entry i of kObjSections.
//
// Cached section pointers die with CloseAll: createSections, resetCompiled and CloseFile
// forget them first, and callers close what they got before any of these.
//
// Thread rules: one object is used by one thread at a time.
#pragma once

#include <array>
#include <functional>

#include "base/fs/fs_data.h"
#include "base/fs/fs_datadescr.h"
#include "base/fs/fs_fileman.h"
#include "base/fs/obj/fs_binadm.h"
#include "base/fs/obj/fs_cvalue.h"
#include "base/fs/obj/fs_linnr.h"
#include "base/fs/obj/fs_objhead.h"
#include "base/fs/obj/fs_seccode.h"
#include "platform/storage.h"
#include "platform/types.h"

// The sections of an object file in mask order.
inline constexpr std::array<const char*, 17> kObjSections = {
    g_sect_alarmrefs, g_sect_bss_seg,    g_sect_bss_symbolic, g_sect_code,      g_sect_data,     g_sect_debug,
    g_sect_externrefs, g_sect_func_tree, g_sect_funcexport,   g_sect_header,    g_sect_progstate, g_sect_symb,
    g_sect_unitinterf, g_sect_unittoadrrefs, g_sect_unitused, g_sect_values,    g_sect_props};

// Takes a section's stream (the digest reads it); false when it failed.
using FsStreamConsumer = std::function<bool(IStream*)>;

class FsObjFileBase : public FsBinAdm {
 public:
  FsObjFileBase() = default;

  // Creates the sections and the directory "cross_refdir" of a new object file (present
  // elements are accepted; any other failure 4), then closes everything.
  [[nodiscard]] virtual LONG createSections();
  // Hands the stream of "code" to the consumer; false when the section is missing or the
  // consumer fails.
  [[nodiscard]] virtual bool loadCode(const FsStreamConsumer& consumer) { return loadSection(g_sect_code, consumer); }
  bool loadValues(const FsStreamConsumer& consumer) { return loadSection(g_sect_values, consumer); }
  [[nodiscard]] bool loadAddrRefs(const FsStreamConsumer& consumer) { return loadSection(g_sect_unittoadrrefs, consumer); }

  // 1 when the header cannot be read, 12 for a header version it does not know.
  [[nodiscard]] LONG readObjHeader(FsObjHeadInfo& info);
  LONG writeObjHeader(const FsObjHeadInfo& info);
  // Clears flag2 and flag3 of the stored header.
  LONG clearHeaderFlags();

  // The trace condition: writing replaces the section's content.
  [[nodiscard]] LONG writeTraceCondition(const FsTraceCondition& condition);
  LONG readTraceCondition(FsTraceCondition& condition);

  // With `empty` the section is deleted (missing is fine) and created again (failure 7);
  // without, it is created when missing. Closed afterwards.
  LONG ensureSection(const char* name, bool empty);
  // Empties the compiled content of a writable object file (13 otherwise; 9 without a
  // storage), keeping the header with flag3 and codeVersion cleared. Stops at the first
  // failure.
  virtual LONG resetCompiled();

  [[nodiscard]] LONG copySectsTo(ULONG mask, FsSectMan* target);
  // Deletes the named sections, or directories of that name; missing names are skipped.
  LONG deleteSects(ULONG mask);
  // The mask of the listed sections that are not empty.
  ULONG getNonEmptyMask();

  // Cached sections of the compiled code (null when they cannot be opened).
  FsSecCode* getCodeSect(DWORD flags) { return openCached(g_sect_code, m_code, flags, &FsSecCode::create); }
  [[nodiscard]] LONG closeCodeSect() { return closeCached(g_sect_code, m_code); }
  FsSecData* getDataSect(DWORD flags) { return openCached(g_sect_data, m_data, flags, &FsSecData::create); }
  [[nodiscard]] LONG closeDataSect() { return closeCached(g_sect_data, m_data); }
  FsSecData* getBssSect(DWORD flags) { return openCached(g_sect_bss_seg, m_bss, flags, &FsSecData::create); }
  [[nodiscard]] LONG closeBssSect() { return closeCached(g_sect_bss_seg, m_bss); }
  FsSecLinNr* getLinNrSect(DWORD flags) { return openCached(g_sect_debug, m_linNr, flags, &FsSecLinNr::create); }
  [[nodiscard]] LONG closeLinNrSect() { return closeCached(g_sect_debug, m_linNr); }
  FsSecDataDescr* getDataDescrSect(DWORD flags) {
    return openCached(g_sect_unittoadrrefs, m_dataDescr, flags, &FsSecDataDescr::create);
  }
  [[nodiscard]] LONG closeDataDescrSect() { return closeCached(g_sect_unittoadrrefs, m_dataDescr); }
  FsSecCValue* getValuesSect(DWORD flags) {
    return openCached(g_sect_values, m_values, flags, &FsSecCValue::create);
  }
  [[nodiscard]] LONG closeValuesSect() { return closeCached(g_sect_values, m_values); }
  // "bqk_blockrefs": created when missing and opened for writing; kEmptyFirst empties it.
  static constexpr DWORD kEmptyFirst = 0x4;
  FsSecCl* getBlockRefsSect(DWORD flags);
  [[nodiscard]] LONG closeBlockRefsSect() { return closeCached(g_sect_bqk_blockrefs, m_blockRefs); }
  // True when the section was deleted or is missing.
  bool deleteBlockRefs();
  // "cross_refdir" as a storage (one reference for the caller), created when missing; the
  // directory stays locked until closeCrossRefDir.
  LONG getCrossRefDir(IStorage** storage);
  [[nodiscard]] LONG closeCrossRefDir();

  // The code-version digest over code, values, references, used units and the header's
  // stamp 2, ranges and unit id. On success stores codeVersion and stamp 3 in `info`.
  [[nodiscard]] bool createCodeVersion(FsObjHeadInfo& info, bool digestAOnly);

 protected:
  [[nodiscard]] bool loadSection(const char* name, const FsStreamConsumer& consumer);
  LONG resetSections();
  void forgetCached() override;

 private:
  FsSecCode* m_code = nullptr;
  FsSecData* m_data = nullptr;
  FsSecData* m_bss = nullptr;
  FsSecLinNr* m_linNr = nullptr;
  FsSecDataDescr* m_dataDescr = nullptr;
  FsSecCValue* m_values = nullptr;
  FsSecCl* m_blockRefs = nullptr;
  FsSectMan* m_crossRefDir = nullptr;
};

class FsObjFile : public FsObjFileBase, public FsFileMan {
 public:
  FsObjFile() = default;
  ~FsObjFile() override;

  // Creates the compound file (its open code on failure) and its sections.
  [[nodiscard]] LONG create_new_file(const char* path);
  // 3 when a file is open; the open code on failure; 11 (file closed again) when section
  // "header" does not start with magic number 1.
  [[nodiscard]] LONG open_exist_file(const char* path, DWORD mode);
  LONG resetCompiled() override;
  LONG CloseFile() override;
};
