#include "demo_print.h"

#include <cstdio>

#include "platform/text.h"
#include "testhost/objects.h"

namespace demo {

namespace {

constexpr size_t kStepColumn = 58;
// The display's message mode that shows each message with its text.
constexpr DWORD kMessagesWithTexts = 2;

// Characters on the terminal: UTF-8 continuation bytes take no column.
size_t columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

bool step(bool ok, const std::string& what, const std::string& detail) {
  const size_t used = columns(what);
  const std::string padding(used < kStepColumn ? kStepColumn - used : 0, ' ');
  std::printf("  %s%s %s%s%s\n", what.c_str(), padding.c_str(), ok ? "ok" : "FAILED", detail.empty() ? "" : "  ",
              detail.c_str());
  return ok;
}

void note(const std::string& text) { std::printf("      %s\n", text.c_str()); }

std::string hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string answer(HRESULT hr, DWORD ret) { return "hr " + hex(static_cast<DWORD>(hr)) + ", result " + hex(ret); }

std::string failure(HRESULT hr, DWORD ret) { return hr == S_OK && ret == 0 ? std::string() : answer(hr, ret); }

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

CComPtr<testhost::CRecordingProgress> makeDisplay() {
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  sink->setMsgMode(kMessagesWithTexts, FALSE);
  return sink;
}

std::u16string wide(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

std::string narrow(const std::u16string& s) {
  const int size = static_cast<int>(s.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, s.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), size, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace demo
