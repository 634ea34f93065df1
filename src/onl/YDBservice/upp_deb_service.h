// The debug-service telegrams of the device runtime: the header Upp_DebService (response flag
// and service code), Upp_DebServiceCyc (with the cycle bytes of codes 66 and 15),
// Upp_DebServiceListRes (the device's limits, codes 16 to 19) and the variable service
// Upp_DebVarService (direction, trigger, variables, condition). The same class serves as the
// request and as the reply; a telegram travels in a data section of a runtime-database
// container (read 0xC101, write 0xC201, limits 0xC601).
//
// Reading never throws or traces: a failing stream leaves the rest at its reset values, and
// for a variable service the list state tells what went wrong (1 no memory, 4 stream failed,
// 11 other list errors).
//
// Threads: one telegram, one thread.
#pragma once

#include "onl/YDBservice/gen_exstream.h"
#include "onl/YDBservice/upp_deb_trigger.h"
#include "onl/YDBservice/upp_deb_var.h"

// Data sections of the telegrams.
inline constexpr USHORT kUppReadSection = 0xC101;
inline constexpr USHORT kUppWriteSection = 0xC201;
inline constexpr USHORT kUppLimitsSection = 0xC601;

class Upp_DebService {
 public:
  Upp_DebService() = default;
  virtual ~Upp_DebService() = default;
  Upp_DebService(const Upp_DebService&) = default;
  Upp_DebService& operator=(const Upp_DebService&) = default;

  virtual void read(Gen_ExStream& stream);
  virtual void write(Gen_ExStream& stream) const;
  virtual void setRequest() { m_response = 0; }
  virtual void setResponse() { m_response = 1; }
  virtual void setServiceCode(LONG code) { m_code = code; }

  LONG serviceCode() const { return m_code; }
  bool isResponse() const { return m_response != 0; }

 private:
  LONG m_code = 1;
  BYTE m_response = 0;
};

class Upp_DebServiceCyc : public Upp_DebService {
 public:
  static constexpr LONG kCodeCycleRequest = 66;
  static constexpr LONG kCodeCycleReply = 15;

  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;
  // Request builders: set the code, clear the flag and write.
  void requestCode(Gen_ExStream& stream, LONG code);
  void requestCycle(Gen_ExStream& stream, LONG cycle);

  LONG requestCycleByte = 0;
  LONG replyCycleByte = 0;
};

class Upp_DebServiceListRes : public Upp_DebService {
 public:
  static constexpr LONG kDefaultA = 18;
  static constexpr LONG kDefaultB = 9;

  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;
  // Request builders of codes 16 to 19.
  void request16(Gen_ExStream& stream);
  void request17(Gen_ExStream& stream, LONG selector);
  void request18(Gen_ExStream& stream);
  void request19(Gen_ExStream& stream, LONG selector);

  LONG selectorA = kDefaultA;
  LONG selectorB = kDefaultB;
  LONG value = 0;
};

class Upp_DebVarService : public Upp_DebServiceCyc {
 public:
  static constexpr LONG kRead = 1;
  static constexpr LONG kWrite = 2;
  // List states.
  static constexpr LONG kListOk = 0;
  static constexpr LONG kListNoMemory = 1;
  static constexpr LONG kListStreamFailed = 4;
  static constexpr LONG kListFailed = 11;
  // Condition flag: the condition value travels.
  static constexpr BYTE kConditionValue = 0x2;

  explicit Upp_DebVarService(LONG direction);

  void read(Gen_ExStream& stream) override;
  void write(Gen_ExStream& stream) const override;
  void setRequest() override;
  void setResponse() override;
  void setServiceCode(LONG code) override;
  // Request builders: clear the flag, set the code (and the fields given) and write.
  void request(Gen_ExStream& stream, LONG code);
  void requestCycle(Gen_ExStream& stream, DWORD cycleTime);
  void requestCondition(Gen_ExStream& stream, LONG code, BYTE conditionFlags, DWORD conditionValue);

  LONG direction() const { return m_direction; }
  LONG listState() const { return m_listState; }
  Upp_DebVarList& vars() { return m_vars; }
  const Upp_DebVarList& vars() const { return m_vars; }
  // Appends a copy of the variable in the list's mode.
  void appendVar(Upp_DebVar& var) { m_vars.appendVar(var); }

  Upp_DebTrigger trigger;
  DWORD conditionValue = 0;
  BYTE conditionFlags = 0;

 private:
  // The list mode of direction, flag and code, given to every element.
  void updateListMode();
  void readList(Gen_ExStream& stream);
  bool carriesRequestList() const;
  bool carriesCondition() const;
  bool carriesReplyList() const;

  LONG m_listState = kListOk;
  LONG m_direction;
  Upp_DebVarList m_vars;
};
