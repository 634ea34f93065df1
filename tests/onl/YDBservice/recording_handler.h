// A message handler on the framework's English message library that records the number and
// the text parameters of every message it finds a text for.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"

// Made before the handler that borrows it and gone after it. The library lies with the
// runtime stand-ins.
struct EnglishMessages {
  static const char* libraryName() {
    setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
    return ".\\j6bx00ta.dll";
  }
  CmResourceTable table{libraryName(), nullptr, 0};
};

class RecordingHandler : private EnglishMessages, public CmMessageHandler {
 public:
  RecordingHandler() : CmMessageHandler(&table) { setMsgMode({2, false}); }
  bool isFiltered(DWORD number, int group, int& kind) override {
    numbers.push_back(number);
    return CmMessageHandler::isFiltered(number, group, kind);
  }
  WString expandMsgParams(const WCHAR* text, const std::vector<CmMsgParam*>& params) override {
    std::string line;
    for (CmMsgParam* p : params)
      if (p != nullptr && p->type == CM_PARAM_TEXT && p->narrowText != 0) line += std::string(p->value.narrow) + "|";
    texts.push_back(line);
    return CmMessageHandler::expandMsgParams(text, params);
  }
  std::vector<DWORD> numbers;
  std::vector<std::string> texts;
};
