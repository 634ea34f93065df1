/*
 * Checks how string tables written as .strings text files are loaded as modules and read back by
 * id. The fixture writes a table into a scratch folder and loads the .dll name with the same stem;
 * a helper then reads the texts and checks the returned count on the way. The cases run from
 * language variants, cut texts, escapes and bad lines to random bytes and a module that has a
 * shared object as well. The tests free their handles themselves, since the fixture keeps only the
 * folder.
 */
#include "platform/resource.h"

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/hresult.h"
#include "platform/module.h"
#include "scratch.h"

namespace {

class ResourceTest : public ::testing::Test {
 protected:
  // The table must be on disk before the load. The stem ends at the first dot, so "qvxcut.strings"
  // is loaded as "qvxcut.dll". A failed load is reported but does not stop the test, so the caller
  // may get null.
  HMODULE load(const std::string& fileName, const std::string& text) {
    scratch::writeFile(dir_.file(fileName), text);
    const std::string stem = fileName.substr(0, fileName.find('.'));
    HMODULE h = LoadLibraryA(dir_.file(stem + ".dll").c_str());
    EXPECT_NE(h, nullptr) << PlatformLastLoadError();
    return h;
  }

  // The '#' filling makes a missing terminator or a wrong count visible: the returned length must
  // equal the distance to the first zero. Returning c_str() drops the filling behind that zero.
  static std::string stringA(HMODULE h, UINT id, int size = 256) {
    std::string buf(static_cast<std::size_t>(size), '#');
    const int n = LoadStringA(h, id, buf.data(), size);
    EXPECT_EQ(static_cast<std::size_t>(n), std::char_traits<char>::length(buf.c_str()));
    return buf.c_str();
  }

  scratch::TempDir dir_;
};

TEST_F(ResourceTest, LanguageVariantsAreSeparateLibraries) {
  scratch::writeFile(dir_.file("qvxmsga.strings"), "# English\n100 0 0 0 File not found\n65534 help.chm\n");
  scratch::writeFile(dir_.file("qvxmsgd.strings"), "# German\n100 0 0 0 Datei nicht gefunden\n");
  // The libraries are asked for by relative names below, so the search path has to lead to the
  // scratch folder.
  scratch::EnvVar path("QVX_LIBRARY_PATH", dir_.str().c_str());
  // The name has a backslash and a capital A while the file is qvxmsga.strings, so the loader has
  // to bridge both.
  HMODULE english = LoadLibraryA(".\\qvxmsgA.dll");
  HMODULE german = LoadLibraryA(".\\qvxmsgD.dll");
  ASSERT_NE(english, nullptr);
  ASSERT_NE(german, nullptr);
  EXPECT_NE(english, german);
  EXPECT_EQ(stringA(english, 100), "0 0 0 File not found");
  EXPECT_EQ(stringA(german, 100), "0 0 0 Datei nicht gefunden");
  EXPECT_EQ(stringA(english, 65534), "help.chm");
  EXPECT_EQ(stringA(german, 65534), "");
  // Has to follow the failed read directly, because a later call may set another last error.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadLibraryA("qvxmsgx.dll"), nullptr) << "no variant for this letter";
  FreeLibrary(english);
  FreeLibrary(german);
}

TEST_F(ResourceTest, FreedLibraryIsReadAgainAfterAnotherThreadEnded) {
  // A thread whose load failed ends: that is no exit of the process, so freeing still unloads.
  std::thread failing([] { EXPECT_EQ(LoadLibraryA("qvxnowhere.dll"), nullptr); });
  failing.join();
  HMODULE first = load("qvxagain.strings", "1 first\n");
  EXPECT_EQ(stringA(first, 1), "first");
  FreeLibrary(first);
  // The same file name now holds another text; a module that outlived FreeLibrary would still
  // answer "first".
  HMODULE second = load("qvxagain.strings", "1 second\n");
  EXPECT_EQ(stringA(second, 1), "second");
  FreeLibrary(second);
}

TEST_F(ResourceTest, LoadStringCutsAndCountsAsWindows) {
  HMODULE h = load("qvxcut.strings", "1 Hello\n");
  struct Case {
    const char* name;
    int size;
    const char* text;
  };
  // The size includes the terminator: "Hello" needs 6, a size of 5 leaves room for "Hell" and the
  // zero, and 1 for the zero alone.
  const std::array<Case, 4> cases{{
      {"room for all", 6, "Hello"},
      {"one short", 5, "Hell"},
      {"only the zero", 1, ""},
      {"large", 100, "Hello"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stringA(h, 1, c.size), c.text);
    std::u16string wide(static_cast<std::size_t>(c.size), u'#');
    // The size counts UTF-16 units, not bytes, so the wide results are cut at the same places as
    // the narrow ones.
    const int n = LoadStringW(h, 1, wide.data(), c.size);
    EXPECT_EQ(std::u16string(wide.c_str()), std::u16string(c.text, c.text + std::char_traits<char>::length(c.text)));
    EXPECT_EQ(n, static_cast<int>(std::char_traits<char>::length(c.text)));
  }
  // Filled beforehand, so that the zero found in buf[0] must come from the failed call.
  char buf[8] = "xxxxxxx";
  EXPECT_EQ(LoadStringA(h, 2, buf, sizeof buf), 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(LoadStringA(nullptr, 1, buf, sizeof buf), 0);
  FreeLibrary(h);
}

TEST_F(ResourceTest, TextsAreUtf8WithEscapesAndVerbatimBlanks) {
  HMODULE h = load("qvxtext.strings",
                   "\xEF\xBB\xBF"
                   "1 Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC\r\n"
                   "2 a\\nb\\tc\\\\d\\r\n"
                   "3 1 0 0  word \n"
                   "  4\tindented id, tab separator\n"
                   "5\n"
                   "#6 not a string\n");
  // LoadStringW gives UTF-16; LoadStringA the ANSI code page (Windows-1252).
  const WCHAR* text = nullptr;
  // With size 0 the call stores a pointer to the module's own text instead of copying, hence the
  // cast. The text must not be used after FreeLibrary.
  EXPECT_EQ(LoadStringW(h, 1, reinterpret_cast<LPWSTR>(&text), 0), 7);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Größe €");
  EXPECT_EQ(stringA(h, 1), "Gr\xF6\xDF" "e \x80");
  EXPECT_EQ(stringA(h, 2), "a\nb\tc\\d\r");
  EXPECT_EQ(stringA(h, 3), "1 0 0  word ") << "only the one separator blank is dropped";
  EXPECT_EQ(stringA(h, 4), "indented id, tab separator");
  EXPECT_EQ(stringA(h, 5), "") << "an empty string counts as missing";
  EXPECT_EQ(stringA(h, 6), "");
  EXPECT_EQ(PlatformResourceProblems(h), "");
  FreeLibrary(h);
}

TEST_F(ResourceTest, MalformedLinesAreIgnoredAndReported) {
  struct Case {
    const char* name;
    const char* line;
  };
  const std::array<Case, 8> cases{{
      {"no id", "hello"},
      {"id glued to text", "12abc"},
      {"id out of range", "65536 big"},
      {"huge id", "99999999999999999999 x"},
      {"duplicate id", "1 again"},
      {"unknown escape", "20 \\q"},
      {"backslash at end", "21 end\\"},
      {"invalid UTF-8", "22 \xFF\xFE"},
  }};
  std::string file = "1 good\n";
  for (const auto& c : cases) file += std::string(c.line) + "\n";
  // 65535 is the highest id accepted; standing last, it also shows that reading goes on after the
  // bad lines.
  file += "65535 last\n";
  HMODULE h = load("qvxbad.strings", file);
  EXPECT_EQ(stringA(h, 1), "good");
  EXPECT_EQ(stringA(h, 65535), "last");
  const std::string problems = PlatformResourceProblems(h);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_NE(problems.find("qvxbad.strings:" + std::to_string(i + 2) + ": "), std::string::npos) << problems;
  }
  for (UINT id : {12u, 20u, 21u, 22u}) EXPECT_EQ(stringA(h, id), "");
  FreeLibrary(h);
}

// A module made from text reads as its file would, is its own module each time and is unloaded
// by FreeLibrary.
TEST_F(ResourceTest, ModuleFromTextReadsAsItsFile) {
  const std::string text = "7 first\\n second\n7 duplicate\n";
  HMODULE fromFile = load("qvxtext.strings", text);
  HMODULE fromText = PlatformLoadStringsFromText("qvxtext.strings", text);
  HMODULE again = PlatformLoadStringsFromText("qvxtext.strings", text);
  ASSERT_NE(fromText, nullptr);
  EXPECT_NE(fromText, again);
  EXPECT_NE(fromText, fromFile);
  EXPECT_EQ(stringA(fromText, 7), stringA(fromFile, 7));
  EXPECT_EQ(PlatformResourceProblems(fromText), "(memory)/qvxtext.strings:2: duplicate id\n");
  // Both text modules carry the same name, yet the lookup by name finds the one loaded from the
  // file.
  EXPECT_EQ(GetModuleHandleA("qvxtext.dll"), fromFile);
  EXPECT_TRUE(FreeLibrary(fromText));
  EXPECT_FALSE(FreeLibrary(fromText));
  EXPECT_EQ(stringA(again, 7), "first\n second");
  FreeLibrary(again);
  FreeLibrary(fromFile);
}

TEST_F(ResourceTest, RandomBytesNeverCrashTheReader) {
  // A fixed seed repeats the same data in each run, so a failing round can be reproduced.
  std::mt19937 rng(1234);
  for (int round = 0; round < 50; ++round) {
    std::string data(static_cast<std::size_t>(rng() % 2000), '\0');
    // About one byte in four comes from digits, blank, backslash and newline, so ids, escapes and
    // line ends turn up often enough. The modulus 13 leaves out the literal's closing zero.
    for (char& c : data) c = static_cast<char>(rng() % 4 == 0 ? "0123456789 \\\n"[rng() % 13] : rng());
    const std::string name = "qvxfuzz" + std::to_string(round) + ".strings";
    HMODULE h = load(name, data);
    ASSERT_NE(h, nullptr);
    char buf[16];
    for (UINT id = 0; id < 20; ++id) LoadStringA(h, id, buf, sizeof buf);
    FreeLibrary(h);
  }
}

TEST_F(ResourceTest, CodeModuleFindsItsResourceFileBesideIt) {
  // The shared object has to be in place before the load: "qvxcode.dll" stands for libqvxcode.so
  // here, and load() writes the texts beside it.
  std::filesystem::copy_file(std::string(QVX_STANDIN_LIBRARY_DIR) + "/libj6wtrcax.so", dir_.file("libqvxcode.so"));
  HMODULE h = load("qvxcode.strings", "3 from the code module\n");
  EXPECT_EQ(stringA(h, 3), "from the code module");
  EXPECT_NE(GetProcAddress(h, "traceapi_Init2"), nullptr) << "the shared object was loaded, not only the texts";
  FreeLibrary(h);
}

}  // namespace
