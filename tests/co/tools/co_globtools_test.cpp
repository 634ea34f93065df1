/*
 * Tests free helper functions that turn identifiers, times, stamps and entries into text or back,
 * decode variants, copy streams, map error codes, and hash or scramble text. Many tests walk a
 * table of named cases, and SCOPED_TRACE puts the case into the failure message. Before a test
 * looks for a logged reason it clears the traces, so that a message from an earlier case cannot
 * satisfy the check. The file tests work on real files in scratch folders and inject faults into
 * streams and file calls.
 */
#include "co/tools/co_globtools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "../../platform/scratch.h"
#include "platform/bstr.h"
#include "platform/files_faults.h"
#include "platform/safearray.h"
#include "platform/wintime.h"
#include "test_support/variants.h"
#include "tools_test_util.h"

using namespace tools_test;
using test_support::bstr;
using test_support::bstrArray;

namespace {

const GUID kGuid{0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
// kGuid printed field by field, so the digits follow the initializer and not the order of the
// bytes in memory.
const char* const kGuidText = "{12345678-9ABC-DEF0-0123-456789ABCDEF}";

// kind tells which member of id is in use: 1 stands for z4od and 0 for guid.
ObjIdent z4od(LONG a, LONG b, LONG c, LONG d, LONG e, LONG f) {
  ObjIdent id{};
  id.kind = 1;
  id.id.z4od = Z4OD{{a, b, c, d, e, f}};
  return id;
}

}  // namespace

TEST(GlobTools, ObjIdentTexts) {
  struct Case {
    const char* name;
    ObjIdent ident;
    const char* text;
  };
  // Value-initialized, so kind is already 0 and only the GUID has to be set.
  ObjIdent guidIdent{};
  guidIdent.id.guid = kGuid;
  ObjIdent other{};
  other.kind = 2;
  // The numbers are written as unsigned hex without padding: 255 gives FF, 10 gives A, and -1
  // gives FFFFFFFF, which must read back as -1.
  const std::array<Case, 4> cases{{
      {"engineering id", guidIdent, "ESOBJID:{12345678-9ABC-DEF0-0123-456789ABCDEF}"},
      {"descriptor", z4od(1, 2, 3, 4, 5, 255), "Z4OD:1:2:3:4:5:FF"},
      {"descriptor with all bits", z4od(-1, 0, 0x7FFFFFFF, 10, 11, 12), "Z4OD:FFFFFFFF:0:7FFFFFFF:A:B:C"},
      {"other kind", other, ""},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(objIdentToText(c.ident).chars(), c.text);
    // Other kinds have an empty text, which textToObjIdent refuses, so there is nothing to read
    // back.
    if (c.ident.kind > 1) continue;
    ObjIdent back{};
    ASSERT_TRUE(textToObjIdent(c.text, back));
    EXPECT_EQ(back.kind, c.ident.kind);
    if (c.ident.kind == 0) {
      EXPECT_EQ(back.id.guid, c.ident.id.guid);
    } else {
      EXPECT_EQ(back.id.z4od, c.ident.id.z4od);
    }
  }
}

TEST(GlobTools, TextToObjIdentRefusals) {
  // Each text spoils one thing: a leading blank, a bad GUID, five numbers in place of six, no
  // numbers, a prefix in lower case, and no text at all.
  const std::array<const char*, 6> texts{" ESOBJID:{12345678-9ABC-DEF0-0123-456789ABCDEF}", "ESOBJID:nonsense",
                                         "Z4OD:1:2:3:4:5", "Z4OD:", "esobjid:{12345678-9ABC-DEF0-0123-456789ABCDEF}",
                                         ""};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ObjIdent out{};
    EXPECT_FALSE(textToObjIdent(text, out));
  }
}

TEST(GlobTools, FileTimeText) {
  struct Case {
    const char* name;
    SYSTEMTIME time;
    const char* text;
  };
  // The SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds.
  // In the first row 6 is therefore the weekday and 3 the day of the month.
  const std::array<Case, 3> cases{{
      {"milliseconds without leading zeros", {2001, 2, 6, 3, 4, 5, 6, 7}, "2001-02-03#04:05:06.7"},
      {"epoch", {1970, 1, 4, 1, 0, 0, 0, 0}, "1970-01-01#00:00:00.0"},
      {"end of a year", {1999, 12, 5, 31, 23, 59, 59, 999}, "1999-12-31#23:59:59.999"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
    EXPECT_STREQ(fileTimeToText(ft).chars(), c.text);
  }
  // A FILETIME with its top bit set cannot be converted to a calendar date; the expected answer is
  // an empty text.
  FILETIME invalid{0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_STREQ(fileTimeToText(invalid).chars(), "");
}

TEST(GlobTools, StampTexts) {
  QVX_VersionStamp stamp{kGuid, 3, 9};
  EXPECT_EQ(std::string(stampToText(stamp).chars()), std::string(kGuidText) + " 3 9");

  struct Case {
    const char* name;
    std::string text;
    bool ok;
    WORD major;
    WORD minor;
  };
  // Numbers too large for a WORD are cut, not refused: 65537 is 0x10001 and leaves 1, while -1
  // leaves 0xFFFF. The zeros in the refused rows are not compared.
  const std::array<Case, 6> cases{{
      {"both numbers", std::string(kGuidText) + " 3 9", true, 3, 9},
      {"low 16 bits", std::string(kGuidText) + " 65537 -1", true, 1, 0xFFFF},
      {"second number missing", std::string(kGuidText) + " 3", false, 0, 0},
      {"no brace", "12345678 3 9", false, 0, 0},
      {"brace first only", "} 3 9", false, 0, 0},
      {"bad guid", "{1234} 3 9", false, 0, 0},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QVX_VersionStamp out{};
    ASSERT_EQ(textToStamp(c.text.c_str(), out), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(out.guid, kGuid);
    EXPECT_EQ(out.major, c.major);
    EXPECT_EQ(out.minor, c.minor);
  }
}

TEST(GlobTools, OAEntryEncodingAndDecoding) {
  EXPECT_STREQ(g_strOAEntryPrefix.chars(), "ONL_OBJ:oa_app_instance");
  String entry = encodeOAAppEntry(12, "Pump", true);
  EXPECT_STREQ(entry.chars(), "ONL_OBJ:oa_app_instance(ID=\"12\",NAME=\"Pump\",PDI=\"1\")");
  unsigned id = 0;
  String name;
  bool pdi = false;
  ASSERT_TRUE(decodeOAConsEntry(entry, id, name, pdi));
  EXPECT_EQ(id, 12u);
  EXPECT_STREQ(name.chars(), "Pump");
  EXPECT_TRUE(pdi);
  // The variables still hold 12, "Pump" and true, so this call also shows that an empty name and a
  // false flag overwrite old values.
  ASSERT_TRUE(decodeOAConsEntry(encodeOAAppEntry(7, "", false), id, name, pdi));
  EXPECT_EQ(id, 7u);
  EXPECT_STREQ(name.chars(), "");
  EXPECT_FALSE(pdi);

  struct Case {
    const char* name;
    const char* entry;
    const char* trace;
  };
  // The rows move through the entry from left to right, and the trace tells which check refused
  // it. An ID of 0 is refused although it is a number, and so is a PDI of 2.
  const std::array<Case, 7> cases{{
      {"other prefix", "ONL_YDB:x(ID=\"1\",NAME=\"x\",PDI=\"1\")", "not an OA Consistency entry"},
      {"no id", "ONL_OBJ:oa_app_instance(NAME=\"x\",PDI=\"1\")", "ID-Attribute not found"},
      {"id 0", "ONL_OBJ:oa_app_instance(ID=\"0\",NAME=\"x\",PDI=\"1\")", "Error decoding OA-ID"},
      {"no name", "ONL_OBJ:oa_app_instance(ID=\"3\",PDI=\"1\")", "Name-Attribute not found"},
      {"open name", "ONL_OBJ:oa_app_instance(ID=\"3\",NAME=\"x", "Name boundary not found"},
      {"no pdi", "ONL_OBJ:oa_app_instance(ID=\"3\",NAME=\"x\")", "PDI-Attribute not found"},
      {"pdi 2", "ONL_OBJ:oa_app_instance(ID=\"3\",NAME=\"x\",PDI=\"2\")", "Invalid Value for PDI-Attr"},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearTraces();
    EXPECT_FALSE(decodeOAConsEntry(c.entry, id, name, pdi));
    EXPECT_TRUE(traced(c.trace));
  }
}

TEST(GlobTools, EntryPrefixes) {
  struct Case {
    const char* entry;
    bool oa, project, online;
  };
  // A prefix counts only at the very start, as "x ONL_PRJ:" shows. Project and app entries are
  // online entries as well.
  const std::array<Case, 6> cases{{
      {"ONL_OBJ:oa_app_instance(ID=\"1\")", true, false, true},
      {"ONL_OBJ:other", false, false, true},
      {"ONL_YDB:x", false, false, true},
      {"ONL_PRJ:x", false, true, true},
      {"x ONL_PRJ:", false, false, false},
      {"", false, false, false},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(isOAAppEntry(c.entry), c.oa);
    EXPECT_EQ(isProjectEntry(c.entry), c.project);
    // This is the plain opposite of isProjectEntry, so it holds even for an empty text, which is
    // not an online entry either.
    EXPECT_EQ(isNoProjectEntry(c.entry), !c.project);
    EXPECT_EQ(isOnlineEntry(c.entry), c.online);
  }
}

TEST(GlobTools, VariantToString) {
  // Holds two umlaut-range letters and the euro sign, which the Windows-1252 code page stores as
  // the single bytes FC, DF and 80.
  BSTR text = SysAllocString(u"Gr\u00FC\u00DFe \u20AC");
  struct Case {
    const char* name;
    VARIANT value;
    const char* expected;
  };
  // VariantInit comes first, as it resets vt. The setter then fills the member that belongs to vt,
  // and the finished variant is returned as a plain copy that owns nothing.
  auto make = [](VARTYPE vt, auto setter) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    setter(v);
    return v;
  };
  // The expected literals are split before the "e" because a hex escape takes in every hex digit
  // that follows, so \xDFe would be read as one escape. VARIANT_TRUE is -1, hence the text for the
  // boolean.
  const std::array<Case, 8> cases{{
      {"BSTR in the ANSI code page", make(VT_BSTR, [&](VARIANT& v) { v.bstrVal = text; }), "Gr\xFC\xDF" "e \x80"},
      {"BSTR by reference", make(VT_BSTR | VT_BYREF, [&](VARIANT& v) { v.pbstrVal = &text; }), "Gr\xFC\xDF" "e \x80"},
      {"null BSTR", make(VT_BSTR, [](VARIANT& v) { v.bstrVal = nullptr; }), ""},
      {"integer", make(VT_I4, [](VARIANT& v) { v.lVal = -42; }), "-42"},
      {"real with a point", make(VT_R8, [](VARIANT& v) { v.dblVal = 1.5; }), "1.5"},
      {"boolean", make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), "-1"},
      {"empty", make(VT_EMPTY, [](VARIANT&) {}), ""},
      {"no conversion", make(VT_NULL, [](VARIANT&) {}), ""},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(variantToString(c.value).chars(), c.expected);
  }
  // The first two cases only borrow this BSTR, so it is freed once here and the variants are not
  // cleared.
  SysFreeString(text);

  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"1,234");
  // The conversion happens in place, and the comma is read as a digit group separator, so "1,234"
  // becomes 1234.
  ASSERT_EQ(changeVariantType(v, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 1234);
  EXPECT_NE(changeVariantType(v, VT_UNKNOWN), S_OK);
}

TEST(GlobTools, DecodeTypeIDList) {
  std::vector<GUID> out;
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  // A variant of the wrong type gives 29; a list that cannot be decoded gives 0xFFFF, as seen
  // further down.
  EXPECT_EQ(decodeTypeIDList(number, out), 29u);

  OwnedVariant single = bstr(u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(decodeTypeIDList(single.v, out), 0u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], kGuid);

  OwnedVariant list = bstrArray({u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", u"{00000000-0000-0000-0000-000000000001}"}, 5);
  EXPECT_EQ(decodeTypeIDList(list.v, out), 0u);
  ASSERT_EQ(out.size(), 3u);  // appended to what was there
  // out[0] came from the single text, out[1] and out[2] from the list; the last GUID ends in 01,
  // which is Data4[7].
  EXPECT_EQ(out[2].Data4[7], 1);

  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_ARRAY | VT_BSTR | VT_BYREF;
  // Points at the array inside list, which stays its owner; byRef is therefore not cleared.
  byRef.pparray = &list.v.parray;
  out.clear();
  EXPECT_EQ(decodeTypeIDList(byRef, out), 0u);
  EXPECT_EQ(out.size(), 2u);

  // The bad text stands between two good ones, so a size of 1 shows both that the first was kept
  // and that decoding stopped there.
  OwnedVariant bad = bstrArray({u"{12345678-9ABC-DEF0-0123-456789ABCDEF}", u"not a guid", u"{12345678-9ABC-DEF0-0123-456789ABCDEF}"});
  out.clear();
  clearTraces();
  EXPECT_EQ(decodeTypeIDList(bad.v, out), 0xFFFFu);
  EXPECT_EQ(out.size(), 1u);  // what came before the failure stays
  EXPECT_TRUE(traced("Error decoding package GUID"));

  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  VARIANT twoDim;
  VariantInit(&twoDim);
  twoDim.vt = VT_ARRAY | VT_BSTR;
  twoDim.parray = SafeArrayCreate(VT_BSTR, 2, bounds);
  out.clear();
  // An array of two dimensions counts as a list without entries, not as a failure, whereas the
  // null array below is a failure.
  EXPECT_EQ(decodeTypeIDList(twoDim, out), 0u);
  EXPECT_TRUE(out.empty());
  // Destroys the array made by SafeArrayCreate, which twoDim owns.
  VariantClear(&twoDim);

  VARIANT nullArray;
  VariantInit(&nullArray);
  nullArray.vt = VT_ARRAY | VT_BSTR;
  nullArray.parray = nullptr;
  EXPECT_EQ(decodeTypeIDList(nullArray, out), 0xFFFFu);
}

TEST(GlobTools, DecodeInstallClassificationList) {
  std::vector<CComBSTR> out;
  OwnedVariant list = bstrArray({u"motion", u"", u"temp\u00E9rature"});
  EXPECT_EQ(decodeInstallClassificationList(list.v, out), 0u);
  // The empty text in the middle is an entry of its own and must not be skipped.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(std::u16string(out[0].m_str), u"motion");
  EXPECT_EQ(out[1].Length(), 0u);
  EXPECT_EQ(std::u16string(out[2].m_str), u"temp\u00E9rature");
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_R8;
  EXPECT_EQ(decodeInstallClassificationList(number, out), 29u);
}

TEST(GlobTools, WriteStream2File) {
  const std::string dir = ::testing::TempDir();
  struct Case {
    const char* name;
    size_t size;
    std::vector<ULONG> reads;
  };
  // reads lists the bytes each Read delivers. Copying stops at the first block shorter than 4096,
  // so 8192 bytes need a third Read that delivers 0, while 5000 end with the second one: 5000 -
  // 4096 = 904.
  const std::array<Case, 3> cases{{{"empty", 0, {0}}, {"two whole blocks", 8192, {4096, 4096, 0}}, {"short tail", 5000, {4096, 904}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> data = patternBytes(c.size);
    CComPtr<IStream> inner = streamOf(data);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(c.size);
    inner->Seek(end, STREAM_SEEK_SET, nullptr);  // written from the start wherever it stands
    FaultyStream stream(inner);
    std::string path = dir + "co_tools_stream_\xE4.bin";  // ANSI path: "ä" becomes UTF-8 on disk
    ASSERT_EQ(writeStream2File(&stream, path.c_str()), S_OK);
    EXPECT_EQ(stream.readSizes, c.reads);
    std::string utf8Path = dir + "co_tools_stream_\xC3\xA4.bin";
    std::FILE* f = std::fopen(utf8Path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than expected, so that a file that is too long fails the comparison too.
    std::vector<BYTE> back(c.size + 1);
    size_t n = std::fread(back.data(), 1, back.size(), f);
    std::fclose(f);
    back.resize(n);
    EXPECT_EQ(back, data);
    std::remove(utf8Path.c_str());
  }

  CComPtr<IStream> stream = streamOf(std::string("x"));
  clearTraces();
  EXPECT_EQ(writeStream2File(stream, (dir + "no/such/dir/file").c_str()), STG_E_FILENOTFOUND);
  EXPECT_TRUE(traced("Error opening file"));

  CComPtr<IStream> inner = streamOf(patternBytes(5000));
  FaultyStream failing(inner);
  // 5000 bytes take two reads, so the failure comes after a first good block of 4096.
  failing.failRead = 2;
  EXPECT_EQ(writeStream2File(&failing, (dir + "co_tools_fail.bin").c_str()), STG_E_READFAULT);
  EXPECT_TRUE(traced("Error Stream read"));
  // The result is ignored because the failed call need not have left a file.
  std::remove((dir + "co_tools_fail.bin").c_str());
}

// The file is replaced only once complete: a failing read, or a write error that only the
// sync or the close reports, leaves the old file byte for byte and nothing beside it. A link at
// the path is refused and the file it names is untouched; a second name of another file is
// replaced, the other file untouched; the user's own file keeps its bits (control).
TEST(GlobTools, WriteStream2FileReplacesTheFileOnlyWhenCompleteAndThroughNoLink) {
  namespace fs = std::filesystem;
  // The group may read but others may not, unlike the common 0644 or 0600 of a new file, so the
  // check below can tell kept bits from default ones.
  constexpr fs::perms kGroupReads = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  const std::string oldBytes = "old content";
  const std::vector<BYTE> data = patternBytes(5000);
  const std::string newBytes(data.begin(), data.end());
  // What stands at the path: a plain file, a symbolic link to the other file, or a hard link that
  // shares its content.
  enum class At { own, link, secondName };
  struct Case {
    const char* name;
    At at;
    int failRead;                 // the Read that fails (1-based), 0 for none
    void (*arm)(int count);       // a fault of the put-in-place, or null
    HRESULT result;
    bool replaced;
  };
  const std::array<Case, 6> cases{{
      {"a failing read", At::own, 2, nullptr, STG_E_READFAULT, false},
      {"an error at the sync", At::own, 0, [](int count) { PlatformFilesFailNextSyncs(count, EIO); },
       STG_E_WRITEFAULT, false},
      {"an error at the close", At::own, 0, [](int count) { PlatformFilesFailNextCloses(count, EIO); },
       STG_E_WRITEFAULT, false},
      {"a link at the path", At::link, 0, nullptr, STG_E_FILENOTFOUND, false},
      {"a second name of another file at the path", At::secondName, 0, nullptr, S_OK, true},
      {"the user's own file (control)", At::own, 0, nullptr, S_OK, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    const std::string path = dir.file("out.bin");
    const std::string other = dir.file("other.bin");
    // Just one file is written. In the link cases the path is created from the other file, which
    // therefore has to exist first.
    scratch::writeFile(c.at == At::own ? path : other, oldBytes);
    fs::permissions(c.at == At::own ? path : other, kGroupReads, fs::perm_options::replace);
    if (c.at == At::link) fs::create_symlink(other, path);
    // Both names now lead to the same content, so writing into the file in place would change the
    // other one too. The path has to get a new file of its own.
    if (c.at == At::secondName) fs::create_hard_link(other, path);
    CComPtr<IStream> inner = streamOf(data);
    FaultyStream stream(inner);
    stream.failRead = c.failRead;
    if (c.arm != nullptr) c.arm(1);
    const HRESULT hr = writeStream2File(&stream, path.c_str());
    // Takes back a fault that was not used up, so that the checks and the next case run without
    // it.
    if (c.arm != nullptr) c.arm(0);
    EXPECT_EQ(hr, c.result);
    if (c.at != At::own) EXPECT_EQ(scratch::readFile(other), oldBytes) << "the other file is untouched";
    // symlink_status looks at the path itself and does not follow it, so a link replaced by a
    // plain file would be noticed.
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(path)), c.at == At::link);
    // Left out for the link, where reading the path would only read the other file again.
    if (c.at != At::link) EXPECT_EQ(scratch::readFile(path), c.replaced ? newBytes : oldBytes);
    if (c.at == At::own) EXPECT_EQ(fs::status(path).permissions(), kGroupReads);
    // The plain cases leave one entry, the link cases two; a forgotten temporary file would raise
    // the count.
    const auto entries = std::distance(fs::directory_iterator(dir.str()), fs::directory_iterator());
    EXPECT_EQ(entries, c.at == At::own ? 1 : 2) << "nothing left beside the file";
  }
}

TEST(GlobTools, StreamTextConversions) {
  // The string ends at the zero byte, so the "d" is lost; the BSTR conversion below keeps a zero
  // as a character.
  CComPtr<IStream> stream = streamOf(std::vector<BYTE>{'a', 'b', 'c', 0, 'd'});
  EXPECT_STREQ(convertStream2String(stream).chars(), "abc");
  EXPECT_STREQ(convertStream2String(streamOf(std::string())).chars(), "");
  clearTraces();
  EXPECT_STREQ(convertStream2String(nullptr).chars(), "");
  EXPECT_TRUE(traced("No Stream Parameter"));

  // Each byte becomes one character. 0xE4 as a signed byte is -28, which is 0xFFE4 in 16 bits,
  // while 0x7F is positive and stays as it is.
  CComBSTR wide = convertStream2BSTR(streamOf(std::vector<BYTE>{'A', 0xE4, 0x00, 0x7F, 0x80}));
  ASSERT_EQ(wide.Length(), 5u);
  EXPECT_EQ(wide.m_str[0], u'A');
  EXPECT_EQ(wide.m_str[1], 0xFFE4);  // widened as a signed byte
  EXPECT_EQ(wide.m_str[2], 0);
  EXPECT_EQ(wide.m_str[3], 0x7F);
  EXPECT_EQ(wide.m_str[4], 0xFF80);
  clearTraces();
  EXPECT_EQ(convertStream2BSTR(nullptr).Length(), 0u);
  EXPECT_TRUE(traced("No Stream Member"));

  CComBSTR text(u"Gr\u00FC\u00DFe \u20AC");
  CComPtr<IStream> back = convertBSTR2Stream(text);
  ASSERT_TRUE(back);
  // The stream comes back standing behind its 7 bytes, one for each character, so a caller who
  // wants to read it has to seek to the start first.
  EXPECT_EQ(positionOf(back), 7u);
  std::vector<BYTE> expected{'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80};
  std::vector<BYTE> bytes = bytesOf(back);
  EXPECT_EQ(bytes, expected);
  // A null BSTR gives an empty stream and not a null pointer.
  CComPtr<IStream> empty = convertBSTR2Stream(nullptr);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(bytesOf(empty).empty());
}

TEST(GlobTools, LastErrorAsHResult) {
  struct Case {
    DWORD error;
    HRESULT hr;
  };
  // Only the low 16 bits of the error survive, below 0x8007: 0x80090008 becomes 0x80070008 and
  // 0x12345 becomes 0x80072345. Error 0 gives E_FAIL, so the result is a failure even when no
  // error was set.
  const std::array<Case, 4> cases{{{0, E_FAIL},
                                   {ERROR_ACCESS_DENIED, static_cast<HRESULT>(0x80070005u)},
                                   {0x80090008u, static_cast<HRESULT>(0x80070008u)},
                                   {0x12345, static_cast<HRESULT>(0x80072345u)}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    SetLastError(c.error);
    EXPECT_EQ(lastErrorAsHResult(), c.hr);
  }
}

TEST(GlobTools, TextHashes) {
  struct Case {
    const char* text;
    DWORD hash;
    DWORD noCase;
  };
  // Each step multiplies the hash by 31 and adds the next character: "ab" gives 97 * 31 + 98 =
  // 3105. The zeros in the last row are not compared; the loop handles that text separately.
  const std::array<Case, 5> cases{{
      {"ab", 3105, 3105},
      {"AB", 65 * 31 + 66, 3105},
      {"", 0, 0},
      {"\xE4", 0xFFFFFFE4u, 0xFFFFFFE4u},  // a signed byte; no case folding beyond ASCII
      {"Hello, World", 0, 0},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (std::string(c.text) == "Hello, World") {
      EXPECT_EQ(hashTextNoCase(c.text), hashText("hello, world"));
      EXPECT_NE(hashText(c.text), hashText("hello, world"));
      continue;
    }
    EXPECT_EQ(hashText(c.text), c.hash);
    EXPECT_EQ(hashTextNoCase(c.text), c.noCase);
  }
  // Null counts as an empty text.
  EXPECT_EQ(hashText(nullptr), 0u);
  EXPECT_EQ(hashTextNoCase(nullptr), 0u);
  // Wraps rather than saturating.
  std::string longText(100, 'z');
  DWORD h = 0;
  // The same steps in unsigned 32-bit arithmetic, which drops the high bits; 100 letters overflow
  // it many times.
  for (char ch : longText) h = h * 31 + static_cast<DWORD>(ch);
  EXPECT_EQ(hashText(longText.c_str()), h);
}

TEST(GlobTools, ScramblerRoundTrips) {
  std::string all;
  // Starts at 1 because the text is later passed through c_str(), where a zero byte would end it.
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  const std::array<std::string, 6> texts{"", "a", "password", "The quick brown fox jumps over the lazy dog 0123456789!~",
                                         "tab\there\x7F\x80\xFF line\n", all};
  for (const auto& original : texts) {
    SCOPED_TRACE(original);
    String text(original.c_str());
    EXPECT_EQ(scrambleString(text), static_cast<int>(original.size()));
    std::string scrambled(text.chars(), static_cast<size_t>(text.length()));
    // Short texts are exempt, since an empty one, for instance, has no other form.
    if (original.size() > 3) {
      EXPECT_NE(scrambled, original);
    }
    // Printable stays printable; every other byte keeps its value (only its place moves).
    auto others = [](const std::string& s) {
      std::string o;
      for (char c : s)
        if (c < 32 || c > 126) o += c;
      // Sorting takes the positions out of the comparison, leaving which bytes occur and how
      // often.
      std::sort(o.begin(), o.end());
      return o;
    };
    EXPECT_EQ(others(scrambled), others(original));
    // Works in place on the scrambled text from above and reports the same length as the first
    // call.
    EXPECT_EQ(unscrambleString(text), static_cast<int>(original.size()));
    EXPECT_EQ(std::string(text.chars(), static_cast<size_t>(text.length())), original);
  }
}
