// The value-job step on the runtime device: the host watches a variable with a cyclic read job
// by name. Its client, registered in the global interface table as a host registers it, gets
// the device's value every cycle; an operator changes the value on the device and the client
// receives the new one; then the host cancels the job and the device runs none for it.
#include <string>
#include <vector>

#include "demo_host.h"
#include "demo_print.h"
#include "demo_values.h"
#include "hostif/symbol_access.h"
#include "testhost/interface_cookie.h"
#include "testhost/objects.h"
#include "testhost/read_var_callback.h"

namespace demo {
namespace {

constexpr DWORD kWatchOnline = 0x1;  // value option: the device's value
constexpr const char* kWatched = "setpoint";
constexpr DWORD kPeriodMs = 100;
constexpr double kOperatorChange = 135.25;
// Long enough for a cycle's report on any machine; a report that takes longer is lost.
constexpr int kReportWaitMs = 20000;

// Waits until the client's last report carries the value. The job's thread may have delivered
// it before the wait begins: the reports so far count too. The host serves its apartment
// meanwhile, as its message loop does: the job's thread decodes the device's reply through the
// host's online service.
bool receives(testhost::CRecordingReadVarCallback& client, double value, const std::string& unit, std::string& detail) {
  for (size_t seen = 1; client.waitForCallsDispatching(seen, kReportWaitMs);) {
    const std::vector<testhost::ReadVarCall> calls = client.calls();
    const std::vector<double>& numbers = calls.back().numbers;
    detail = numbers.empty() ? "a report without values" : number(numbers.back()) + unit;
    if (!numbers.empty() && numbers.back() == value) return true;
    seen = calls.size() + 1;
  }
  detail = detail.empty() ? "no report" : detail + ", then no further report";
  return false;
}

}  // namespace

bool Host::watchCyclically(IMC_Ident* ident) {
  CComQIPtr<IMC_Symbol> symbol(ident);
  if (!symbol) return step(false, "watch a variable cyclically", "no IMC_Symbol");
  testhost::DeviceVar var{};
  std::string detail;
  if (!deviceVariable(ident, kWatched, var, detail))
    return step(false, std::string("ask for the device address of ") + kWatched, detail);
  // The host's client of the job, free-threaded: the job's thread calls it directly.
  CComPtr<testhost::CRecordingReadVarCallback> client = testhost::make<testhost::CRecordingReadVarCallback>();
  if (!client || FAILED(client->makeFreeThreaded())) return step(false, "make the job's client");
  const testhost::CHostInterfaceCookie registered(static_cast<IReadVarAsyncCallback*>(client.p),
                                                  uuidof<IReadVarAsyncCallback>());
  LPCSTR names[] = {kWatched};
  DWORD job = 0, ret = 0;
  const HRESULT hr = symbol->readAsynchByName(1, names, kWatchOnline, kPeriodMs, registered.word(), &job, &ret);
  if (!step(hr == S_OK && ret == 0 && job != 0,
            std::string("watch ") + kWatched + " on the device every " + std::to_string(kPeriodMs) + " ms",
            hr == S_OK && ret == 0 ? "job " + std::to_string(job) : answer(hr, ret)))
    return false;
  const bool seen = clientFollows(var, symbolUnit(ident, kWatched), *client);
  return stopWatching(symbol, job) && seen;
}

bool Host::clientFollows(const testhost::DeviceVar& var, const std::string& unit,
                         testhost::CRecordingReadVarCallback& client) {
  std::string detail;
  plc_->runCycle();
  const double held = deviceValue(var);
  if (!step(receives(client, held, unit, detail), "the client receives the device's value", detail)) return false;
  operatorSets(var, kWatched, kOperatorChange, unit);
  plc_->runCycle();
  return step(receives(client, kOperatorChange, unit, detail), "the client receives the changed value", detail);
}

bool Host::stopWatching(IMC_Symbol* symbol, DWORD job) {
  DWORD ret = 0;
  const HRESULT hr = symbol->cancelAsynchService(job, &ret);
  if (!step(hr == S_OK && ret == 0, "cancel the job", failure(hr, ret))) return false;
  const bool gone = plc_->cjServerJobs().empty() && plc_->collectionJobs().empty() && plc_->runCycle() == 0;
  return step(gone, "the device runs no job for it", gone ? std::string() : "it still runs one");
}

}  // namespace demo
