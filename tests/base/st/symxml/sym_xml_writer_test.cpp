/*
 * Checks the XML writer and its elements by comparing the bytes of a finished file with the
 * expected text. Elements write their tags through the writer, whose public m_indentLevel the
 * caller raises between calls, at two blanks a level. An element handed to setOpenElement is
 * closed by the writer at its end, together with the open children added to it, so the tests read
 * the file only after the writer's scope has closed. Further cases cover putting the file in place
 * under its name, and the attribute texts and copies of elements without a file.
 */
#include "base/st/symxml/sym_xml_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "platform/files_faults.h"
#include "platform/variant.h"

namespace {

class SymXmlWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() /
            ("symxml_writer_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
             std::to_string(std::random_device{}()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    m_path = (m_dir / "out.xml").string();
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string bytes() const {
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  CComBSTR path() const { return CComBSTR(m_path.c_str()); }

  std::filesystem::path m_dir;
  std::string m_path;
};

VARIANT i4(LONG v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}

// The call order of the retain-data export: head, the kept-open "Object" with "Data", blocks.
TEST_F(SymXmlWriterTest, ExportShapeWithKeptOpenElementAndCrCrLfLineEnds) {
  {
    // The inner scope runs the destructor, which writes the last end tags, before the file is
    // read. The elements are declared after the writer and so are destroyed before it; it has to
    // close them from what it holds itself.
    CSymXmlWriter writer(path());
    ASSERT_TRUE(writer.isOpen());
    ASSERT_TRUE(writer.writeHeader());
    ASSERT_TRUE(writer.writeComment("made"));
    CSymXmlElement object("Object", 1);
    object.addAttribute("name", String("Tc1"));
    ASSERT_TRUE(object.writeStartTag(writer, false));
    CSymXmlElement format("Format", 1);
    format.addAttribute("id", String("1.0"));
    // Only the caller moves the level. It is raised before "Format" and again before "Data", so
    // these siblings stand at 2 and 4 blanks.
    writer.m_indentLevel += 1;
    ASSERT_TRUE(format.writeStartTag(writer, true));
    CSymXmlElement data("Data", 0);
    writer.m_indentLevel += 1;
    ASSERT_TRUE(data.writeStartTag(writer, false));
    // The child is added before the object is handed to the writer, so that the element handed
    // over already knows "Data" has to be closed first.
    object.addOpenChild(data);
    writer.setOpenElement(object);
    writer.m_indentLevel += 1;
    CSymXmlElement block("DataBlock", 2);
    block.addAttribute("id", i4(-5));
    block.addAttribute("len", i4(2));
    block.addLines({"0FA5", "11"});
    ASSERT_TRUE(block.writeStartTag(writer, false));
    ASSERT_TRUE(block.writeEndTag(writer));
    EXPECT_EQ(writer.m_indentLevel, 3);
  }
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\r\n"
      "<!-- made -->\r\r\n"
      "<Object name=\"Tc1\">\r\r\n"
      "  <Format id=\"1.0\"/>\r\r\n"
      "    <Data>\r\r\n"
      "      <DataBlock id=\"-5\" len=\"2\">\r\r\n"
      "        0FA5\r\r\n"
      "        11\r\r\n"
      "      </DataBlock>\r\r\n"
      "    </Data>\r\r\n"
      "</Object>\r\r\n";
  EXPECT_EQ(bytes(), expected);
}

TEST_F(SymXmlWriterTest, OpenChildrenCloseLastAddedFirstEachAtItsLevel) {
  {
    CSymXmlWriter writer(path());
    CSymXmlElement outer("A", 0);
    ASSERT_TRUE(outer.writeStartTag(writer, false));
    // The levels 2 and 5 leave gaps on purpose: stepping back one level per end tag would put
    // "</B>" at level 4, with 8 blanks in place of its own 4.
    writer.m_indentLevel = 2;
    CSymXmlElement first("B", 0);
    ASSERT_TRUE(first.writeStartTag(writer, false));
    writer.m_indentLevel = 5;
    CSymXmlElement second("C", 0);
    ASSERT_TRUE(second.writeStartTag(writer, false));
    outer.addOpenChild(first);
    outer.addOpenChild(second);
    ASSERT_TRUE(outer.writeEndTag(writer));
    EXPECT_EQ(writer.m_indentLevel, 0);
  }
  // The destructor with no kept-open element writes the bare end tag "</>".
  EXPECT_EQ(bytes(), "<A>\r\r\n    <B>\r\r\n          <C>\r\r\n          </C>\r\r\n    </B>\r\r\n</A>\r\r\n</>\r\r\n");
}

TEST_F(SymXmlWriterTest, ElementWithoutAttributesHasNoBlankAndLinesOneLevelDeeper) {
  {
    CSymXmlWriter writer(path());
    writer.m_indentLevel = 3;
    CSymXmlElement e("L", 0);
    e.addLine("x");
    ASSERT_TRUE(e.writeStartTag(writer, false));
    // The line "x" is written at level 4, with 8 blanks, but the start tag must leave the level as
    // it found it.
    EXPECT_EQ(writer.m_indentLevel, 3);
    writer.setOpenElement(e);
  }
  EXPECT_EQ(bytes(), "      <L>\r\r\n        x\r\r\n      </L>\r\r\n");
}

TEST_F(SymXmlWriterTest, NegativeLevelIsWrittenAsColumnOne) {
  {
    CSymXmlWriter writer(path());
    writer.setIndentLevel(-3);
    EXPECT_EQ(writer.m_indentLevel, 0);
    // The old content shows that makeIndent replaces the text and does not append to it.
    String indent("junk");
    writer.makeIndent(indent);
    EXPECT_EQ(std::string(indent.chars()), "");
    EXPECT_TRUE(writer.writeComment("c"));
    // The temporary is gone after this statement, yet its end tag is written by the destructor, so
    // the writer needs an element of its own.
    writer.setOpenElement(CSymXmlElement("E", 0));
  }
  EXPECT_EQ(bytes(), "<!-- c -->\r\r\n</E>\r\r\n");
}

TEST_F(SymXmlWriterTest, UnopenableFileRefusesEveryWriteAndDestructorWritesNothing) {
  const std::string missing = (m_dir / "no" / "such" / "out.xml").string();
  {
    CSymXmlWriter writer(CComBSTR(missing.c_str()));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_FALSE(writer.writeHeader());
    EXPECT_FALSE(writer.writeComment("c"));
    EXPECT_FALSE(writer.writeText("x"));
    CSymXmlElement e("E", 0);
    EXPECT_FALSE(e.writeStartTag(writer, true));
    // Gives the destructor an end tag to write, so that its silence comes from the file that did
    // not open.
    writer.setOpenElement(e);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// The file named goes in place only when complete: a write error that only the sync or the
// close reports leaves the old file byte for byte and nothing beside it. A link at the name is
// refused and the file it names untouched; a second name of another file is replaced, the
// other file untouched; the user's own file keeps its bits (control).
TEST_F(SymXmlWriterTest, TheFileGoesInPlaceOnlyWhenCompleteAndThroughNoLink) {
  namespace fs = std::filesystem;
  // Mode 0640, which differs from the 0644 a new file gets under the common umask 022, so bits
  // that were not carried over would show.
  constexpr fs::perms kGroupReads = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const std::string oldBytes = "old content";
  const std::string newBytes = "<!-- c -->\r\r\n</E>\r\r\n";
  const std::string other = (m_dir / "other.xml").string();
  enum class At { own, link, secondName };
  struct Case {
    const char* name;
    At at;
    void (*arm)(int count);  // a fault of the put-in-place, or null
    bool replaced;
  };
  const std::array<Case, 5> cases{{
      {"an error at the sync", At::own, [](int count) { PlatformFilesFailNextSyncs(count, EIO); }, false},
      {"an error at the close", At::own, [](int count) { PlatformFilesFailNextCloses(count, EIO); }, false},
      {"a link at the name", At::link, nullptr, false},
      {"a second name of another file at the name", At::secondName, nullptr, true},
      {"the user's own file (control)", At::own, nullptr, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the name from the case before; creating a link fails where an entry exists. For a
    // symbolic link this removes the link, not its target.
    fs::remove(m_path);
    const std::string& first = c.at == At::own ? m_path : other;
    {
      std::ofstream(first, std::ios::binary | std::ios::trunc) << oldBytes;
    }
    fs::permissions(first, kGroupReads, fs::perm_options::replace);
    if (c.at == At::link) fs::create_symlink(other, m_path);
    // Both names now share one file, so writing into it in place would change other.xml too; only
    // a new file put at the name leaves that one alone.
    if (c.at == At::secondName) fs::create_hard_link(other, m_path);
    // Armed only after the old file is written, so that the single fault is left for the writer.
    if (c.arm != nullptr) c.arm(1);
    bool finished = false;
    {
      CSymXmlWriter writer(path());
      ASSERT_TRUE(writer.isOpen());
      EXPECT_TRUE(writer.writeComment("c"));
      writer.setOpenElement(CSymXmlElement("E", 0));
      // Returns whether the file went in place, which a destructor could not tell. The destructor
      // still runs after it, and the expected bytes hold "</E>" just once.
      finished = writer.finish();
    }
    // A count of 0 disarms the fault before the next case.
    if (c.arm != nullptr) c.arm(0);
    EXPECT_EQ(finished, c.replaced);
    std::ifstream otherIn(other, std::ios::binary);
    const std::string otherBytes((std::istreambuf_iterator<char>(otherIn)), std::istreambuf_iterator<char>());
    // In the cases with the user's own file there is no other.xml, and the text read from it is
    // empty.
    if (c.at != At::own) EXPECT_EQ(otherBytes, oldBytes) << "the other file is untouched";
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(m_path)), c.at == At::link);
    // Skipped for the link, since bytes() would follow it and read other.xml.
    if (c.at != At::link) EXPECT_EQ(bytes(), c.replaced ? newBytes : oldBytes);
    if (c.at == At::own) EXPECT_EQ(fs::status(m_path).permissions(), kGroupReads);
    // One entry is out.xml alone, two are out.xml and other.xml; a temporary file left behind
    // would raise the count.
    const auto entries = std::distance(fs::directory_iterator(m_dir), fs::directory_iterator());
    EXPECT_EQ(entries, c.at == At::own ? 1 : 2) << "nothing left beside the file";
    // Keeps other.xml out of the next case's entry count; removing a file that is absent is no
    // error.
    fs::remove(other);
  }
}

TEST(SymXmlElementTest, AttributeTextsByVariantType) {
  struct Case {
    const char* name;
    VARTYPE vt;
    double real;
    LONG integer;
    const char* text;
  };
  // The smallest LONG is written as a subtraction because 2147483648 does not fit an int. The
  // reals 2.5 and 0.25 are exact in binary, so float and double give the same short text.
  const std::array<Case, 4> cases{{
      {"negative VT_I4 as signed digits", VT_I4, 0, -2147483647 - 1, "-2147483648"},
      {"VT_I4 zero", VT_I4, 0, 0, "0"},
      {"VT_R8 with a decimal point", VT_R8, 2.5, 0, "2.5"},
      {"VT_R4 with a decimal point", VT_R4, 0.25, 0, "0.25"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    // The value fields share storage in the VARIANT's union, so only the one that matches the type
    // is set.
    if (c.vt == VT_I4) v.lVal = c.integer;
    if (c.vt == VT_R8) v.dblVal = c.real;
    if (c.vt == VT_R4) v.fltVal = static_cast<float>(c.real);
    CSymXmlElement e("E", 1);
    e.addAttribute("a", v);
    String value;
    ASSERT_TRUE(e.attributeValueAt(0, value));
    EXPECT_EQ(std::string(value.chars()), c.text);
  }
}

TEST(SymXmlElementTest, AttributeAccessPastTheEndLeavesOutputUnchanged) {
  // The second constructor argument is 2 but one attribute is added, so index 1 has to be refused
  // by the number added.
  CSymXmlElement e("E", 2);
  e.addAttribute("id", String("7"));
  String name("keep");
  EXPECT_FALSE(e.attributeNameAt(1, name));
  EXPECT_EQ(std::string(name.chars()), "keep");
  ASSERT_TRUE(e.attributeNameAt(0, name));
  EXPECT_EQ(std::string(name.chars()), "id");
}

TEST(SymXmlElementTest, CopyIsDeep) {
  CSymXmlElement e("E", 1);
  e.addAttribute("a", String("1"));
  CSymXmlElement copy(e);
  // Added after the copy was made; a list shared by both elements would show "b" at index 1 of the
  // copy.
  e.addAttribute("b", String("2"));
  String out;
  EXPECT_FALSE(copy.attributeNameAt(1, out));
}

}  // namespace
