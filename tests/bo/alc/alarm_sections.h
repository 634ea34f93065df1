// Section helpers of the alarm tests: memory sections holding given bytes, their content, and
// bytes written as hexadecimal words.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "base/fs/fs_defs.h"
#include "base/fs/fs_mem.h"
#include "bo/alc/alarm.h"
#include "platform/com_ptr.h"
#include "test_support/sections.h"

namespace alarm_test {

using test_support::contentOf;
using test_support::sectionOf;



// "01000000 20 FFFFFFFF": hexadecimal digits in pairs, blanks ignored.
inline std::string bytesOf(const std::string& hex) {
  std::string digits;
  for (char c : hex) {
    if (c != ' ') digits += c;
  }
  std::string bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

}  // namespace alarm_test

// Failure messages show alarms as their text form.
inline void PrintTo(const CBoAlarm& alarm, std::ostream* os) {
  FsSecClMem s;
  s << alarm;
  *os << '"' << alarm_test::contentOf(s) << '"';
}
