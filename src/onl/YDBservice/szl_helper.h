// SZLHelper: the device runtime's state read from its system status lists (SZL) through the
// online transport: RAM-to-ROM copy, restart and reset state, station state, the runtime
// device type and the drive configuration. Nothing in the system calls it; it is offered to
// callers that need the device state.
//
// Results of the queries: 0; kSzlDenied (6) the list's access was denied; kSzlDrvDenied (9)
// the drive configuration's; kSzlRefused (24) the device refused the list; kSzlUnreadable (29)
// the list was not readable or has a wrong length; kSzlRuntimeError (48) the device reports a
// runtime error; kSzlBadDeviceType (127, getRtDeviceType only).
//
// Threads: one helper, one thread; the calls block on the device up to kSzlTimeout.
#pragma once

#include <vector>

#include "hostif/version_stamp.h"
#include "onl/YDBservice/ydb_service.h"

// The header of a list's answer, in host order.
struct SzlHeader {
  WORD listId = 0;
  WORD index = 0;
  WORD recordLength = 0;
  WORD recordCount = 0;
};

class SZLHelper : public YDBservice {
 public:
  static constexpr WORD kSzlDenied = 6;
  static constexpr WORD kSzlDrvDenied = 9;
  static constexpr WORD kSzlRefused = 24;
  static constexpr WORD kSzlUnreadable = 29;
  static constexpr WORD kSzlRuntimeError = 48;
  static constexpr WORD kSzlBadDeviceType = 127;
  // Milliseconds the device may take for one list.
  static constexpr DWORD kSzlTimeout = 1000;

  // On the host object that offers the online interface.
  explicit SZLHelper(IUnknown* host) : YDBservice(host) {}
  ~SZLHelper() override = default;

  // The list's data (the bytes behind the 8-byte header) and, when asked for, its header. 0,
  // the device's nonzero result (data empty), or E_FAIL for an answer of 7 bytes or fewer.
  HRESULT readSZL(WORD listId, WORD index, std::vector<BYTE>& data, SzlHeader* header = nullptr);

  WORD getRam2RomState(DWORD& state, DWORD& second);
  WORD getRestartState(DWORD& state);
  WORD getResetState(BYTE& state);
  // `busy` is written only where the device's answers decide it.
  WORD getStationState(bool& busy);
  WORD getRtDeviceType(QVX_VersionStamp& type);
  WORD getDrvConfiguration(DWORD& value);
  bool getSzl6502Word(DWORD& value);

  // Bit `bitNumber` of the byte, counted from 0 up to 7 and from 8 on as bitNumber - 7; from
  // bit number 15 on always true.
  static bool isStationBitSet(BYTE byte, DWORD bitNumber);
};
