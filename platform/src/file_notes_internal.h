// Private to the platform: the notes a call that opened or saved a file leaves for its caller
// about what it found and did beyond its result (PlatformTakeFileNotes, files.h): an unfinished
// save's journal put back or refused, a file left damaged, a full medium named.
#pragma once

#include <string>

namespace platform_detail {

// Adds a note for the calling thread's next PlatformTakeFileNotes.
void noteFile(std::string text);

}  // namespace platform_detail
