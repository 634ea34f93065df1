/*
 * Encodes and decodes the debug-service telegrams: two header bytes, then a payload chosen by the
 * response flag and the service code. Each derived class runs its base class's read or write
 * first, so flag and code are known before the payload is handled. The request builders set flag,
 * code and fields and write last. In the variable service, direction, flag and code also fix the
 * mode of the variable list, which decides the form a variable takes on the wire, so the mode must
 * be current before the list is read or written.
 */
#include "onl/YDBservice/upp_deb_service.h"

namespace {

constexpr LONG kCodeRead1 = 1;
constexpr LONG kCodeRead3 = 3;
constexpr LONG kCodeCondition9 = 9;
constexpr LONG kCodeReply11 = 11;
constexpr LONG kCodeChanged60 = 60;
constexpr LONG kCode81 = 81;
constexpr LONG kCode82 = 82;
constexpr LONG kCode83 = 83;
constexpr LONG kCodeLimits16 = 16;
constexpr LONG kCodeLimits17 = 17;
constexpr LONG kCodeLimits18 = 18;
constexpr LONG kCodeLimits19 = 19;
constexpr LONG kCodeCycle2 = 2;

// A byte of the wire, sign-extended.
LONG readSigned(Gen_ExStream& stream, LONG current) {
  char byte = 0;
  stream >> byte;
  // A failed read hands back the caller's value, so the field keeps what it held.
  return stream.good() ? static_cast<LONG>(byte) : current;
}

}  // namespace

// ---- Upp_DebService

void Upp_DebService::read(Gen_ExStream& stream) {
  char flag = 0;
  stream >> flag;
  if (stream.good()) m_response = static_cast<BYTE>(flag);
  // Flag and code are assigned directly, not through the virtual setters, so no override runs
  // here; Upp_DebVarService::readList therefore refreshes the list mode itself.
  m_code = readSigned(stream, m_code);
}

void Upp_DebService::write(Gen_ExStream& stream) const {
  stream << static_cast<char>(m_response) << static_cast<char>(m_code);
}

// ---- Upp_DebServiceCyc

void Upp_DebServiceCyc::read(Gen_ExStream& stream) {
  Upp_DebService::read(stream);
  if (!isResponse() && serviceCode() == kCodeCycleRequest) requestCycleByte = readSigned(stream, requestCycleByte);
  if (isResponse() && serviceCode() == kCodeCycleReply) replyCycleByte = readSigned(stream, replyCycleByte);
}

void Upp_DebServiceCyc::write(Gen_ExStream& stream) const {
  Upp_DebService::write(stream);
  // Only the low eight bits travel: a cycle of 300 goes out as 44.
  if (!isResponse() && serviceCode() == kCodeCycleRequest) stream << static_cast<char>(requestCycleByte);
  if (isResponse() && serviceCode() == kCodeCycleReply) stream << static_cast<char>(replyCycleByte);
}

// The three calls are virtual: on an Upp_DebVarService they also update the list mode and write
// that class's payload.
void Upp_DebServiceCyc::requestCode(Gen_ExStream& stream, LONG code) {
  setServiceCode(code);
  setRequest();
  write(stream);
}

void Upp_DebServiceCyc::requestCycle(Gen_ExStream& stream, LONG cycle) {
  requestCycleByte = cycle;
  requestCode(stream, kCodeCycleRequest);
}

// ---- Upp_DebServiceListRes

void Upp_DebServiceListRes::read(Gen_ExStream& stream) {
  Upp_DebService::read(stream);
  switch (serviceCode()) {
    case kCodeLimits16:
    case kCodeLimits18:
      // The response flag is not consulted, so a request and a reply with the same code share one
      // layout.
      stream >> value;
      selectorA = kDefaultA;
      selectorB = kDefaultB;
      break;
    case kCodeLimits17:
      selectorA = readSigned(stream, selectorA);
      value = 1;
      break;
    case kCodeLimits19:
      selectorB = readSigned(stream, selectorB);
      value = 1;
      break;
    default:
      break;
  }
}

void Upp_DebServiceListRes::write(Gen_ExStream& stream) const {
  Upp_DebService::write(stream);
  switch (serviceCode()) {
    case kCodeLimits16:
    case kCodeLimits18:
      stream << static_cast<ULONG>(value);
      break;
    case kCodeLimits17:
      stream << static_cast<char>(selectorA);
      break;
    case kCodeLimits19:
      stream << static_cast<char>(selectorB);
      break;
    default:
      break;
  }
}

void Upp_DebServiceListRes::request16(Gen_ExStream& stream) {
  setServiceCode(kCodeLimits16);
  setRequest();
  selectorA = kDefaultA;
  // This is the number that travels: the telegram is flag 0, code 16, value 18.
  value = kDefaultA;
  write(stream);
}

void Upp_DebServiceListRes::request17(Gen_ExStream& stream, LONG selector) {
  setServiceCode(kCodeLimits17);
  setRequest();
  selectorA = selector;
  // Not sent with code 17; it matches what read sets for this code.
  value = 1;
  write(stream);
}

void Upp_DebServiceListRes::request18(Gen_ExStream& stream) {
  setServiceCode(kCodeLimits18);
  setRequest();
  selectorB = kDefaultB;
  value = kDefaultB;
  write(stream);
}

void Upp_DebServiceListRes::request19(Gen_ExStream& stream, LONG selector) {
  setServiceCode(kCodeLimits19);
  setRequest();
  selectorB = selector;
  value = 1;
  write(stream);
}

// ---- Upp_DebVarService

Upp_DebVarService::Upp_DebVarService(LONG direction) : m_direction(direction) { updateListMode(); }

void Upp_DebVarService::setRequest() {
  Upp_DebServiceCyc::setRequest();
  updateListMode();
}

void Upp_DebVarService::setResponse() {
  Upp_DebServiceCyc::setResponse();
  updateListMode();
}

void Upp_DebVarService::setServiceCode(LONG code) {
  Upp_DebServiceCyc::setServiceCode(code);
  updateListMode();
}

// The same code can give different modes: a reply with code 83 gets kReplyValues in the read
// direction but kWriteResults in the write direction. For a request the code does not affect the
// mode, though the list still receives it.
void Upp_DebVarService::updateListMode() {
  const LONG code = serviceCode();
  LONG mode = 0;
  if (m_direction == kRead) {
    if (!isResponse()) {
      mode = Upp_DebVarList::kReadRequest;
    } else if (code == kCodeCondition9 || code == kCode81 || code == kCode82 || code == kCode83) {
      mode = Upp_DebVarList::kReplyValues;
    } else if (code == kCodeChanged60) {
      mode = Upp_DebVarList::kChangedValues;
    } else {
      mode = Upp_DebVarList::kReadReply;
    }
  } else if (!isResponse()) {
    mode = Upp_DebVarList::kWriteRequest;
  } else if (code == kCode81 || code == kCode83) {
    mode = Upp_DebVarList::kWriteResults;
  } else {
    mode = Upp_DebVarList::kWriteReply;
  }
  m_vars.setMode(mode, code);
}

bool Upp_DebVarService::carriesRequestList() const {
  return !isResponse() && serviceCode() >= kCodeRead1 && serviceCode() <= kCodeRead3;
}

bool Upp_DebVarService::carriesCondition() const {
  return !isResponse() && (serviceCode() == kCodeCondition9 || serviceCode() == kCodeChanged60);
}

bool Upp_DebVarService::carriesReplyList() const {
  const LONG code = serviceCode();
  return isResponse() && (code == kCodeCondition9 || code == kCodeReply11 || code == kCodeChanged60 ||
                          code == kCode82 || code == kCode83);
}

void Upp_DebVarService::readList(Gen_ExStream& stream) {
  // A list error sticks: nothing in this class sets the state back to kListOk, so later reads on
  // the same object skip the list.
  if (m_listState != kListOk) return;
  updateListMode();
  m_vars.read(stream);
  switch (m_vars.listStatus()) {
    case Gen_ExList::kOk:
      break;
    case Gen_ExList::kNoMemory:
      m_listState = kListNoMemory;
      break;
    case Gen_ExList::kStreamFailed:
      m_listState = kListStreamFailed;
      break;
    default:
      m_listState = kListFailed;
      break;
  }
}

void Upp_DebVarService::read(Gen_ExStream& stream) {
  Upp_DebServiceCyc::read(stream);
  if (carriesReplyList()) {
    // In the modes kReplyValues and kChangedValues the values go into variables already in the
    // list, so such a reply must be read into an object that holds the requested variables.
    readList(stream);
  } else if (carriesRequestList()) {
    trigger.read(stream);
    readList(stream);
    requestCycleByte = static_cast<LONG>(trigger.option);
  } else if (carriesCondition()) {
    stream >> conditionFlags;
    // The value is on the wire only if bit 0x2 is set: flags 3 bring it, flags 1 do not.
    if ((conditionFlags & kConditionValue) != 0) stream >> conditionValue;
  }
  // Checked last, so a bad stream is reported as state 4 even when readList has just stored
  // another error, and also for telegrams without a list.
  if (!stream.good()) m_listState = kListStreamFailed;
}

void Upp_DebVarService::write(Gen_ExStream& stream) const {
  Upp_DebServiceCyc::write(stream);
  if (carriesReplyList()) {
    // After a list error the reply ends behind the header.
    if (m_listState == kListOk) m_vars.write(stream);
  } else if (carriesRequestList()) {
    trigger.write(stream);
    m_vars.write(stream);
  } else if (carriesCondition()) {
    stream << conditionFlags;
    if ((conditionFlags & kConditionValue) != 0) stream << static_cast<ULONG>(conditionValue);
  }
}

void Upp_DebVarService::request(Gen_ExStream& stream, LONG code) {
  setRequest();
  // The mode is final only after this second setter; the first one still worked with the old code.
  // Both must come before write, which is const and uses the mode as it stands.
  setServiceCode(code);
  write(stream);
}

// Hides the base class's requestCycle: this one sends code 2 with a trigger, not code 66 with a
// cycle byte.
void Upp_DebVarService::requestCycle(Gen_ExStream& stream, DWORD cycleTime) {
  trigger.kind = Upp_DebTrigger::kCycle;
  trigger.cycleTime = cycleTime;
  request(stream, kCodeCycle2);
}

void Upp_DebVarService::requestCondition(Gen_ExStream& stream, LONG code, BYTE flags, DWORD value) {
  conditionFlags = flags;
  conditionValue = value;
  request(stream, code);
}
