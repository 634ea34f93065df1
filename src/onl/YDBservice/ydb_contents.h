// YDB_Contents: what an accessor of a technology object's runtime database knows of its files:
// the selected runtime-database (YDB) type, the path mode, the file names of the types and the
// absolute path template of the selected type's file on the device. ConfigTOStream (over
// yconfigx) is the configuration stream of a technology object; constructed without a device
// connection it serves for name lookups only, so its templates keep the medium-root
// placeholder "A:".
//
// Thread rules: one accessor per thread; no shared state.
#pragma once

#include "base/str/string.h"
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

 private:
  BYTE m_type = 0;
  DWORD m_pathMode = kPathModeTO;
};

class yconfigx : public YDB_Contents {};

class ConfigTOStream : public yconfigx {};
