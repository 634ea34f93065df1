/*
 * Turns runtime identifiers into names and back with static functions that share no state. The
 * paired functions first settle the null value or null name themselves; alarm IDs also go through
 * a text literal that getAlarmName writes and readAlarmLiteral parses. What is left gets the one
 * code kNoProjectServices.
 */
#include "base/st/symacc/sy_decodehlp.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/st/stsymtab/st_typeword.h"
#include "base/st/symacc/sy_result_codes.h"
#include "base/st/symacc/sy_var_scanner.h"
#include "co/trace/trace.h"

namespace {

// The host's project services are not reached from here yet.
constexpr DWORD kNoProjectServices = kSyRetWrongType;

// The value of the alarm literal "StructAlarmId#<id>", or false for any other text.
bool readAlarmLiteral(const String& name, DWORD& alarmID) {
  SyVarScannerFlexLexer scanner;
  scanner.setText(name.chars());
  if (scanner.yylex() != SY_TOK_TYPED || scanner.getTypeCode() != ST_STRUCT_ALARM_ID) return false;
  if (scanner.yylex() != SY_TOK_END) return false;
  // strtoll sets errno only on failure, so an old value must be cleared first.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(scanner.getValue().chars(), &end, 10);
  // A value text of -1 or 4294967295 ends up as 0xFFFFFFFF, the ID that getAlarmName prints as -1.
  if (errno != 0 || *end != 0 || value < INT32_MIN || value > UINT32_MAX) return false;
  alarmID = static_cast<DWORD>(value);
  return true;
}

}  // namespace

DWORD CSyDecodeHelper::getTOName(const SyTOAddress& address, String& name, IUnknown* /*object*/,
                                 IUnknown* /*project*/) {
  // The device part is ignored: device 5 with object 0 and word 0 gives the null name, which
  // getTOAddress turns back into device 0.
  if (address.isNull()) {
    TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTOName");
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source address (%d.%d)", address.device, 0);
    name = kNilTOName;
    return 0;
  }
  return kNoProjectServices;
}

DWORD CSyDecodeHelper::getTOAddress(const String& name, SyTOAddress& address, IUnknown* /*object*/,
                                    IUnknown* /*project*/) {
  if (name.empty() || name == kNilTOName) {
    TraceCtx ctx(__FILE__, "CSyDecodeHelper::getTOAddress");
    traceAt(ctx, TRACE_NOTE, __LINE__, "empty source address");
    address = SyTOAddress{};
    return 0;
  }
  return kNoProjectServices;
}

DWORD CSyDecodeHelper::getAlarmName(DWORD alarmID, String& name, IUnknown* /*object*/, IUnknown* /*project*/) {
  if (alarmID == 0) {
    name = kNilAlarmName;
    return 0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "StructAlarmId#%d", static_cast<int>(alarmID));
  name = text;
  return 0;
}

DWORD CSyDecodeHelper::getAlarmID(const String& name, DWORD& alarmID, IUnknown* /*object*/, IUnknown* /*project*/) {
  // Zeroed first, so an unresolved name leaves 0; readAlarmLiteral writes only on success.
  alarmID = 0;
  if (name.empty() || name == kNilAlarmName) return 0;
  if (readAlarmLiteral(name, alarmID)) return 0;
  return kNoProjectServices;
}

DWORD CSyDecodeHelper::getTaskName(DWORD taskID, String& name, IUnknown* /*object*/, IUnknown* /*project*/) {
  // Both 0 and 0xFFFFFFFF give the null name, but getTaskID reads it back as 0.
  if (taskID == 0 || taskID == kNoTask) {
    name = kNilTaskName;
    return 0;
  }
  return kNoProjectServices;
}

DWORD CSyDecodeHelper::getTaskID(const String& name, DWORD& taskID, IUnknown* /*object*/, IUnknown* /*project*/) {
  taskID = 0;
  if (name.empty() || name == kNilTaskName) return 0;
  return kNoProjectServices;
}

DWORD CSyDecodeHelper::getTOID(const String& /*name*/, GUID& objectID, IUnknown* /*navigator*/) {
  objectID = GUID{};
  return kNoProjectServices;
}
