// ConfigLoader: speaks to the device runtime about technology objects as a whole: the creation
// records that make objects on the device, and the queries which objects the device holds
// (getTOList, existTO).
//
// Threads: one loader per job, used by one thread at a time.
#pragma once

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

class ConfigLoader : public yconfigx {
 public:
  explicit ConfigLoader(IUnknown* host) : yconfigx(host) {}
  ConfigLoader(const String& folder, DWORD mediumKind) : yconfigx(folder, mediumKind) {}

  bool setTOIdentity(const ConfigLoaderIdentity& identity);
  // Appends a creation record to the current container (section 0xC100).
  bool addCreateRecord(const Ydb_VersionStamp& first, const QVX_VersionStamp& second,
                       const ConfigLoaderIdentity& identity, const char* name);
  // Sends the container the add operations built and evaluates each reply.
  bool endConfigTO();
  // The objects the device holds; true when the query ran (also when it found none).
  bool getTOList(std::vector<ConfigLoaderObject>& objects);
  // Whether the device holds the object of the identity's address; true when the query ran.
  bool existTO(const ConfigLoaderIdentity& identity, ConfigLoaderObject& found, bool& exists);

 private:
  // The creation-data inquiry: false when it failed, else the stream stands at the records.
  bool inquireCreations(TraceCtx& ctx, WORD toNumber, const char* failure, DWORD& sectionEnd);
  bool readCreationRecord(ConfigLoaderObject& object);
  void writeObjectKey(const ConfigLoaderIdentity& identity);

  ConfigLoaderIdentity m_identity;
};
