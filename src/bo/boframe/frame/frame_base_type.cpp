/*
 * Turns the version's file names into full paths once, at construction, and then runs the
 * description file by a reference count. The first addReffDescription opens the description
 * through the derived class, later ones only count, and the release that brings the count to 0
 * frees the loaded data. A failed open is stored in the shared status, and init and
 * addReffDescription then refuse with it. The instances' symbol table can be read only while a
 * reference is held and the status is 0.
 */
#include "bo/boframe/frame/frame_base_type.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "bo/boframe/frame/frame_base_inst.h"
#include "bo/boframe/frame/frame_codes.h"
#include "bo/boframe/frame/frame_type.h"
#include "co/settings/cached_settings.h"
#include "co/trace/trace.h"
#include "platform/combstr.h"
#include "platform/paths.h"

CBOFrameBaseType::CBOFrameBaseType(const TOFileMap& fileMap)
    : m_dscFile(std::make_unique<FsTODscFile>()) {
  for (const auto& [key, name] : fileMap) m_fileMap[key] = placeInConfigDir(name);
}

// The description file is closed by the type data container; only the map goes here.
CBOFrameBaseType::~CBOFrameBaseType() { m_fileMap.clear(); }

String CBOFrameBaseType::placeInConfigDir(const String& name) {
  // The platform decides what is absolute: a drive prefix, and on this system also "/".
  if (!PathIsRelativeA(name.chars())) return name;
  char path[MAX_PATH];
  // PathCombineA answers null when the joined path does not fit into MAX_PATH; the name then stays
  // relative.
  if (PathCombineA(path, getConfigDir().ansiChars(), name.chars()) == nullptr) return name;
  return String(path);
}

void CBOFrameBaseType::traceType(int level, int line, const char* function, const char* format, ...) const {
  TraceCtx ctx(__FILE__, function);
  String name;
  getTypeName(name);
  va_list args;
  va_start(args, format);
  traceNamedV(ctx, level, line, "Obj", name.chars(), format, args);
  va_end(args);
}

void CBOFrameBaseType::getTypeName(String& name) const {
  name = m_owner != nullptr ? m_owner->getTypeName() : String();
}

LONG CBOFrameBaseType::init(CBOFrameType* owner) {
  if (m_status != BOF_OK) {
    traceType(TRACE_ERROR, __LINE__, "CBOFrameBaseType::init", "bad status");
    return m_status;
  }
  // The owner is set only when the status is 0. Until then getTypeName gives an empty name, so
  // traces carry none.
  m_owner = owner;
  return BOF_OK;
}

LONG CBOFrameBaseType::terminate() {
  m_owner = nullptr;
  return BOF_OK;
}

LONG CBOFrameBaseType::addReffDescription() {
  if (m_status != BOF_OK) {
    traceType(TRACE_ERROR, __LINE__, "CBOFrameBaseType::addReffDescription", "bad status");
    return m_status;
  }
  if (m_descRefs > 0) {
    ++m_descRefs;
    traceType(TRACE_NOTE, __LINE__, "CBOFrameBaseType::addReffDescription", "increment ref to %i", m_descRefs);
    return m_status;
  }
  // On failure the count stays 0 but the code stays in the status, so the next call returns it
  // without trying to open again.
  if (setStatus(openDescription()) != BOF_OK) {
    traceType(TRACE_ERROR, __LINE__, "CBOFrameBaseType::addReffDescription", "openDescription failed");
    closeDescription();
  } else {
    m_descRefs = 1;
  }
  return m_status;
}

LONG CBOFrameBaseType::releaseDescription() {
  if (m_descRefs > 0) {
    --m_descRefs;
    traceType(TRACE_NOTE, __LINE__, "CBOFrameBaseType::releaseDescription", "decrement ref to %i", m_descRefs);
    // With two holders the first release takes the count from 2 to 1 and keeps the data; the
    // second reaches 0 and frees it.
    if (m_descRefs == 0) freeData(kTypeDataAll, 0);
  }
  return closeDescription();
}

std::shared_ptr<const CBOFrameSymbTable> CBOFrameBaseType::getInstSysVarTab() {
  // A table already read is handed out whatever the count or status is now.
  if (m_instSysVarTab || m_descRefs == 0 || m_status != BOF_OK) return m_instSysVarTab;
  FsSecCl* section = m_dscFile->getSect(kSectSymb, 0);
  if (section == nullptr) return nullptr;
  auto table = std::make_shared<CBOFrameSymbTable>();
  *section >> *table;
  // Both error states are taken before the section is closed, because section is not used after
  // that.
  const bool ok = !table->hasError() && section->getError() == FS_SEC_OK;
  static_cast<void>(m_dscFile->closeSect(kSectSymb));  // read only: closing loses nothing
  // A table that does not read whole is left to each instance, which reports its failure.
  if (ok) m_instSysVarTab = std::move(table);
  return m_instSysVarTab;
}

LONG CBOFrameBaseType::setStatus(LONG value) {
  m_status = value;
  return value;
}

LONG CBOFrameBaseType::getStatus() const { return m_status; }

LONG CBOFrameBaseType::getTypeRecord(BYTE signature[16]) {
  std::memset(signature, 0, 16);
  return BOF_NOT_SUPPORTED;
}

BSTR CBOFrameBaseType::getTOFileName(DWORD key) const {
  // find leaves the map unchanged for a missing key. Detach passes the string to the caller, who
  // must free it, the empty one too.
  auto it = m_fileMap.find(key);
  if (it == m_fileMap.end() || it->second.length() == 0) return CComBSTR("").Detach();
  return CComBSTR(it->second.chars()).Detach();
}

void CBOFrameBaseType::setDescriptionHeader(const CVersionStamp& runtimeId, const CVersionStamp& second,
                                            const CVersionStamp& proxyTypeId, DWORD buildNumber, USHORT value1,
                                            USHORT value2) {
  m_runtimeId = runtimeId;
  m_secondStamp = second;
  m_proxyTypeId = proxyTypeId;
  m_buildNumber = buildNumber;
  m_headerValue1 = value1;
  m_headerValue2 = value2;
}
