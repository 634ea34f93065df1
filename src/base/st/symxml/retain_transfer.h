// The retain data of one technology object on the device: RetainBlockMap, its numbered blocks
// of bytes, and CRetainDataHelper's two transfers, each one request of runtime-database type 19
// with one data section (0xD000 reads every block of the object, 0xD100 writes the blocks of
// a map) sent synchronously through the transport of the object's online interface.
//
// Callers: the retain-data export and import (symtoxml.h), on the job's worker thread.
// Threads: each call builds and drops its own accessor; no state between calls.
#pragma once

#include <map>
#include <vector>

#include "co/com/co_send_gate.h"
#include "hostif/online.h"
#include "platform/types.h"

class CmMessageHandler;

// Block id (ascending) to the block's bytes.
using RetainBlockMap = std::map<DWORD, std::vector<BYTE>>;

class CRetainDataHelper {
 public:
  // Results besides 0.
  static constexpr DWORD kIdTwice = 4;
  static constexpr DWORD kNoOnline = 12;
  static constexpr DWORD kSendFailed = 48;
  static constexpr DWORD kBuildFailed = 0xFFFF;

  // Runtime-database type, sections and block kinds of retain data.
  static constexpr BYTE kRetainType = 19;
  static constexpr WORD kReadSection = 0xD000;
  static constexpr WORD kWriteSection = 0xD100;
  static constexpr SHORT kReadKind = 40;
  static constexpr SHORT kWriteKind = 41;

  // Fills `blocks` with the device's blocks of the object at `address` (low 16 bits: part 1).
  // 0 also when nothing could be read (no reply of a file transport, no container). Once
  // `stop`'s event is set or its gate closed (the job was ended: its object went offline or shut
  // down) nothing more goes to the device and the send fails.
  static DWORD readTORetainData(IJ6Online* online, DWORD address, RetainBlockMap& blocks, CmMessageHandler* handler,
                                const CCoSendStop& stop = {});
  // Sends every block of `blocks` in id order; the map stays as it is. `stop` as for the read.
  static DWORD writeTORetainData(IJ6Online* online, DWORD address, const RetainBlockMap& blocks,
                                 CmMessageHandler* handler, const CCoSendStop& stop = {});
};
