// The notes of file calls for their callers, kept per thread until taken.
#include "file_notes_internal.h"

#include <utility>
#include <vector>

#include "platform/files.h"

namespace {

// Notes nobody takes stay bounded: the oldest go first.
constexpr std::size_t kNotesKept = 16;

std::vector<std::string>& notes() {
  thread_local std::vector<std::string> kept;
  return kept;
}

}  // namespace

void platform_detail::noteFile(std::string text) {
  std::vector<std::string>& kept = notes();
  if (kept.size() == kNotesKept) kept.erase(kept.begin());
  kept.push_back(std::move(text));
}

std::vector<std::string> PlatformTakeFileNotes() { return std::exchange(notes(), {}); }
