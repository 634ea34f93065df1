// How the demonstration prints a step and the component's answers.
#pragma once

#include <string>

#include "platform/com_ptr.h"
#include "platform/types.h"
#include "testhost/progress_sink.h"

namespace demo {

// Prints one step and passes its outcome on.
bool step(bool ok, const std::string& what, const std::string& detail = {});
// A line under the last step.
void note(const std::string& text);

std::string hex(DWORD value);
std::string answer(HRESULT hr, DWORD ret);
// The codes, only where the call failed.
std::string failure(HRESULT hr, DWORD ret);
// A value as an engineer reads it: up to six significant digits.
std::string number(double value);

// The host's display: messages with their texts, warnings kept as warnings.
CComPtr<testhost::CRecordingProgress> makeDisplay();

std::u16string wide(const char* s);
// UTF-8 for the terminal.
std::string narrow(const std::u16string& s);

}  // namespace demo
