// YDB_Contents: the base of every accessor of the device's runtime database. It owns the
// current container with its exchange stream, the transport chosen at construction (online
// through IJ6Online, files through IJ6YDBinFile), the bookkeeping of the data sections written
// and read, and what names the object's files on the device: YDB type, path mode, object
// address and name (file names and path templates in ydb_paths.cpp).
//
// Threads: one accessor per job, used by one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "base/fs/log_addr.h"
#include "base/str/string.h"
#include "hostif/online.h"
#include "hostif/version_stamp.h"
#include "hostif/ydb.h"
#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/ydb_records.h"
#include "onl/YDBservice/ydb_rw_services.h"
#include "platform/com_ptr.h"
#include "platform/types.h"

// Runtime-database types of a technology object.
enum YDBType : BYTE {
  YDB_CREATION = 145,
  YDB_CONNECT = 146,
  YDB_CFG_HEADER = 147,
  YDB_UNITS = 148,
  YDB_SYSVAR = 149,
  YDB_ALMCFG = 150,
  YDB_CFGVAR_STRUCT = 151,
  YDB_ACTIVATE = 152,
  YDB_CAM = 153,
  YDB_SATOPO = 154,
  YDB_ACTIVATION = 155,
  YDB_GROUPS = 160,
  YDB_CFGVAR = 200,
  YDB_INFO = 201,
};

struct IStream;

// A device file whose system header getSysHeader reads.
struct YdbDeviceFile {
  String path;
  bool valid = false;
  QVX_VersionStamp stamp{};
  YdbFileRefList files;
};

class YDB_Contents {
 public:
  // Path modes: the device folder family.
  static constexpr DWORD kPathModeTO = 1;
  static constexpr DWORD kPathModeFirmware = 2;
  static constexpr DWORD kPathModeUnits = 4;
  static constexpr DWORD kPathModeIO = 6;
  static constexpr DWORD kPathModeTaskPar = 7;
  static constexpr DWORD kPathModeDevice = 11;
  static constexpr DWORD kPathModePL = 15;
  static constexpr DWORD kPathModeAttributes = 16;

  YDB_Contents();
  // The transport of a host object: online when it answers IJ6Online, files for IJ6YDBinFile,
  // none otherwise.
  explicit YDB_Contents(IUnknown* host);
  // Files in a folder on the host's file component.
  YDB_Contents(const String& folder, DWORD mediumKind);
  virtual ~YDB_Contents();
  YDB_Contents(const YDB_Contents&) = delete;
  YDB_Contents& operator=(const YDB_Contents&) = delete;

  // ---- containers ----
  bool attachYDB(IUnknown* container);
  bool initYDB(BYTE type, IUnknown* container = nullptr);
  bool initYDBEx(DWORD type, WORD word, DWORD zero1, DWORD zero2, DWORD mode, IUnknown* container = nullptr);
  bool createYDB(DWORD type, WORD word, DWORD zero1, DWORD zero2, DWORD mode, WORD sectionId,
                 IUnknown* container = nullptr);
  // Drops the stream and the container.
  void releaseYDB();

  // ---- sections ----
  void SetDataSectionHdr(WORD id, IUnknown* container = nullptr, Gen_ExStream* stream = nullptr, WORD value = 0);
  bool CloseDataSection(IUnknown* container = nullptr);
  // The value word of the wanted section (1: the next one of a known id), 0 when not found.
  WORD GetDataSectionHdr(WORD wantedId, bool record, IUnknown* container = nullptr);
  bool GetNextDataSectionHdr(Ydb_SectionHeader& out, DWORD totalLength);
  bool SkipData(DWORD dataLength, DWORD totalLength);
  WORD readNextSectionHdr(bool force);
  static bool isKnownSectionId(WORD id);
  const Ydb_SectionHeader& currentSectionHeader() const { return m_section; }

  // ---- identity ----
  bool setObjLogAddr(const CLogAddr& addr);
  const CLogAddr& getObjLogAddr() const { return m_logAddr; }
  bool hasObjLogAddr() const { return m_logAddr.getSecond() != -1 || m_logAddr.getFirst() != -1; }
  BYTE setYDBType(BYTE type);
  BYTE getYDBType() const { return m_type; }
  void setLastError(SHORT code) { m_lastError = code; }
  SHORT getLastError() const { return m_lastError; }
  void setObjName(const String& name) { m_objName = name; }
  void setPathMode(DWORD mode) { m_pathMode = mode; }
  DWORD getPathMode() const { return m_pathMode; }
  void setFirmwareNumber(SHORT number) { m_firmware = number; }
  SHORT getCamMode() const { return m_camMode; }

  // ---- names and paths (ydb_paths.cpp) ----
  String getYDBFileName(BYTE type) const;
  BYTE getYDBTypeOfFile(const String& name) const;
  bool getabsRTpathTemplate(String& out) const;
  bool getTOabsRTpathTemplate(IUnknown* ignored, String& out) const { return (void)ignored, getabsRTpathTemplate(out); }
  bool getRTpath(String& out) const;
  void getRTDIRpath(String& out) const;
  void getESPRIVpath(String& out) const;
  void getSDBpath(String& out) const;
  void toAddressToOA(int number, String& text) const;
  // The medium root without a final backslash ("A:" without a transport).
  String mediumRoot() const;

  // ---- device files (ydb_device_files.cpp) ----
  // The stand-alone version file at a device path: record header, stamp, the referenced types'
  // file names, the input's bytes. 0, 21 when writing failed, 0xFFFF without a transport.
  DWORD sendExtraVersionYDB(const String& path, const QVX_VersionStamp& stamp, const std::vector<BYTE>& types,
                            IStream* input, BYTE kind);
  // The system headers of several device files at once; false when the replies stopped early.
  bool getSysHeader(std::vector<YdbDeviceFile>& files);

  // The transport's error: its host result (upper 16 bits set) or, for files, its last error.
  DWORD getTransportError() const;
  YDBrwServices* transport() const { return m_transport.get(); }
  // YDBrwServices::stopWhen of the transport: nothing more goes to the device once the stop event
  // is set or the gate closed.
  void stopSendingWhen(const CCoSendStop& stop) {
    if (m_transport) m_transport->stopWhen(stop);
  }
  CCoSendStop sendStop() const { return m_transport ? m_transport->sendStop() : CCoSendStop{}; }
  Gen_ExStream* stream() const { return m_stream.get(); }
  IJ6YDB* ydb() const { return m_pYDB; }

 protected:
  SHORT m_camMode = 0;

 private:
  // The medium root as the templates fill it in; false when the transport reports none.
  bool fillRoot(String& text, bool failOnEmpty) const;

  SHORT m_lastError = 0;
  std::unique_ptr<YDBrwServices> m_transport;
  CComPtr<IJ6YDB> m_pYDB;
  CComPtr<IJ6YDB> m_created;
  std::unique_ptr<Gen_ExStream> m_stream;
  BYTE m_type = 0;
  DWORD m_sections = 0;
  DWORD m_pathMode = kPathModeTO;
  SHORT m_firmware = 0;
  CLogAddr m_logAddr{-1, -1};
  String m_objName;
  WORD m_wantedId = 0;
  DWORD m_expectedLength = 0;
  DWORD m_readDataStart = 0;
  DWORD m_lengthField = 0;
  DWORD m_writeDataStart = 0;
  Ydb_SectionHeader m_section;
};
