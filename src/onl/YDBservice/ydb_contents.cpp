#include "onl/YDBservice/ydb_contents.h"

namespace {

struct YDBName {
  BYTE type;
  const char* name;
};
// File names under the path mode of technology-object files.
constexpr YDBName kNames[] = {
    {145, "creation.ydb"}, {146, "connect.ydb"}, {147, "header.ydb"}, {148, "units.ydb"},
    {149, "default.ydb"},  {150, "alarm.ydb"},   {151, "config.ydb"}, {152, "activate.ydb"},
    {154, "satopo.ydb"},   {155, "machines.ydb"}, {160, "groups.ydb"}, {200, "cfgval.ydb"},
};

// The medium-root placeholder every template starts with.
constexpr const char kRoot[] = "A:";

bool isTOConfigType(BYTE type) { return (type >= 147 && type <= 151) || type == 155 || type == 200; }

}  // namespace

BYTE YDB_Contents::setYDBType(BYTE type) {
  const BYTE previous = m_type;
  m_type = type;
  return previous;
}

String YDB_Contents::getYDBFileName(BYTE type) const {
  if (type == 200 && m_pathMode != kPathModeTO) return String();
  for (const YDBName& entry : kNames)
    if (entry.type == type) return String(entry.name);
  return String();
}

bool YDB_Contents::getabsRTpath(String& out) const {
  if (m_pathMode != kPathModeTO) return false;
  String path(kRoot);
  if (isTOConfigType(m_type)) {
    path += "\\RT_DIR\\CFG\\TOCON\\TO%ToAddress%\\";
  } else if (m_type == 145 || m_type == 146 || m_type == 152 || m_type == 154) {
    path += "\\RT_DIR\\CFG\\";
  } else {
    out = path;
    return true;
  }
  path += getYDBFileName(m_type);
  out = path;
  return true;
}

bool YDB_Contents::setObjLogAddr(const CLogAddr& addr) {
  m_logAddr = addr;
  m_hasLogAddr = true;
  return true;
}

// ---- the device side ----

yconfigx::yconfigx(IUnknown* pOnline) {
  if (pOnline != nullptr) pOnline->QueryInterface(uuidof<IJ6Online>(), reinterpret_cast<void**>(&m_online));
}

bool yconfigx::readHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files) {
  setYDBType(type);
  String path;
  if (!m_online || !hasObjLogAddr() || !getabsRTpath(path)) return false;
  QVX_VersionStamp read{};
  DWORD ret = 0;
  const HRESULT hr = m_online->readSysHeader(static_cast<WORD>(static_cast<USHORT>(getObjLogAddr().getSecond())), type, &read, &ret);
  if (FAILED(hr) || ret != 0) return false;
  stamp = read;
  files.assign(1, path);
  return true;
}

bool yconfigx::getTOSysHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files) {
  return readHeader(type, stamp, files);
}

bool yconfigx::setSysHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files) {
  setYDBType(type);
  String path;
  if (!getabsRTpath(path) || getYDBFileName(type).empty()) return false;
  stamp = QVX_VersionStamp{};
  files.assign(1, path);
  m_prepared = type;
  return true;
}

bool yconfigx::uploadTOSysHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files) {
  if (m_prepared != type || type == 0) return false;
  m_prepared = 0;
  return readHeader(type, stamp, files);
}

DWORD yconfigx::requestCfgData(DWORD request) {
  if (!m_online) return kNotOnline;
  if (!hasObjLogAddr()) return kFailed;
  DWORD ret = 0;
  const HRESULT hr = m_online->requestCfgData(static_cast<WORD>(static_cast<USHORT>(getObjLogAddr().getSecond())), request, &ret);
  return FAILED(hr) ? kFailed : ret;
}
