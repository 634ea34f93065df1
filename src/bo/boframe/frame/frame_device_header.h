// The version check's reading of a download: the project's stamps of a section kind, and the
// system header (stamp and dependency list) of the object's file of the kind on the device, as
// the device answers it through the configuration stream. The worker job
// (CBOFrameThread::internalPrepareStream) calls these; they keep no state.
//
// Threads: the worker job's thread.
#pragma once

#include <functional>

#include "co/version_stamp.h"
#include "onl/YDBservice/config_to_stream.h"
#include "onl/YDBservice/ydb_records.h"
#include "platform/types.h"

namespace frame_header {

// Section kinds of the version check (the job's step bits).
inline constexpr DWORD kKindHeader = 0x01;
inline constexpr DWORD kKindUnits = 0x02;
inline constexpr DWORD kKindSysVar = 0x04;
inline constexpr DWORD kKindConfig = 0x08;
inline constexpr DWORD kKindAlarms = 0x10;
inline constexpr DWORD kKindActivation = 0x40;

// The project's stamps a kind needs; each read only when the kind asks for it, the others
// stay invalid.
struct LocalStamps {
  CVersionStamp header{g_stampInvalid};
  CVersionStamp activation{g_stampInvalid};
  CVersionStamp units{g_stampInvalid};
  CVersionStamp sysVar{g_stampInvalid};
  CVersionStamp cfgValues{g_stampInvalid};
  CVersionStamp cfgStruct{g_stampInvalid};
  CVersionStamp alarms{g_stampInvalid};
};

// The project's stamp of a kind (structurePart: the configuration structure's); the invalid
// stamp when it cannot be read.
using StampEntry = std::function<CVersionStamp(DWORD kind, bool structurePart)>;

// Reads the stamps `kind` needs from `entry`; false when one of them is invalid (every one
// asked for is read all the same).
[[nodiscard]] bool readLocalStamps(DWORD kind, LocalStamps& local, const StampEntry& entry);

// The device's system header of the object's file of YDB type `type`: its stamp into
// deviceStamp (left alone when nothing was read) and its dependencies into deviceList. False
// when the device's answer could not be read; the stream then holds the error.
[[nodiscard]] bool readDeviceHeader(ConfigTOStream& stream, BYTE type, CVersionStamp& deviceStamp,
                                    YdbFileRefList& deviceList);

// The device's configuration-values header, read by path; a failed read gives the zero stamp.
void readValuesHeader(ConfigTOStream& stream, CVersionStamp& deviceStamp, YdbFileRefList& deviceList);

}  // namespace frame_header
