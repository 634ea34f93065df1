// A message handler for the tests of the controller's checks: it finds a text for every number
// and records each message's number and its parameters in order ("text|12|2.5").
#pragma once

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"

namespace tem_test {

// Answers every number with one error text, so that the handler expands every message.
class AnyText : public CmMsgTable {
 public:
  WString findMsg(DWORD /*number*/, int& kind, int& /*group*/, DWORD& /*helpId*/, WString& /*helpFile*/) override {
    kind = CM_KIND_ERROR;
    return WString(u"finding");
  }
  WString getText(DWORD /*textId*/) override { return WString(); }
  bool getEnumText(const CmRtMsgData&, const WString&, unsigned, WString&, WString&) override { return false; }
};

struct Finding {
  DWORD number;
  std::string params;
  bool operator==(const Finding&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Finding& f) { return os << f.number << " " << f.params; }
};

inline std::string paramText(const CmMsgParam& p) {
  std::ostringstream out;
  switch (p.type) {
    case CM_PARAM_INT:
      out << static_cast<DWORD>(p.lowWord());
      break;
    case CM_PARAM_REAL:
      out << std::setprecision(12) << p.value.d;
      break;
    case CM_PARAM_TEXT: {
      if (p.narrowText != 0) return p.value.narrow;
      for (const char16_t* c = p.value.wide; *c != 0; ++c) {
        if (*c < 0x80) {
          out << static_cast<char>(*c);
        } else {
          out << "\\u" << std::hex << static_cast<unsigned>(*c) << std::dec;
        }
      }
      break;
    }
    default:
      break;
  }
  return out.str();
}

class CheckRecorder : private AnyText, public CmMessageHandler {
 public:
  CheckRecorder() : CmMessageHandler(static_cast<AnyText*>(this)) { setMsgMode({2, false}); }
  bool isFiltered(DWORD number, int /*group*/, int& /*kind*/) override {
    findings.push_back({number, {}});
    return false;
  }
  WString expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params) override {
    std::string line;
    bool first = true;
    for (CmMsgParam* p : params) {
      if (p == nullptr || p->type == CM_PARAM_NONE) continue;
      if (!first) line += "|";
      line += paramText(*p);
      first = false;
    }
    findings.back().params = line;
    return CmMessageHandler::expandMsgParams(text, params);
  }
  std::vector<Finding> findings;
};

}  // namespace tem_test
