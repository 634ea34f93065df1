// YDB_Contents: what an accessor of a technology object's runtime database knows of its files:
// the selected runtime-database (YDB) type, the path mode, the file names of the types, the
// absolute path template of the selected type's file on the device and the object's logical
// address. yconfigx adds the device: the system headers of the object's files and the requests
// on its configuration data, through the device's online service (IJ6Online). ConfigTOStream
// is the configuration stream of a technology object; constructed without a device connection
// it serves for name lookups only, so its templates keep the medium-root placeholder "A:".
//
// Thread rules: one accessor per thread; no shared state.
#pragma once

#include <vector>

#include "base/fs/log_addr.h"
#include "base/str/string.h"
#include "hostif/online.h"
#include "hostif/version_stamp.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

// Runtime-database types of a technology object.
enum YDBType : BYTE {
  YDB_CFG_HEADER = 147,
  YDB_UNITS = 148,
  YDB_SYSVAR = 149,
  YDB_ALMCFG = 150,
  YDB_CFGVAR_STRUCT = 151,
  YDB_ACTIVATION = 155,
  YDB_CFGVAR = 200,
};

class YDB_Contents {
 public:
  // The path mode of technology-object files.
  static constexpr DWORD kPathModeTO = 1;

  YDB_Contents() = default;
  virtual ~YDB_Contents() = default;

  // Selects the YDB type; answers the previous one.
  BYTE setYDBType(BYTE type);
  BYTE getYDBType() const { return m_type; }
  // The device file name of a type under the accessor's path mode; empty when it has none.
  String getYDBFileName(BYTE type) const;
  // The absolute path template of the selected type's file; false (out unchanged) when the
  // path mode or the type has none.
  bool getabsRTpath(String& out) const;
  // The object's logical address; its second number is the object number on the device.
  bool setObjLogAddr(const CLogAddr& addr);
  const CLogAddr& getObjLogAddr() const { return m_logAddr; }
  bool hasObjLogAddr() const { return m_hasLogAddr; }

 private:
  BYTE m_type = 0;
  DWORD m_pathMode = kPathModeTO;
  CLogAddr m_logAddr;
  bool m_hasLogAddr = false;
};

class yconfigx : public YDB_Contents {
 public:
  // Codes of requestCfgData besides the device's own.
  static constexpr DWORD kNotOnline = 0x18;
  static constexpr DWORD kFailed = 0xFFFF;

  // Name lookups only.
  yconfigx() = default;
  // On the device's online service (any interface of it; without IJ6Online nothing reaches
  // the device).
  explicit yconfigx(IUnknown* pOnline);

  bool isOnline() const { return m_online != nullptr; }
  // The system header of the object's file of `type`, read from the device: its stamp and the
  // files it names (the file itself). False without device, logical address or file.
  bool getTOSysHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files);
  // Prepares the upload of the system header of `type`: the stamp is null until the upload,
  // the file list names the file. False when the type has no file.
  bool setSysHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files);
  // Uploads the header prepared by setSysHeader for the same type; false otherwise.
  bool uploadTOSysHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files);
  // CFGDATA_ACTIVATE / CFGDATA_CLEAN on the object's configuration: 0, the device's code,
  // 0x18 without device, 0xFFFF when the call fails.
  DWORD requestCfgData(DWORD request);

 private:
  bool readHeader(BYTE type, QVX_VersionStamp& stamp, std::vector<String>& files);

  CComPtr<IJ6Online> m_online;
  BYTE m_prepared = 0;
};

class ConfigTOStream : public yconfigx {
 public:
  ConfigTOStream() = default;
  explicit ConfigTOStream(IUnknown* pOnline) : yconfigx(pOnline) {}
};
