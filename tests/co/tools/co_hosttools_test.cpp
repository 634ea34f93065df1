/*
 * Runs the host helper functions against a fake project that stands in for the engineering host.
 * Each fixture test fills the project with objects, time stamps or version entries, calls a helper
 * through one of the project's interfaces, and then compares the result, the returned code and the
 * trace text. Codes and traces are checked together because several failures share the code 0xFFFF
 * and only the trace tells them apart. The device name test at the end needs no project and uses a
 * shared attribute table instead.
 */
#include "co/tools/co_hosttools.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/wintime.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "tools_test_util.h"

using namespace tools_test;

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

// Only the first field varies, so different numbers give different ids, and even number 0 does not
// give the null GUID.
GUID objectGuid(DWORD n) { return GUID{n, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}}; }

class HostToolsTest : public ::testing::Test {
 protected:
  // Each test starts with an empty project and no traces; a message left by an earlier test could
  // otherwise satisfy a traced() check.
  void SetUp() override {
    m_project = testhost::make<CHostProject>();
    ASSERT_TRUE(m_project);
    clearTraces();
  }
  CHostProject& project() { return *m_project; }
  // No reference is added here or in context(), so the pointers are good only while m_project
  // holds the project.
  IMC_ProjectNavigate* nav() { return static_cast<IMC_ProjectNavigate*>(m_project.p); }
  IMC_Context* context() { return static_cast<IMC_Context*>(m_project.p); }
  // Links an object to its parent in one of two ways: a sub-object through its super object,
  // anything else through the linked parent. Parent 0 sets neither and makes a root. The type
  // class goes into the first field of the type GUID, where the stop lists find their match.
  void add(DWORD n, const char* name, LONG objClass, DWORD parent, LONG typeClass = 1) {
    ProjectObject o;
    o.name = name;
    o.objClass = objClass;
    if (parent) {
      if (objClass == QVX_OBJCLASS_SUBOBJECT)
        o.super = objectGuid(parent);
      else
        o.linkedParent = objectGuid(parent);
    }
    o.type = GUID{static_cast<DWORD>(typeClass), 0, 0, {}};
    project().setObject(objectGuid(n), o);
  }

  CComPtr<CHostProject> m_project;
};

}  // namespace

// A stop class drops the name of the object that has it, but the walk goes on to the parents. From
// B (23) the path runs over A (22) and Folder (21) to Device (20); stopping at 21 gives
// Device.A.B, and stopping at 23 gives Device.Folder.A.
TEST_F(HostToolsTest, ExpandedNamesFollowSuperObjectsAndLinks) {
  add(1, "Device", 1, 0, 20);
  add(2, "Folder", 1, 1, 21);
  add(3, "A", 1, 2, 22);
  add(4, "B", QVX_OBJCLASS_SUBOBJECT, 3, 23);
  const int stopFolder[] = {21, QVX_TYPECLASS_END};
  const int stopB[] = {23, QVX_TYPECLASS_END};
  // A list with nothing but the end mark behaves like a null list: no name is left out.
  const int stopNone[] = {QVX_TYPECLASS_END};
  struct Case {
    const char* name;
    DWORD object;
    const int* stop;
    const char* separator;
    const char* expected;
  };
  const std::array<Case, 7> cases{{
      {"whole path", 4, nullptr, ".", "Device.Folder.A.B"},
      {"other separator", 3, nullptr, "/", "Device/Folder/A"},
      {"stop class leaves the folder out", 4, stopFolder, ".", "Device.A.B"},
      {"own type class stops: the parent alone", 4, stopB, ".", "Device.Folder.A"},
      {"empty stop list", 4, stopNone, ".", "Device.Folder.A.B"},
      {"a root", 1, nullptr, ".", "Device"},
      {"an unknown object", 99, nullptr, ".", ""},
  }};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(getExpandedObjName(nav(), objectGuid(c.object), c.stop, c.separator).chars(), c.expected);
  }
  EXPECT_STREQ(getExpandedObjName(nullptr, objectGuid(1), nullptr, ".").chars(), "");
  EXPECT_TRUE(traced("no IMC_ProjectNavigate interface"));
}

TEST_F(HostToolsTest, SuperObjectNamedAGivesAB) {
  add(1, "A", 1, 0, 5);
  add(2, "B", QVX_OBJCLASS_SUBOBJECT, 1, 7);
  EXPECT_STREQ(getExpandedObjName(nav(), objectGuid(2), nullptr, ".").chars(), "A.B");
  const int stop[] = {7, QVX_TYPECLASS_END};
  // Dropping the last name must drop its separator as well, so the result is "A" and not "A.".
  EXPECT_STREQ(getExpandedObjName(nav(), objectGuid(2), stop, ".").chars(), "A");
}

// An unknown parent ends the walk and keeps the names found so far, while a cycle gives up the
// whole name and returns an empty string.
TEST_F(HostToolsTest, BrokenParentsGiveTheBestNameAndCyclesEnd) {
  add(2, "Orphan", QVX_OBJCLASS_SUBOBJECT, 77);  // super object unknown to the project
  EXPECT_STREQ(getExpandedObjName(nav(), objectGuid(2), nullptr, ".").chars(), "Orphan");
  EXPECT_TRUE(traced("error calling pINav->getObjectNameByID"));

  // Two objects linked to each other, and a sub-object that is its own super object.
  add(5, "X", 1, 6);
  // X reaches Y by its linked parent and Y reaches X by its super object, so the cycle is found
  // only if both kinds of step are watched.
  add(6, "Y", QVX_OBJCLASS_SUBOBJECT, 5);
  add(7, "Self", QVX_OBJCLASS_SUBOBJECT, 7);
  clearTraces();
  EXPECT_STREQ(getExpandedObjName(nav(), objectGuid(5), nullptr, ".").chars(), "");
  EXPECT_STREQ(getExpandedObjName(nav(), objectGuid(7), nullptr, ".").chars(), "");
  EXPECT_TRUE(traced("cycle in the parents of object"));

  // A long but finite chain is no cycle.
  for (DWORD n = 100; n < 150; ++n) add(n, "n", 1, n == 100 ? 0 : n - 1);
  String deep = getExpandedObjName(nav(), objectGuid(149), nullptr, "");
  // Objects 100 to 149 are 50 names of one letter joined by an empty separator. A depth limit
  // below 50 would fail here.
  EXPECT_EQ(deep.length(), 50);
}

TEST_F(HostToolsTest, ModificationTimes) {
  add(1, "A", 1, 0);
  project().setLastModified(objectGuid(1), FILETIME{0x89ABCDEF, 0x01D2});
  FILETIME ft{};
  EXPECT_EQ(getLastModifiedTime(nav(), objectGuid(1), &ft), 0u);
  EXPECT_EQ(ft.dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(ft.dwHighDateTime, 0x01D2u);
  // The call itself succeeds with S_OK, so the failure shows only in the separate return value,
  // which is passed on unchanged.
  EXPECT_EQ(getLastModifiedTime(nav(), objectGuid(2), &ft), 0x0Du);  // the host's code
  EXPECT_TRUE(traced("error calling spIOD->getLastModifyTimeByID(objID, &ftModTime, &dwRet) hr = 0x0 (S_OK), ret=0xD"));
  EXPECT_EQ(getLastModifiedTime(nullptr, objectGuid(1), &ft), 0xFFFFu);
  EXPECT_TRUE(traced("can't get IMC_PmObjectData"));

  ObjIdent ident{};
  ident.id.guid = objectGuid(1);
  // Cleared so that the time read above cannot satisfy the check below.
  ft = FILETIME{};
  EXPECT_TRUE(getObjLastModifiedTime(context(), ident, &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0x89ABCDEFu);
  // The kind selects which member of the id is used: the untouched kind above reads the GUID, kind
  // 1 in the next test reads z4od, and kind 3 is refused.
  ident.kind = 3;
  EXPECT_FALSE(getObjLastModifiedTime(context(), ident, &ft));
}

TEST_F(HostToolsTest, PlcTimeStamps) {
  struct Case {
    const char* name;
    LONG seconds;
    LONG result;
    DWORD code;
    ULONGLONG fileTime;
  };
  // File times count 100 ns steps from 1601, so a second is 10000000 steps and a day 86400 times
  // that. The value -1 has to be widened with its sign; taken as unsigned it would land in 2106
  // instead of one second before 1970.
  const std::array<Case, 5> cases{{
      {"epoch", 0, 0, 0, 116444736000000000ull},
      {"one day", 86400, 0, 0, 116444736000000000ull + 864000000000ull},
      {"before 1970 sign-extends", -1, 0, 0, 116444736000000000ull - 10000000ull},
      {"no time stamp", 0, -1, 5, 0},
      {"other failure", 0, 3, 0xFFFF, 0},
  }};
  ObjIdent ident{};
  ident.kind = 1;
  ident.id.z4od = Z4OD{{1, 2, 3, 4, 5, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    project().setTimeStamp(c.seconds, c.result);
    FILETIME ft{};
    EXPECT_EQ(getZ4TimeStampAsFileTime(context(), ident.id.z4od, &ft), c.code);
    // The same stamp read through the general function, which reduces the code to true or false:
    // only code 0 is a success.
    EXPECT_EQ(getObjLastModifiedTime(context(), ident, &ft), c.code == 0);
    if (c.code == 0) {
      EXPECT_EQ((static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, c.fileTime);
    }
  }
  EXPECT_EQ(project().requestedClasses().back(), uuidof<QVXTavioApi>());

  project().setThrowInGetTimeStamp(true);
  FILETIME ft{};
  EXPECT_EQ(getZ4TimeStampAsFileTime(context(), ident.id.z4od, &ft), 0xFFFFu);
  EXPECT_TRUE(traced("caught exception calling spIZ4Api->GetTimeStamp(z4od, &tmZ4OD, &nRet)"));

  project().setOfferComponents(false);
  // Throwing is still switched on, but without the component there is nothing to call GetTimeStamp
  // on, so the code differs from the 0xFFFF of the exception.
  EXPECT_EQ(getZ4TimeStampAsFileTime(context(), ident.id.z4od, &ft), 0x1234u);
}

TEST_F(HostToolsTest, CompressionGoesToTheZipComponent) {
  CComPtr<IStream> source = streamOf(std::string("data"));
  CComPtr<IStream> target = streamOf(std::string());
  EXPECT_EQ(compressOrUncompressStream(context(), source, target, TRUE), 0u);
  // Has to be an assert, since back() on an empty container is undefined.
  ASSERT_EQ(project().zipCalls().size(), 1u);
  EXPECT_EQ(project().zipCalls().back().compress, TRUE);
  EXPECT_EQ(project().requestedClasses().back(), uuidof<BeQvxZip>());
  EXPECT_EQ(compressOrUncompressStream(context(), nullptr, target, FALSE), 3u);
  EXPECT_EQ(compressOrUncompressStream(nullptr, source, target, FALSE), 0xFFFFu);
  EXPECT_TRUE(traced("error getting context interface"));
}

TEST_F(HostToolsTest, OAApplicationList) {
  add(1, "A", 1, 0);
  QVX_VersionStamp s1{objectGuid(50), 1, 2};
  QVX_VersionStamp s2{objectGuid(51), 3, 4};
  project().setVersionEntries(objectGuid(1), {
      {"ONL_PRJ:something", QVX_VersionStamp{}},
      {encodeOAAppEntry(12, "Pump", true).chars(), s1},
      {"ONL_OBJ:oa_app_instance(ID=\"0\")", s2},  // does not decode: stays with its stamp
  });
  // Starts with three entries so that a size of 2 proves the old content was replaced and not
  // added to.
  std::vector<OAAppEntry> list(3);
  ASSERT_EQ(getOAAppList(objectGuid(1), nav(), list), 0u);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 12u);
  EXPECT_STREQ(list[0].name.chars(), "Pump");
  EXPECT_TRUE(list[0].pdi);
  EXPECT_EQ(list[0].stamp, s1);
  EXPECT_EQ(list[1].stamp, s2);
  // The entry that does not decode keeps its place with id 0, so one bad entry neither fails the
  // call nor hides its stamp.
  EXPECT_EQ(list[1].id, 0u);
  EXPECT_TRUE(traced("Error decoding OA-App Consistency Entry"));
  EXPECT_EQ(project().entriesRead().size(), 2u);  // only the OA entries are read

  project().setEntryResult(0x42);
  EXPECT_EQ(getOAAppList(objectGuid(1), nav(), list), 0x42u);
  EXPECT_EQ(getOAAppList(objectGuid(9), nav(), list), 0x0Du);
  // The list held entries before, so a failed call must also empty it.
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(getOAAppList(objectGuid(1), nullptr, list), 0xFFFFu);
}

TEST(DeviceHwCfgTypeName, IndependentOrFromTheToolLibrary) {
  const GUID device{0x0C0FFEE0, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  {
    // The inner scope releases the mutex before the lookups below, so code that locks it again
    // cannot deadlock on this thread.
    std::lock_guard lock(deviceAttributes().mu);
    // The key begins with the first field of the device GUID as eight hex digits.
    deviceAttributes().values["0C0FFEE0/typeinfo/desc_a"] = "D445-2 PN";
    deviceAttributes().calls = 0;
  }
  EXPECT_STREQ(getDeviceHwCfgTypeName(g_guidDeviceIndependent).chars(), "INDEPENDENT");
  EXPECT_EQ(deviceAttributes().calls, 0);  // the host is not asked
  EXPECT_STREQ(getDeviceHwCfgTypeName(device).chars(), "D445-2 PN");
  EXPECT_STREQ(getDeviceHwCfgTypeName(GUID{0x1234, 0, 0, {}}).chars(), "");
  // One call for the known device and one for the unknown one, which gives an empty name.
  EXPECT_EQ(deviceAttributes().calls, 2);
}
