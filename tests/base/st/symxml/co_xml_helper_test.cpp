/*
 * Checks how CCoXMLHelper loads a file into a pugixml document and reads attributes from it. Each
 * test gets a temporary folder of its own and a recording sink, which shows the message handler's
 * messages and, where a test passes it to the load, also records progress. A file that cannot be
 * read gives an error code, whereas a syntax error returns 0 and shows only in the message and the
 * empty document. The load tests therefore look at the return value, the messages and the document
 * element together.
 */
#include "base/st/symxml/co_xml_helper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "base/cm/msg_handler.h"
#include "platform/com_object.h"
#include "testhost/progress_sink.h"

namespace {

class CoXmlHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CComObject<testhost::CRecordingProgress>::CreateInstance(&m_sink), S_OK);
    // The new object has no reference yet; m_hold takes the first and keeps the raw pointer m_sink
    // valid for the whole test.
    m_hold = m_sink->GetUnknown();
    m_handler = std::make_unique<CmStdMessageHandler>(m_hold, u"Tc1");
    // The test's name and a random number keep runs at the same time out of each other's folder.
    m_dir = std::filesystem::temp_directory_path() /
            ("symxml_reader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(std::random_device{}()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override {
    m_handler.reset();
    std::filesystem::remove_all(m_dir);
  }
  String write(const std::string& bytes) {
    // Each call overwrites the same f.xml. Binary mode keeps the CR and LF bytes as given, and the
    // temporary stream is closed at the end of the statement below, so the file is complete before
    // its path is returned.
    const std::string path = (m_dir / "f.xml").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return String(path.c_str());
  }
  // The numbers of the messages shown (the display's mode shows "prefix: kind number").
  std::vector<DWORD> messageNumbers() const {
    std::vector<DWORD> out;
    for (const auto& m : m_sink->messages()) {
      // Finds the last character that is no digit; the number starts right after it. In a text
      // such as "Tc1: error 6036" that is the last space, so the 1 of the prefix is not taken. A
      // text that does not end in a digit makes stoul throw, which fails the test.
      const size_t digits = m.text.find_last_not_of(u"0123456789");
      out.push_back(static_cast<DWORD>(std::stoul(std::string(m.text.begin() + static_cast<long>(digits) + 1, m.text.end()))));
    }
    return out;
  }

  CComObject<testhost::CRecordingProgress>* m_sink = nullptr;
  CComPtr<IUnknown> m_hold;
  std::unique_ptr<CmStdMessageHandler> m_handler;
  std::filesystem::path m_dir;
};

TEST_F(CoXmlHelperTest, WellFormedFileLoadsWithCommentsAndDoubledLineFeeds) {
  const String path = write("<?xml version=\"1.0\"?>\r\r\n<!-- c -->\r\r\n<Object name=\"a\">\r\r\n  <D>\r\r\n    0F\r\r\n  </D>\r\r\n</Object>\r\r\n");
  auto doc = CCoXMLHelper::getXMLDOMDocument();
  EXPECT_EQ(CCoXMLHelper::loadXMLAsync(*doc, m_sink, path, m_handler.get(), 0, 100), 0u);
  EXPECT_TRUE(messageNumbers().empty());
  ASSERT_TRUE(doc->document_element());
  // The comment is the first child, so comments are kept in the document and the XML declaration
  // is not.
  EXPECT_EQ(std::string(CCoXMLHelper::nodeName(doc->first_child()).chars()), CCoXMLHelper::kCommentName);
  // CR CR LF reads as two line feeds, so the hexadecimal pairs stay aligned.
  EXPECT_EQ(std::string(doc->document_element().child("D").text().get()), "\n\n    0F\n\n  ");
  const auto progress = m_sink->progress();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().percent, 100);
}

TEST_F(CoXmlHelperTest, SyntaxErrorReports6036WithItsLineAndLeavesNoElement) {
  const String path = write("<Object>\n<Data>\n</Object>\n");
  auto doc = CCoXMLHelper::getXMLDOMDocument();
  // Data is still open when Object closes. The file could be read, so the load returns 0 and a
  // caller must test the document element to notice the error.
  EXPECT_EQ(CCoXMLHelper::loadXMLAsync(*doc, nullptr, path, m_handler.get(), 0, 100), 0u);
  EXPECT_FALSE(doc->document_element());
  ASSERT_EQ(messageNumbers(), std::vector<DWORD>{CCoXMLHelper::kMsgParseError});
  EXPECT_TRUE(m_sink->progress().empty());
}

TEST_F(CoXmlHelperTest, MissingFileFailsWith0xBE0B000DAndReports6036) {
  auto doc = CCoXMLHelper::getXMLDOMDocument();
  const String path((m_dir / "absent.xml").string().c_str());
  EXPECT_EQ(CCoXMLHelper::loadXMLAsync(*doc, m_sink, path, m_handler.get(), 0, 100), CCoXMLHelper::kLoadFailed);
  EXPECT_EQ(messageNumbers(), std::vector<DWORD>{CCoXMLHelper::kMsgParseError});
  EXPECT_FALSE(doc->document_element());
}

// A pipe in the folder would hold an open for reading until someone writes to it: the import is
// refused at once, as anything else that is not a plain file.
TEST_F(CoXmlHelperTest, APipeOrAFolderIsRefusedAtOnce) {
  constexpr auto kGuard = std::chrono::seconds(10);  // far beyond "at once"; ends a blocked load
  struct Case {
    const char* name;
    int (*make)(const char* path);
  };
  const std::array<Case, 2> cases{{
      {"a pipe without writer", [](const char* path) { return ::mkfifo(path, 0600); }},
      {"a folder", [](const char* path) { return ::mkdir(path, 0700); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = (m_dir / c.name).string();
    ASSERT_EQ(c.make(file.c_str()), 0);
    // Both cases report to the same sink, so the messages are counted from here.
    const auto before = m_sink->messages().size();
    auto doc = CCoXMLHelper::getXMLDOMDocument();
    const auto started = std::chrono::steady_clock::now();
    // The load runs on a thread of its own so that the test can stop waiting for it; called
    // directly, a blocked open would hang the test.
    auto load = std::async(std::launch::async, [&] {
      return CCoXMLHelper::loadXMLAsync(*doc, nullptr, String(file.c_str()), m_handler.get(), 0, 100);
    });
    if (load.wait_for(kGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the load still waits after " << kGuard.count() << " s";
      // Opening the pipe for writing lets the blocked reader go on, and closing it at once gives
      // the end of file. Without this, the get below would wait forever.
      std::ofstream{file};  // its writer: the load reads an empty file and ends
    }
    const DWORD result = load.get();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    RecordProperty(std::string(c.name) + " ms", static_cast<int>(took.count()));
    EXPECT_EQ(result, CCoXMLHelper::kLoadFailed);
    EXPECT_FALSE(doc->document_element());
    EXPECT_EQ(m_sink->messages().size(), before + 1) << "message 6036 names the file";
  }
}

TEST_F(CoXmlHelperTest, AbsentAttributeAnswers11AndLeavesOutputUnchanged) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<E id=\"7\"/>"));
  // The preset text shows that an absent attribute does not touch the output, so a caller can put
  // a default there before the call.
  String out("keep");
  EXPECT_EQ(CCoXMLHelper::getAttributeValue(doc.first_child(), "len", out), CCoXMLHelper::kAttributeAbsent);
  EXPECT_EQ(std::string(out.chars()), "keep");
  EXPECT_EQ(CCoXMLHelper::getAttributeValue(doc.first_child(), "id", out), 0u);
  EXPECT_EQ(std::string(out.chars()), "7");
}

}  // namespace
