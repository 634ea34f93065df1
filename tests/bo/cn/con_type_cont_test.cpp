// The type's connector table: the matching rule, the host record in both directions, lists in
// ascending id, and the table built from the type attributes of the host's installation data.
#include "bo/cn/con_type_cont.h"

#include <gtest/gtest.h>

#include <array>
#include <list>
#include <string>
#include <vector>

#include "../trace_log.h"
#include "platform/taskmem.h"
#include "platform/com_error.h"
#include "testhost/installation_document.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

// Gives the ids as a value, in the ascending order of getIfIDList, so the tests can compare whole
// vectors.
std::vector<USHORT> idsOf(const CBoConTypeCont& table) {
  std::vector<USHORT> out;
  table.getIfIDList(out);
  return out;
}

// The two interface GUIDs differ in a single digit of the last group, so a match that looks at the
// first parts alone would fail the tests.
const GUID kIfA = platform::makeGuid("8A3F5D43-A164-4F54-8D43-0000000000A0");
const GUID kIfB = platform::makeGuid("8A3F5D43-A164-4F54-8D43-0000000000B0");
// document() has this GUID spelled out as the ESID of its middle device; if the two differ, the
// type is not found there.
const GUID kType = platform::makeGuid("670A8F78-F0AC-4016-9D1D-53A65E4DA64A");
// The text of kIfA. The braces are needed: CLSIDFromString refuses a GUID without them, which two
// failure cases below use.
constexpr char kIfAText[] = "{8A3F5D43-A164-4F54-8D43-0000000000A0}";

// Varies what matching looks at, the interface, the directions and the two versions, and fixes the
// rest.
CBoConProps end(const GUID& guid, bool in, bool out, USHORT major, USHORT minor) {
  return CBoConProps("end", 1, guid, in, out, false, false, false, kNoExclusiveGroup, major, minor);
}

TEST(ConPropsTest, MatchingNeedsOneInAndOneOutOfTheSameInterfaceAndVersion) {
  struct Case {
    const char* name;
    CBoConProps a;
    CBoConProps b;
    bool matches;
  };
  // A match needs equal interface, major and minor, and one side incoming where the other is
  // outgoing. "in/out and in" matches because the outgoing half of the first meets the incoming
  // second; "two ins" has no outgoing side. A minor of 2 against 3 is enough to refuse.
  const std::array<Case, 8> cases{{
      {"in and out", end(kIfA, true, false, 1, 2), end(kIfA, false, true, 1, 2), true},
      {"out and in", end(kIfA, false, true, 1, 2), end(kIfA, true, false, 1, 2), true},
      {"in/out and in", end(kIfA, true, true, 1, 2), end(kIfA, true, false, 1, 2), true},
      {"two ins", end(kIfA, true, false, 1, 2), end(kIfA, true, false, 1, 2), false},
      {"two outs", end(kIfA, false, true, 1, 2), end(kIfA, false, true, 1, 2), false},
      {"other interface", end(kIfA, true, false, 1, 2), end(kIfB, false, true, 1, 2), false},
      {"other major", end(kIfA, true, false, 1, 2), end(kIfA, false, true, 2, 2), false},
      {"other minor only", end(kIfA, true, false, 1, 2), end(kIfA, false, true, 1, 3), false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a.matches(c.b), c.matches);
    EXPECT_EQ(c.b.matches(c.a), c.matches);  // symmetric
  }
  // Name, id, remote, multipoint, required and group take no part.
  CBoConProps other("other", 9, kIfA, false, true, true, true, true, 4, 1, 2);
  // The other record has name "other", id 9, group 4 and the three remaining flags set, all unlike
  // the first one, and still matches.
  EXPECT_TRUE(end(kIfA, true, false, 1, 2).matches(other));
}

TEST(ConPropsTest, ADefaultRecordNamesNoConnector) {
  const CBoConProps none;
  EXPECT_EQ(none.interfaceId, kInvalidConnectorId);
  EXPECT_EQ(none.interfaceGuid, kInvalidConnectorGuid);
  EXPECT_EQ(none.exclusiveGroup, kNoExclusiveGroup);
  EXPECT_FALSE(none.incoming || none.outgoing || none.remote || none.multipoint || none.required);
  EXPECT_EQ(none.getName().length(), 0);
}

TEST(ConPropsTest, HostRecordInBothDirections) {
  // An array of its own, so its address can be compared with that of the copy made below.
  char name[] = "Out";
  // Behind the name, the id, the padding and the GUID come the five truth words 2, 0, 0xFFFFFFFF,
  // 0, 1, then the group and the versions. The padding 0x7777 must not reach the record that is
  // written later.
  ESConProps in{name, 5, 0x7777, kIfA, 2, 0, 0xFFFFFFFF, 0, 1, 3, 7, 8};
  const CBoConProps props(in);
  EXPECT_STREQ(props.getName().chars(), "Out");
  EXPECT_EQ(props.interfaceId, 5);
  EXPECT_TRUE(props.incoming);  // any nonzero truth word is true
  EXPECT_FALSE(props.outgoing);
  EXPECT_TRUE(props.remote);
  EXPECT_FALSE(props.multipoint);
  EXPECT_TRUE(props.required);
  EXPECT_EQ(props.exclusiveGroup, 3);

  ESConProps out;
  // Fills the record with a pattern, so that a field which toESConProps leaves out would show as
  // 0xAB bytes.
  std::memset(&out, 0xAB, sizeof out);
  ASSERT_EQ(props.toESConProps(&out), S_OK);
  EXPECT_NE(out.name, name);  // a copy of its own
  EXPECT_STREQ(out.name, "Out");
  EXPECT_EQ(out.id, 5);
  EXPECT_EQ(out.padding, 0);  // no stale bytes in what we hand out
  EXPECT_EQ(out.interfaceGuid, kIfA);
  const std::array<DWORD, 5> truths{out.incoming, out.outgoing, out.remote, out.multipoint, out.required};
  // The 2 and the 0xFFFFFFFF read above both come back as 1: the original words are not kept.
  EXPECT_EQ(truths, (std::array<DWORD, 5>{1, 0, 1, 0, 1}));  // written back as 1 or 0
  EXPECT_EQ(out.exclusiveGroup, 3);
  EXPECT_EQ(out.major, 7);
  EXPECT_EQ(out.minor, 8);
  // The name was allocated for the receiver of the record, who has to free it.
  CoTaskMemFree(out.name);
}

TEST(ConTypeContTest, ListsComeInAscendingIdAndLookupsLeaveMissesAlone) {
  CBoConTypeCont table;
  for (USHORT id : {USHORT{7}, USHORT{2}, USHORT{5}})
    EXPECT_TRUE(table.addConnector(id, CBoConProps(std::to_string(id).c_str(), id, kIfA, true, false, false, false,
                                                   false, kNoExclusiveGroup, 1, 0)));
  // Starts with an entry, so the exact result shows that the list is replaced, not appended to;
  // the list of records below starts with one for the same reason.
  std::vector<USHORT> ids{99};
  table.getIfIDList(ids);
  EXPECT_EQ(ids, (std::vector<USHORT>{2, 5, 7}));
  std::list<CBoConProps> list{CBoConProps{}};
  EXPECT_TRUE(table.getConPropsList(list));
  std::vector<std::string> names;
  for (const CBoConProps& p : list) names.emplace_back(p.getName().chars());
  EXPECT_EQ(names, (std::vector<std::string>{"2", "5", "7"}));

  CBoConProps found;
  found.name = "untouched";
  // No entry has this id, and a miss must leave the caller's record as it is.
  EXPECT_FALSE(table.getConProps(kInvalidConnectorId, found));
  EXPECT_STREQ(found.getName().chars(), "untouched");
  ASSERT_TRUE(table.getConProps(5, found));
  EXPECT_STREQ(found.getName().chars(), "5");
}

// The table from the type attributes of the simulated project.
class ConTypeContInitTest : public ::testing::Test {
 protected:
  // The loops below call this again for each case: a new project has no attributes of the case
  // before, and the cleared log makes the trace counts start from zero. The table is not renewed
  // here.
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    tracelog::clear();
  }
  // The attributes are stored under kType, the type that init() asks for.
  void attribute(const std::string& key, const std::string& value) { project->setAttribute(kType, key, value); }
  // A connector is spread over two attributes with the same index, the entry itself and its five
  // flags. Empty props leave the second one out; by default the connector is incoming and nothing
  // else.
  void entry(int i, const std::string& text, const std::string& props = "1,0,0,0,0") {
    attribute("BI_TYPE_CONN(" + std::to_string(i) + ")", text);
    if (!props.empty()) attribute("BI_TYPE_CONNPROPS(" + std::to_string(i) + ")", props);
  }
  DWORD init() { return table.init(kType, project); }
  std::vector<USHORT> ids() const { return idsOf(table); }

  CComPtr<testhost::CHostProject> project;
  CBoConTypeCont table;
};

TEST_F(ConTypeContInitTest, AnEntryAndItsPropertiesMakeOneConnector) {
  attribute("BI_TYPE_CONNCOUNT", "1");
  // The entry is id, name, interface, major and minor; the properties are incoming, outgoing,
  // remote, multipoint and required. So "0,1,0,1,0" is an outgoing multipoint connector.
  entry(0, std::string("5,Out,") + kIfAText + ",1,2", "0,1,0,1,0");
  ASSERT_EQ(init(), 0u);
  CBoConProps p;
  ASSERT_TRUE(table.getConProps(5, p));
  EXPECT_STREQ(p.getName().chars(), "Out");
  EXPECT_EQ(p.interfaceGuid, kIfA);
  EXPECT_FALSE(p.incoming);
  EXPECT_TRUE(p.outgoing);
  EXPECT_FALSE(p.remote);
  EXPECT_TRUE(p.multipoint);
  EXPECT_FALSE(p.required);
  EXPECT_EQ(p.majorVersion, 1);
  EXPECT_EQ(p.minorVersion, 2);
  // Neither attribute has a field for the group, so it stays at its default.
  EXPECT_EQ(p.exclusiveGroup, kNoExclusiveGroup);
}

TEST_F(ConTypeContInitTest, NumbersInDecimalHexAndOctalAndIndexesWithoutLeadingZeros) {
  struct Field {
    const char* text;
    USHORT value;
  };
  // The prefix chooses the base: 0x or 0X is hex, a leading zero octal, anything else decimal.
  // Leading blanks are skipped and reading stops at the first character that does not fit, so
  // "12ab" is 12, "0x1G" is 1, and "abc" is 0. A value too large for 16 bits keeps its low part:
  // 0x12345 becomes 0x2345.
  const std::array<Field, 11> fields{{{"16", 16},
                                      {"0x10", 16},
                                      {"0X1f", 31},
                                      {"010", 8},
                                      {"0", 0},
                                      {"  42", 42},
                                      {"12ab", 12},
                                      {"abc", 0},
                                      {"", 0},
                                      {"0x12345", 0x2345},
                                      {"0x1G", 1}}};
  attribute("BI_TYPE_CONNCOUNT", std::to_string(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    // The field under test is the major version; the id is the entry number in octal, to show
    // that keys count in decimal while ids may be read in octal.
    const std::string octal = "0" + std::to_string(((i / 8) * 10) + (i % 8));
    // For i = 10 the octal text is "0" with (10 / 8) * 10 + 10 % 8 = 12, so "012", which is read
    // as 10, while the key is BI_TYPE_CONN(10). The minor version is "0x10", read as 16.
    entry(static_cast<int>(i), octal + ",c" + std::to_string(i) + "," + kIfAText + "," + fields[i].text + ",0x" +
                                   std::to_string(i));
  }
  // The empty text leaves two commas side by side. It must count as a field with the value 0; were
  // it skipped, that entry would have four fields and init would refuse the table.
  ASSERT_EQ(init(), 0u);
  ASSERT_EQ(table.connectors().size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].text);
    CBoConProps p;
    ASSERT_TRUE(table.getConProps(static_cast<USHORT>(i), p));
    EXPECT_EQ(p.getName(), String(("c" + std::to_string(i)).c_str()));  // BI_TYPE_CONN(10) is the eleventh
    EXPECT_EQ(p.majorVersion, fields[i].value);
    // Reads the decimal digits of i as hex, just as the 0x prefix in the entry does: 10 gives 16.
    EXPECT_EQ(p.minorVersion, std::stoi(std::to_string(i), nullptr, 16));
  }
}

TEST_F(ConTypeContInitTest, TheCountDecidesHowManyEntriesAreRead) {
  struct Case {
    const char* count;  // null: no count attribute
    size_t connectors;
  };
  // Two good entries exist in every case, so the count attribute alone decides. A leading blank
  // and a plus sign are accepted and "2x" is read as 2. A missing, unreadable or negative count
  // gives an empty table and still the result 0.
  const std::array<Case, 7> cases{{{nullptr, 0}, {"0", 0}, {"abc", 0}, {"-2", 0}, {" 2", 2}, {"+1", 1}, {"2x", 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count ? c.count : "(none)");
    // Without a new project the count and entries set in the case before would still be there.
    SetUp();
    if (c.count != nullptr) attribute("BI_TYPE_CONNCOUNT", c.count);
    entry(0, std::string("1,a,") + kIfAText + ",1,0");
    entry(1, std::string("2,b,") + kIfAText + ",1,0");
    table.addConnector(CBoConProps("stale", 9, kIfB, true, true, true, true, true, 0, 0, 0));
    EXPECT_EQ(init(), 0u);
    EXPECT_EQ(table.connectors().size(), c.connectors);  // the stale entry went first
  }
}

TEST_F(ConTypeContInitTest, FailuresKeepTheEntriesAddedBeforeThem) {
  struct Case {
    const char* name;
    std::string secondEntry;  // empty: no BI_TYPE_CONN(1)
    std::string secondProps;  // empty: no BI_TYPE_CONNPROPS(1)
    DWORD result;
    std::vector<USHORT> ids;
    const char* trace;
  };
  const std::string good = std::string("2,b,") + kIfAText + ",1,0";
  // The entry at index 2 is good in all cases, so the ids tell whether reading went on: {1} means
  // it stopped at index 1, {1, 2, 3} that it reached the end. A missing entry returns the host's
  // own code, while a bad GUID or a repeated id gives kConTableInternal. Fields behind the fifth
  // are ignored.
  const std::array<Case, 6> cases{{
      {"entry missing", "", "1,0,0,0,0", kNoSuchAttribute, {1}, "error calling pIInstDetails"},
      {"interface no GUID", "2,b,8A3F5D43,1,0", "1,0,0,0,0", kConTableInternal, {1}, "error calling CLSIDFromString"},
      {"duplicate id", std::string("1,b,") + kIfAText + ",1,0", "1,0,0,0,0", kConTableInternal, {1},
       "error adding connector"},
      // A properties attribute that is missing ends the table, before its entry.
      {"properties missing", good, "", 0, {1}, "BI_TYPE_CONNPROPS(1) missing"},
      {"all there", good, "1,0,0,0,0", 0, {1, 2, 3}, nullptr},
      {"text after a fifth comma", good + ",ignored,too", "1,0,0,0,0,7", 0, {1, 2, 3}, nullptr},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    attribute("BI_TYPE_CONNCOUNT", "3");
    entry(0, std::string("1,a,") + kIfAText + ",1,0", "0,1,1,1,1");
    // Set directly and not through entry(), since a case may leave out the entry while keeping its
    // properties.
    if (!c.secondEntry.empty()) attribute("BI_TYPE_CONN(1)", c.secondEntry);
    if (!c.secondProps.empty()) attribute("BI_TYPE_CONNPROPS(1)", c.secondProps);
    entry(2, std::string("3,c,") + kIfAText + ",1,0");
    EXPECT_EQ(init(), c.result);
    // The table is not rolled back on failure: the connector from index 0 is still there.
    EXPECT_EQ(ids(), c.ids);
    if (c.trace != nullptr) {
      EXPECT_EQ(tracelog::count(c.trace), 1);
    }
  }
}

// An entry is never completed with the values of the entry before it: a text with fewer than
// five fields is refused.
TEST_F(ConTypeContInitTest, AnEntryWithMissingFieldsIsRefused) {
  struct Case {
    const char* name;
    std::string entry;
    std::string props;
    const char* trace;
  };
  // The trace names the attribute and how many fields were found. "2,b," with the interface has
  // three, and "1,0" has two flags where five are needed.
  const std::array<Case, 3> cases{{
      {"entry without versions", std::string("2,b,") + kIfAText, "1,0,0,0,0", "BI_TYPE_CONN(1) has 3 of 5 fields"},
      {"entry of an id only", "2", "1,0,0,0,0", "BI_TYPE_CONN(1) has 1 of 5 fields"},
      {"properties of two flags", std::string("2,b,") + kIfAText + ",1,0", "1,0", "BI_TYPE_CONNPROPS(1) has 2 of 5 fields"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    attribute("BI_TYPE_CONNCOUNT", "2");
    // The versions 3 and 4 and the four set flags are values that would show up in the second
    // connector if its missing fields were filled from this one.
    entry(0, std::string("1,a,") + kIfAText + ",3,4", "0,1,1,1,1");
    entry(1, c.entry, c.props);
    EXPECT_EQ(init(), kConTableInternal);
    // The refused entry adds nothing, not even its id, and the connector before it stays.
    EXPECT_EQ(ids(), (std::vector<USHORT>{1}));
    EXPECT_EQ(tracelog::count(c.trace), 1);
  }
}

// The table from the host's installation document.
class ConTypeContDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A new document object for each call; the table is left as it is, so the loops below clear it
    // themselves.
    installation = testhost::make<testhost::CInstallationDocument>();
    tracelog::clear();
  }
  // Gives a complete element of an incoming multipoint connector with the interface kIfA. The
  // flags mix words and digits, true and false beside 0 and 1, as the reader has to accept both.
  static std::string connector(const char* name, const char* id, const char* extra = "") {
    return std::string("<Connector Name='") + name + "' Id='" + id + "' Interface='" + kIfAText +
           "' Incoming='true' Outgoing='false' Remote='0' Multipoint='1' Required='false' ExclusiveGroup='-1'"
           " Major='1' Minor='0' " + extra + "/>";
  }
  // A document of three types: another one, ours with the connectors given, one without any.
  void document(const std::string& connectors) {
    // The first device has a connector with id 1 for another type. If it were read for kType, it
    // would turn up in the ids or take the id 1 that the cases below use. The last device has no
    // Connectors element at all.
    installation->setDocument(
        "<Installation>"
        "<Device><ESType ESID='{11111111-2222-3333-4444-555555555555}'/><Connectors>" + connector("foreign", "1") +
        "</Connectors></Device>"
        "<Device><ESType ESID='{670A8F78-F0AC-4016-9D1D-53A65E4DA64A}'/><Connectors>" + connectors +
        "</Connectors></Device>"
        "<Device><ESType ESID='{22222222-2222-3333-4444-555555555555}'/></Device>"
        "</Installation>");
  }
  std::vector<USHORT> ids() const { return idsOf(table); }

  CComPtr<testhost::CInstallationDocument> installation;
  CBoConTypeCont table;
};

TEST_F(ConTypeContDocumentTest, TheTypesConnectorsAreAddedToTheTable) {
  // Covers other spellings of the flags: "False" and "True" with a capital, and -1 for true. The
  // elements stand in the order 5, 3 and are listed as 3, 5.
  document("<Connector Name='Out' Id='5' Interface='{8A3F5D43-A164-4F54-8D43-0000000000B0}' Incoming='False'"
           " Outgoing='True' Remote='-1' Multipoint='0' Required='1' ExclusiveGroup='2' Major='3' Minor='4'/>" +
           connector("In", "3"));
  // Differs from init(), which empties the table first: here an entry from before must survive.
  ASSERT_TRUE(table.addConnector(CBoConProps("kept", 9, kIfB, true, false, false, false, false, -1, 0, 0)));
  ASSERT_EQ(table.initFromTypeDescr(kType, installation), 0u);
  EXPECT_EQ(ids(), (std::vector<USHORT>{3, 5, 9}));  // not cleared first
  CBoConProps out;
  ASSERT_TRUE(table.getConProps(5, out));
  EXPECT_STREQ(out.getName().chars(), "Out");
  EXPECT_EQ(out.interfaceGuid, kIfB);
  EXPECT_FALSE(out.incoming);
  EXPECT_TRUE(out.outgoing);
  EXPECT_TRUE(out.remote);
  EXPECT_FALSE(out.multipoint);
  EXPECT_TRUE(out.required);
  EXPECT_EQ(out.exclusiveGroup, 2);
  EXPECT_EQ(out.majorVersion, 3);
  EXPECT_EQ(out.minorVersion, 4);
  CBoConProps in;
  ASSERT_TRUE(table.getConProps(3, in));
  EXPECT_TRUE(in.incoming);
  EXPECT_TRUE(in.multipoint);
  EXPECT_EQ(in.interfaceGuid, kIfA);
}

TEST_F(ConTypeContDocumentTest, WhatEndsTheReadingAndWithWhichResult) {
  struct Case {
    const char* name;
    GUID type;
    std::string connectors;
    DWORD hostResult;  // of getInstallationDocument
    DWORD result;
    std::vector<USHORT> ids;
    const char* trace;
  };
  // A type that no device carries is an error, but a device of the type without connectors is a
  // valid empty result. A failure code of the host, 0x33 here, is passed on unchanged. In the last
  // two cases the second element fails and the first, already added, stays.
  const std::array<Case, 5> cases{{
      {"a type no device carries", GUID{0x99, 0, 0, {}}, connector("a", "1"), 0, kConTableInternal, {}, nullptr},
      {"a device without connectors", platform::makeGuid("22222222-2222-3333-4444-555555555555"), "", 0, 0, {},
       nullptr},
      {"the host gives no document", kType, connector("a", "1"), 0x33, 0x33, {}, "error calling spIntInstClassification"},
      {"an interface that is no GUID", kType,
       connector("a", "1") + "<Connector Name='b' Id='2' Interface='8A3F' Incoming='1' Outgoing='0' Remote='0'"
                             " Multipoint='0' Required='0' ExclusiveGroup='0' Major='1' Minor='0'/>",
       0, kConTableInternal, {1}, "error calling CLSIDFromString"},
      {"an id taken", kType, connector("a", "1") + connector("again", "1"), 0, kConTableInternal, {1},
       "error adding connector"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Needed because reading the document adds to the table; the id 1 left by one case would make
    // the next one fail as a duplicate.
    table.clearConnectors();
    document(c.connectors);
    installation->setResult(c.hostResult);
    EXPECT_EQ(table.initFromTypeDescr(c.type, installation), c.result);
    EXPECT_EQ(ids(), c.ids);
    if (c.trace != nullptr) {
      EXPECT_EQ(tracelog::count(c.trace), 1);
    }
  }
  // An object without the installation classification.
  CComPtr<testhost::CHostProject> project = testhost::make<testhost::CHostProject>();
  EXPECT_EQ(table.initFromTypeDescr(kType, static_cast<IMC_Context*>(project)), kConTableInternal);
  // Without a context there is nothing to ask, and the result is the same as for an object that
  // lacks the classification.
  EXPECT_EQ(table.initFromTypeDescr(kType, nullptr), kConTableInternal);
}

TEST_F(ConTypeContDocumentTest, AMissingOrUnconvertibleAttributeThrowsItsConversionError) {
  // Three ways for a conversion to fail: the first element lacks attributes such as Interface,
  // 70000 is above 65535 and does not fit the 16-bit id, and "abc" is no number.
  for (const std::string& bad : {std::string("<Connector Name='a' Id='1'/>"), connector("b", "70000"),
                                 connector("c", "abc")}) {
    SCOPED_TRACE(bad);
    SetUp();
    table.clearConnectors();
    document(bad);
    // Unlike a bad GUID or a repeated id, these errors come as an exception and not as a result
    // code, so a caller must be ready for both.
    EXPECT_THROW(table.initFromTypeDescr(kType, installation), _com_error);
    // The exception comes before the connector is added, so no half-read record stays behind.
    EXPECT_TRUE(table.connectors().empty());
  }
}

}  // namespace
