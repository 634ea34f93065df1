// Message handlers of the decoder tests: a table that gives every number a predictable text
// ("T4065", or "T4065 %s %s" for a number that takes parameters), and a handler that records
// every message it reports with its parameters and the mode it had at that moment.
#pragma once

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/cm/msg_compose.h"
#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"
#include "co/trace/trace.h"
#include "../../co/trace/fake_trace_library.h"

namespace dectest {

class FakeTable : public CmMsgTable {
 public:
  explicit FakeTable(std::string prefix = "T") : m_prefix(std::move(prefix)) {}
  WString findMsg(DWORD number, int& kind, int&, DWORD&, WString&) override {
    looked.push_back(number);
    if (missing.count(number) != 0) return WString();
    kind = CM_KIND_ERROR;
    std::string text = m_prefix + std::to_string(number);
    const auto it = placeholders.find(number);
    for (int i = 0; it != placeholders.end() && i < it->second; ++i) text += " %s";
    return cmWideText(text.c_str());
  }
  WString getText(DWORD) override { return WString(); }
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }

  std::vector<DWORD> looked;
  std::set<DWORD> missing;
  std::map<DWORD, int> placeholders;  // number -> how many %s its text holds

 private:
  std::string m_prefix;
};

struct Report {
  DWORD number = 0;
  std::vector<std::string> params;  // texts as they are, numbers as "#n"; trailing empties dropped
  int mode = -1;
  bool extDisplay = false;

  bool operator==(const Report& o) const { return number == o.number && params == o.params; }
};

inline std::ostream& operator<<(std::ostream& out, const Report& r) {
  out << r.number << " {";
  for (const std::string& p : r.params) out << '"' << p << "\" ";
  return out << "}";
}

class NullOut : public CmMsgOut {
 public:
  void msgOut(BSTR, int, DWORD, BSTR) override {}
  void msgOutExt(BSTR, int, DWORD, BSTR, DWORD, DWORD) override {}
};

// The mode the handlers start with: anything but the decoders' mode 4.
inline const CmMsgMode kCallerMode{2, true};

class Recorder : public CmMessageHandler {
 public:
  // The handler's own texts come from the framework's library beside the stand-ins.
  explicit Recorder(CmMsgTable* table) : CmMessageHandler(table, &m_out) {
    ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
    setMsgMode(kCallerMode);
  }

  bool isFiltered(DWORD number, int group, int& kind) override {
    reports.push_back({number, {}, getMsgMode(), extDisplay()});
    m_reporting = true;
    return CmMessageHandler::isFiltered(number, group, kind);
  }
  WString expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params) override {
    if (m_reporting) {
      m_reporting = false;
      reports.back().params = describe(params);
    }
    return CmMessageHandler::expandMsgParams(text, params);
  }
  std::vector<DWORD> numbers() const {
    std::vector<DWORD> out;
    for (const Report& r : reports) out.push_back(r.number);
    return out;
  }
  bool modeRestored() const { return getMsgMode() == kCallerMode.first && extDisplay() == kCallerMode.second; }

  std::vector<Report> reports;

 private:
  static std::vector<std::string> describe(const std::vector<CmMsgParam*>& params) {
    std::vector<std::string> out;
    for (CmMsgParam* p : params) {
      if (p == nullptr || p->type == CM_PARAM_NONE) {
        out.emplace_back();
      } else if (p->type == CM_PARAM_INT) {
        out.push_back("#" + std::to_string(p->lowWord()));
      } else {
        bool unusable = true;
        const WCHAR* wide = p->wideText(unusable);
        out.push_back(unusable ? "<none>" : std::string(cmNarrowText(WString(wide)).chars()));
      }
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  }

  NullOut m_out;
  bool m_reporting = false;
};

// The traces of the calls since the last take, level and text, at levels `from` and above.
inline std::vector<std::string> takeTraces(int from = TRACE_WARNING) {
  std::vector<std::string> out;
  for (const fake::TraceRecord& r : fake::state().takeRecords())
    if (r.level >= from) out.push_back(std::to_string(r.level) + ":" + r.message);
  fake::state().reset();
  return out;
}

}  // namespace dectest
