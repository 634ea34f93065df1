// The numbers shared by the I/O data entries and the device check: the telegram length of each
// drive telegram type, the translation of the callers' address area types into the host's, and the
// exclusive modes of an entry.
//
// Thread rules: pure functions on constant tables.
#pragma once

#include "platform/types.h"

// Telegram types are 0..15; 15 has no length.
inline constexpr DWORD kTelegramTypeCount = 16;

// The length in bytes of a telegram of the type, input (direction flag set) or output; 0 for a type
// outside the table.
WORD telegramLength(DWORD telegramType, bool input);

// The host's area type of a caller's (0, 1, 2, 3, 5, 6 give 5, 0, 1, 2, 3, 4); false for any other,
// *hostType untouched then.
bool toHostAreaType(DWORD callerType, DWORD* hostType);

// Exclusive modes 0..3 pass unchanged; false for any other.
inline bool isValidIOMode(DWORD mode) { return mode <= 3; }
