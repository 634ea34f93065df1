#include "demo_jobs.h"

#include "demo_print.h"
#include "testhost/progress_sink.h"

namespace demo {
namespace {

// Long enough for any job on the device double; a job that takes longer has hung.
constexpr DWORD kJobWaitMs = 60000;

}  // namespace

JobAnswer runJob(const std::string& what, const std::function<HRESULT(IMC_ProcessProgress*, DWORD&)>& start,
                 Expect expect) {
  CComPtr<testhost::CRecordingProgress> display = makeDisplay();
  // The worker reports from its own thread.
  display->makeFreeThreaded();
  JobAnswer answer;
  answer.hr = start(display, answer.ret);
  answer.ended = display->waitFinishedDispatching(kJobWaitMs);
  const std::vector<DWORD> ends = display->finishedResults();
  if (!ends.empty()) answer.result = ends.front();
  answer.messages = display->messages();
  std::string detail;
  if (answer.hr != S_OK || answer.ret != 0) {
    detail = demo::answer(answer.hr, answer.ret);
  } else if (!answer.ended) {
    detail = "no end reported";
  } else if (answer.result != 0) {
    detail = "ended with " + inWords(answer.result);
  }
  step(expect == Expect::success ? answer.ok() : answer.refused(), what, detail);
  for (const testhost::ShownMessage& m : answer.messages) note("message: " + narrow(m.text));
  return answer;
}

}  // namespace demo
