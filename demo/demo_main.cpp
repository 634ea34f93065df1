// The demonstration: the simulated engineering host drives the component as a real host
// would. It registers the component, and for each controller version creates the type by
// ProgID, creates an instance in a project on a device, shapes its configuration (the tree of
// each configuration, controller and input type), sets values in two temperature units, runs
// the plausibility check, mends its findings and checks again; on the device "PLC_1" it builds
// and downloads the instance, lists the object's folder on the device, writes and reads a variable by name
// online, watches it with a cyclic read job whose client receives an operator's change on the
// device, cancels the job, uploads the device's data into a new instance, exports the retain
// data to "objdata.xml" and imports it back, and cleans; offline again it browses the symbols and reads
// and writes one by name, lists the controller's connectors, checks its connections with the
// required process value open, connects it to a temperature sensor and checks again; in the editor
// of a program on the device it checks the controller's names, completes its members, checks an
// assignment to a setpoint and a call of MAX; it saves the project, shuts the instance down, reads the project again into a new instance and shows what
// came back (the connection included, which it then removes); then it unregisters the component. Every step prints what the component answered; the exit status
// is 1 when any step failed.
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_host.h"
#include "platform/com_runtime.h"

int main(int argc, char** argv) {
  const std::filesystem::path workDir = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::path("demo-run");
  std::filesystem::create_directories(workDir);
  demo::Host host(workDir);
  if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) != S_OK) {
    std::puts("could not enter the host's apartment");
    return 1;
  }
  const bool ok = host.run();
  CoUninitialize();
  std::printf("\n%s\n", ok ? "demonstration finished: every step succeeded" : "demonstration FAILED");
  return ok ? 0 : 1;
}
