// Helpers of the runtime message tests: a message table of the test's own and a container that
// loads like the type data.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/cm/msg_table.h"
#include "bo/alm/err_msg_cont.h"
#include "platform/bstr.h"
#include "platform/safearray.h"
#include "platform/variant.h"

namespace alm_test {

inline constexpr DWORD kIdMapFlags = 0x100000;
inline constexpr DWORD kTableFlags = 0xC;
// Runtime ids of the test container's map and their message numbers 600 to 603.
inline constexpr DWORD kStopped = 0x8001;
inline constexpr DWORD kLimit = 0x8002;
inline constexpr DWORD kWarning = 0x8003;
inline constexpr DWORD kOddClass = 0x8004;
inline constexpr DWORD kUnmapped = 0x9999;

inline std::string narrow(const WString& text) {
  std::string out;
  for (int i = 0; i < text.length(); ++i) out += static_cast<char>(text.chars()[i]);
  return out;
}

// The text of a BSTR, which is freed.
inline std::string narrow(BSTR text) {
  std::string out;
  for (const OLECHAR* c = text; c != nullptr && *c != 0; ++c) out += static_cast<char>(*c);
  SysFreeString(text);
  return out;
}

inline WString wide(const char* text) {
  WString out;
  for (const char* c = text; *c != 0; ++c) out += static_cast<WCHAR>(*c);
  return out;
}

// A message table of the test's own: number -> class and text.
class FakeTable : public CmResourceTable {
 public:
  FakeTable() : CmResourceTable("qvx_no_such_library.dll", nullptr, 0) {}
  WString findMsg(DWORD number, int& kind, int& group, DWORD& helpId, WString& helpFile) override {
    group = 0;
    helpId = 0;
    helpFile = WString();
    const auto found = texts.find(number);
    kind = found != texts.end() ? found->second.first : 0;
    return found != texts.end() ? wide(found->second.second) : WString();
  }
  std::map<DWORD, std::pair<int, const char*>> texts{
      {600, {2, "Controller /1/%d stopped"}}, {601, {1, "Limit /1/%d of /2/%d"}}, {602, {3, "Warning"}}, {603, {7, "Odd"}}};
};

// The container as the type data fills it: the id map and the table arrive by loadData.
class TestMsgCont : public CBoErrorMsgCont {
 public:
  explicit TestMsgCont(const char* library = "msg.dll") : CBoErrorMsgCont(String(library), true) {}
  ~TestMsgCont() override { setMsgTab(nullptr); }
  LONG loadData(DWORD flags, DWORD) override {
    loads.push_back(flags);
    if (throws) throw std::runtime_error("load");
    if (failCode != 0) return failCode;
    if ((flags & kIdMapFlags) != 0 && !emptyIdMap)
      insert({{kStopped, 600}, {kLimit, 601}, {kWarning, 602}, {kOddClass, 603}});
    if (flags == kTableFlags) setMsgTab(&table);
    return 0;
  }
  std::vector<DWORD> loads;
  LONG failCode = 0;
  bool emptyIdMap = false;  // an "errmsg" section of no entries
  bool throws = false;
  FakeTable table;
};

}  // namespace alm_test
