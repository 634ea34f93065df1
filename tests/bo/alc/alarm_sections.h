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

namespace alarm_test {

// A writable section over a memory stream that holds the given bytes, positioned at 0.
inline std::unique_ptr<FsSecCl> sectionOf(const std::string& bytes, bool binary) {
  CComPtr<IStream> stream;
  EXPECT_EQ(FsStream::create(&stream.p), S_OK);
  ULONG written = 0;
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  auto s = std::make_unique<FsSecCl>(stream.p);
  s->setBinary(binary);
  s->seek(0, 0);
  return s;
}

inline std::string contentOf(FsSecCl& s) {
  EXPECT_TRUE(s.flush());
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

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
