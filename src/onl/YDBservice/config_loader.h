// ConfigLoader: speaks to the device runtime about technology objects as a whole: the records
// that create, connect or destroy objects on the device, the device info list and version
// section of the loader's files, and the queries which objects the device holds, how they are
// connected and which machines are configured.
//
// Threads: one loader per job, used by one thread at a time.
#pragma once

#include <array>
#include <vector>

#include "onl/YDBservice/yconfigx.h"

struct TraceCtx;

// An object as the loader's operations name it: its logical address, object id and the
// endpoint word of connection records.
struct ConfigLoaderIdentity {
  CLogAddr addr{-1, -1};
  GUID id{};
  WORD endpoint = 0;
};

// An object the device reports: address, object id, the creation record's two stamps and name.
struct ConfigLoaderObject {
  CLogAddr addr{-1, -1};
  GUID id{};
  QVX_VersionStamp second{};
  QVX_VersionStamp first{};
  String name;
};

// A connection the device reports: its two endpoints (address, object id, endpoint word) and
// its value.
struct ConfigLoaderConnection {
  ConfigLoaderIdentity first;
  ConfigLoaderIdentity second;
  ULONG value = 0;
};
// The same connection: both endpoints equal, in either order.
bool sameConnection(const ConfigLoaderConnection& a, const ConfigLoaderConnection& b);

// One entry of the device info list.
using ConfigLoaderDeviceInfo = std::array<ULONG, 4>;

// A machine the device reports: its address and whether it is configured.
struct ConfigLoaderMachine {
  CLogAddr addr{-1, -1};
  bool configured = false;
};

class ConfigLoader : public yconfigx {
 public:
  explicit ConfigLoader(IUnknown* host) : yconfigx(host) {}
  ConfigLoader(const String& folder, DWORD mediumKind) : yconfigx(folder, mediumKind) {}

  bool setTOIdentity(const ConfigLoaderIdentity& identity);
  // Appends a creation record to the current container (section 0xC100).
  bool addCreateRecord(const Ydb_VersionStamp& first, const QVX_VersionStamp& second,
                       const ConfigLoaderIdentity& identity, const char* name);
  // Appends a connection record (section 0xC200) with the YDB type, or without it.
  bool addConnectRecord(const ConfigLoaderIdentity& first, const ConfigLoaderIdentity& second, ULONG value);
  bool addConnectRecordNoType(const ConfigLoaderIdentity& first, const ConfigLoaderIdentity& second, ULONG value);
  // Appends the device info list (section 0xC800) in list order.
  bool addDeviceInfoList(const std::vector<ConfigLoaderDeviceInfo>& list);
  // Appends the three stamps (section 0xC201).
  bool addVersionSection(const QVX_VersionStamp& first, const QVX_VersionStamp& second,
                         const QVX_VersionStamp& third);
  // Appends the object's destruction record; without collectOnly it is sent at once to the
  // object's folder as "destruction.ydb".
  bool destroyTO(const ConfigLoaderIdentity& identity, bool collectOnly);
  // Sends the container the add operations built and evaluates each reply.
  bool endConfigTO();
  // A fresh request of type 128; true when sent and answered with reply code 0.
  bool sendEmptyRequest();
  // A fresh request of type 128 carrying the value (the container's request value); true
  // when sent.
  bool sendValueRequest(ULONG value);
  // The objects the device holds; true when the query ran (also when it found none).
  bool getTOList(std::vector<ConfigLoaderObject>& objects);
  // Whether the device holds the object of the identity's address; true when the query ran.
  bool existTO(const ConfigLoaderIdentity& identity, ConfigLoaderObject& found, bool& exists);
  // The connections the device holds, each once; true when the query ran.
  bool getTOConnections(std::vector<ConfigLoaderConnection>& connections);
  // Whether the device holds a connection from the identity's object to the other's.
  bool existTOConnection(const ConfigLoaderIdentity& identity, const ConfigLoaderIdentity& other, bool& found);
  // The machines the device reports (online transport only; else true with none).
  bool getMachineCfg(std::vector<ConfigLoaderMachine>& machines);
  // The device info lists of the loader file of the current YDB type, read by path.
  bool getRemoteData(std::vector<ConfigLoaderDeviceInfo>& list);
  // The version section of that file; found tells whether it holds one.
  bool getRemoteData(QVX_VersionStamp& first, QVX_VersionStamp& second, QVX_VersionStamp& third, bool& found);

 private:
  // The inquiry of creation (145) or connection (146) data: false when it failed, else the
  // stream stands at the records (sectionEnd 0 when the device holds none). The connection
  // list notes reply 7 as "not exist" and leaves the error word on a refusal.
  bool inquire(TraceCtx& ctx, BYTE type, WORD toNumber, const char* failure, DWORD& sectionEnd,
               bool connectionList = false);
  bool readCreationRecord(ConfigLoaderObject& object);
  bool readConnectionRecord(ConfigLoaderConnection& connection);
  void writeObjectKey(const ConfigLoaderIdentity& identity);
  void readObjectKey(ConfigLoaderIdentity& identity);
  // Drops the current container and makes the one of a request of type 128.
  bool newRequest();
  bool readMachines(TraceCtx& ctx, std::vector<ConfigLoaderMachine>& machines);
  void writeConnection(SHORT kind, DWORD value, const ConfigLoaderIdentity& first, const ConfigLoaderIdentity& second,
                       ULONG word);
  // The loader file of the current YDB type read by path: record header where there is one,
  // the system header when it is there (always when forced); then its sections of the id.
  bool walkRemoteFile(TraceCtx& ctx, WORD id, bool forceSysHeader, const SectionParser& parser);

  ConfigLoaderIdentity m_identity;
};
