/*
 * Answers two lookups in constant tables, the length of a telegram type and the host's number for
 * a caller's area type, and checks each index against its table before reading.
 */
#include "bo/bf/bf_io_areas.h"

#include <array>

namespace {

constexpr std::array<WORD, kTelegramTypeCount> kInputTelegramLength = {1,  4,  8,  18, 28, 18, 28, 10,
                                                                       20, 30, 30, 20, 30, 30, 32, 0};
constexpr std::array<WORD, kTelegramTypeCount> kOutputTelegramLength = {1,  4,  8,  10, 12, 18, 20, 14,
                                                                        12, 14, 14, 20, 22, 22, 32, 0};

// Index: the caller's area type; kNoArea where the caller's number has no host area.
constexpr DWORD kNoArea = 0xFFFFFFFF;
// Position 4 is the gap: caller type 5 gives 3, while 4 meets kNoArea and is refused.
constexpr std::array<DWORD, 7> kHostAreaType = {5, 0, 1, 2, kNoArea, 3, 4};

}  // namespace

WORD telegramLength(DWORD telegramType, bool input) {
  if (telegramType >= kTelegramTypeCount) return 0;
  return input ? kInputTelegramLength[telegramType] : kOutputTelegramLength[telegramType];
}

bool toHostAreaType(DWORD callerType, DWORD* hostType) {
  if (callerType >= kHostAreaType.size() || kHostAreaType[callerType] == kNoArea) return false;
  *hostType = kHostAreaType[callerType];
  return true;
}
