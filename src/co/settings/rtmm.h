// Run-time measurement: begin and end records of measured operations, traced at level 5 as
// "RTMM+<id>+<phase>+<name>" when the framework setting "rtmm\active" (root kind 1) is 1.
// Measured operations (downloads, device services, file access) keep an RTMMTraceScope on
// their stack with an id text ("0", "1") and their qualified name ("YDBservice::SendSync").
//
// The switch is read once by the module's static initialiser (readRtmmSwitch) and does not
// change afterwards; a scope does nothing while it is off.
//
// Thread rules: the switch is an atomic flag; tracing goes through traceMsg, which any thread
// may call.
#pragma once

class RTMMTracer {
 public:
  // Writes one record at level 5: "RTMM+%s+%s+%s" with id, phase and name.
  static void trace(const char* phase, const char* id, const char* name);
  // The run-time measurement switch.
  static bool isActive();
};

// Reads "rtmm\active": on only when the read succeeds and the value is exactly 1. Called once at
// module load; tests call it again after changing the setting.
void readRtmmSwitch();

// Traces "BEGIN" when built and "END" when destroyed, with copies of the texts it was built
// with; both only when the switch was on at construction.
class RTMMTraceScope {
 public:
  RTMMTraceScope(const char* id, const char* name);
  ~RTMMTraceScope();
  RTMMTraceScope(const RTMMTraceScope&) = delete;
  RTMMTraceScope& operator=(const RTMMTraceScope&) = delete;

 private:
  char* m_id = nullptr;    // heap copies, null while the switch is off
  char* m_name = nullptr;
};
