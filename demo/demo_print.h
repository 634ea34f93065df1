// How the demonstration prints a step and the component's answers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/types.h"
#include "testhost/progress_sink.h"

namespace demo {

// Prints one step and passes its outcome on.
bool step(bool ok, const std::string& what, const std::string& detail = {});
// A line under the last step.
void note(const std::string& text);
// A line that opens a group of steps ("-- the project again, from its file").
void heading(const std::string& text);
// What the host or the device does on its own, not an answer of the component:
// "  device PLC_1: an operator sets setpoint to 140.5 °F".
void action(const std::string& who, const std::string& text);

// What one version's run showed: its steps in order, each with the lines under it.
struct Shown {
  bool isHeading = false;
  bool isAction = false;  // the host's or the device's, left out of the comparison
  std::string what;
  bool ok = true;
  std::string detail;
  std::vector<std::string> notes;
};
using Transcript = std::vector<Shown>;

// While it lives, steps, notes and headings are kept in the transcript, and printed only when
// `print` is set.
class Recording {
 public:
  Recording(Transcript& into, bool print);
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording();
};

// The other versions beside the one printed in full: a row per step, a column per version;
// "=" where a version answered as the printed one (its own version number aside), otherwise
// its answer under the row.
void printBeside(const std::string& shownName, const Transcript& shown,
                 const std::vector<std::pair<std::string, Transcript>>& others);

std::string hex(DWORD value);
// A result code with its text from the framework's message library, as the component's
// messages give it: 0xBE040009 "not supported"; the code alone where the library has no text.
std::string inWords(DWORD code);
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
