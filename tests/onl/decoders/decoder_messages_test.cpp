// The message data behind the decoders: every number a component table can put out has a text
// in each language of the framework's message library, and every number the drive decoder
// formats or reports through the drive message library has one in each of its languages.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <string>

#include "base/cm/msg_handler.h"
#include "base/cm/msg_table.h"
#include "onl/YDBservice/rt_error_tables.h"

namespace {

namespace tables = rt_error_tables;

// Message 0 of the TOC table is the framework's own end-of-run number, which no library lists.
constexpr DWORD kEndOfRun = 0;

std::set<DWORD> tableMessages() {
  std::set<DWORD> numbers;
  for (const tables::Table* table : tables::allTables()) {
    for (const tables::Row& row : table->rows) numbers.insert(row.message);
    numbers.insert(table->otherwise.message);
  }
  numbers.erase(tables::kNoMessage);
  numbers.erase(kEndOfRun);
  return numbers;
}

std::set<DWORD> driveMessages() {
  std::set<DWORD> numbers{50000, 50002};
  const std::array<std::pair<DWORD, DWORD>, 12> known{{{1, 3},
                                                       {5, 7},
                                                       {10, 10},
                                                       {32, 58},
                                                       {133, 134},
                                                       {136, 165},
                                                       {192, 192},
                                                       {232, 236},
                                                       {289, 306},
                                                       {49163, 49163},
                                                       {49164, 49164},
                                                       {49173, 49173}}};
  for (const auto& [first, last] : known)
    for (DWORD code = first; code <= last; ++code) numbers.insert(code);
  return numbers;
}

void expectTexts(const std::set<DWORD>& numbers, const char* library) {
  SCOPED_TRACE(library);
  ::setenv("QVX_LIBRARY_PATH", QVX_STANDIN_LIBRARY_DIR, 1);
  CmResourceTable table(library, nullptr, 0);
  ASSERT_FALSE(table.loadedName().empty());
  for (const DWORD number : numbers) {
    int kind = CM_KIND_UNCLASSIFIED;
    int group = 0;
    DWORD helpId = 0;
    WString helpFile;
    EXPECT_GT(table.findMsg(number, kind, group, helpId, helpFile).length(), 0) << number;
    EXPECT_LE(kind, CM_KIND_SAFETY) << number;
  }
}

TEST(DecoderMessages, EveryTableMessageHasATextInEachLanguage) {
  const std::set<DWORD> numbers = tableMessages();
  EXPECT_GT(numbers.size(), 200u);
  for (const char* library : {".\\j6bx00ta.dll", ".\\j6bx00tb.dll"}) expectTexts(numbers, library);
}

TEST(DecoderMessages, EveryDriveMessageHasATextInEachLanguage) {
  for (const char* library : {".\\j6ox00ta.dll", ".\\j6ox00tb.dll"}) expectTexts(driveMessages(), library);
}

}  // namespace
