// The host's long jobs on an instance (build, download, upload, retain data, clean):
// each is started with a display, runs on the component's worker and reports its end to the
// display; the host serves the worker's calls while it waits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hostif/process_progress.h"
#include "platform/types.h"
#include "testhost/error_display.h"

namespace demo {

struct JobAnswer {
  HRESULT hr = E_FAIL;  // the start's answer
  DWORD ret = 0;
  bool ended = false;  // the display heard the job's end
  DWORD result = 0;    // the first end the display heard
  std::vector<testhost::ShownMessage> messages;
  bool ok() const { return hr == S_OK && ret == 0 && ended && result == 0; }
  // Started, ended with a failure and said why.
  bool refused() const { return hr == S_OK && ended && (ret != 0 || result != 0) && !messages.empty(); }
};

// What a step expects of its job.
enum class Expect { success, refusal };

// Starts the job with a new display, waits for its end and prints the step, the result and
// the messages in words.
JobAnswer runJob(const std::string& what, const std::function<HRESULT(IMC_ProcessProgress*, DWORD&)>& start,
                 Expect expect = Expect::success);

}  // namespace demo
