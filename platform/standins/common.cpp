/*
 * Reads registry values, appends text to files and supplies a local timestamp and a thread id.
 * Both typed readers fetch type and raw bytes through readValue and accept only the types they can
 * convert; on failure they return false and leave the output untouched.
 */
#include "common.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace standin {

namespace {

bool readValue(HKEY root, const char* key, const char* value, DWORD& type, std::vector<BYTE>& data) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &k) != static_cast<LONG>(ERROR_SUCCESS)) return false;
  DWORD size = 0;
  // Without a buffer the call only reports the size, which the second call then needs.
  bool ok = RegQueryValueExA(k, value, nullptr, &type, nullptr, &size) == static_cast<LONG>(ERROR_SUCCESS);
  if (ok) {
    data.resize(size);
    ok = RegQueryValueExA(k, value, nullptr, &type, data.data(), &size) == static_cast<LONG>(ERROR_SUCCESS);
    // size now holds what the second call delivered, which is less if the value shrank in between.
    data.resize(size);
  }
  RegCloseKey(k);
  return ok;
}

}  // namespace

bool readString(HKEY root, const char* key, const char* value, std::string& out) {
  DWORD type = 0;
  std::vector<BYTE> data;
  // Stored strings usually include their terminator, so trailing zeros are cut below. Variables in
  // a REG_EXPAND_SZ stay unexpanded.
  if (!readValue(root, key, value, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  while (!data.empty() && data.back() == 0) data.pop_back();
  out.assign(data.begin(), data.end());
  return true;
}

bool readDword(HKEY root, const char* key, const char* value, DWORD& out) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!readValue(root, key, value, type, data) || type != REG_DWORD || data.size() != 4) return false;
  // The lowest byte comes first: 01 02 00 00 gives 0x0201, or 513.
  out = static_cast<DWORD>(data[0]) | (static_cast<DWORD>(data[1]) << 8) | (static_cast<DWORD>(data[2]) << 16) |
        (static_cast<DWORD>(data[3]) << 24);
  return true;
}

bool appendToFile(const std::string& path, const std::string& text) {
  if (path.empty()) return false;
  // With O_APPEND each write lands at the current end, so several writers do not overwrite one
  // another.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  return n == static_cast<ssize_t>(text.size());
}

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Taken from the same instant as the seconds, so the two parts cannot disagree.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

unsigned long threadId() { return static_cast<unsigned long>(::syscall(SYS_gettid)); }

}  // namespace standin
