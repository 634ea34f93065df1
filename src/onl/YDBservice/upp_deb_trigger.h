// The trigger of a debug-service variable request (Upp_DebTrigger): when the device reads the
// variables (kind 1 every cycle, kind 2 at a program location, further kinds with their
// parameters), with the instruction ids of a location (Upp_InstrIdList of Upp_DebInstrId) and
// optional condition variables.
//
// Threads: one telegram, one thread.
#pragma once

#include "onl/YDBservice/gen_exlist.h"
#include "onl/YDBservice/gen_exstring.h"
#include "onl/YDBservice/upp_deb_var.h"

class Upp_DebInstrId : public Gen_ExListElem {
 public:
  std::unique_ptr<Gen_ExListElem> clone() const override;
  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;

  DWORD first = 0;
  DWORD second = 0;
};

class Upp_InstrIdList : public Gen_ExList {
 public:
  DWORD readElement(Gen_ExStream& stream, std::unique_ptr<Gen_ExListElem>& out) override;
};

class Upp_DebTrigger {
 public:
  // Kinds.
  static constexpr LONG kNone = 0;
  static constexpr LONG kCycle = 1;
  static constexpr LONG kLocation = 2;
  // Flag bits: the 16-byte block with T and U follows (kind 2); condition variables follow.
  static constexpr DWORD kFlagBlock = 0x1;
  static constexpr DWORD kFlagConditions = 0x2;
  static constexpr DWORD kBlockSize = 16;

  Upp_DebTrigger();

  // A record is decoded once: a second decode consumes the rest of the stream and leaves the
  // record unchanged.
  void read(Gen_ExStream& stream);
  void write(Gen_ExStream& stream) const;

  DWORD option = 0;
  LONG kind = kNone;
  DWORD cycleTime = 0;
  Gen_ExString name;
  DWORD p = 0, q = 0, r = 0, s = 1;
  Upp_InstrIdList instrIds;
  DWORD flags = 0;
  BYTE block[kBlockSize] = {};
  DWORD t = 0, u = 0;
  DWORD decodeCount = 0;
  Upp_DebVarList conditions;
};
