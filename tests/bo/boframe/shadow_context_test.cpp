/*
 * Checks which calls a shadow context passes on to its source and which it refuses by itself. A
 * table of calls with expected answers is run twice: over a counting double, where each forwarded
 * call must arrive exactly once, and over no source at all, where it must fail. Further tests
 * cover storage, a source lacking one interface, and COM identity. The last group puts the shadow
 * over a host project and looks at the project's own data afterwards, to show that reads come
 * through and refused writes leave it unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "shadow_context_probe.h"
#include "source_context_double.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

struct Row {
  std::string name;
  // std::function can be called through a const Row even though the lambdas stored in it are
  // mutable, which lets the tests loop over const rows.
  std::function<HRESULT(ShadowItfs&)> call;
  // E_NOTIMPL doubles as the mark of a refused call: the tests derive from it whether the source
  // should be reached. A forwarded row must therefore never expect that code.
  HRESULT expected;
};

constexpr GUID kObj = platform::makeGuid("5D1E0C2B-7A44-4E10-8F3A-6B2C9D0E1F23");

// Every method of the seven forwarded interfaces and of IMC_Context, with what the shadow
// context answers over a source whose every method answers its own success code.
std::vector<Row> forwardingTable() {
  // These locals only supply starting values. Each lambda takes the address of its own copy when
  // it runs, so nothing points back here after the function returns and no row sees another row's
  // output.
  DWORD ret = 0;
  LPSTR text = nullptr;
  LPSTR* names = nullptr;
  DWORD count = 0;
  GUID guid{};
  LONG value = 0;
  QVX_VersionStamp stamp{};
  FILETIME time{};
  QVX_LinkData link{};
  BSTR bstr = nullptr;
  DWORD* ids = nullptr;
  const auto refused = E_NOTIMPL;
  // The slot numbers select the answer expected from the double. As each method answers its own
  // code, a forwarder wired to the wrong method shows up: findLinks must give the answer for
  // kSrcLink slot 2, and the one for slot 3 would fail the row.
  auto internal = [](unsigned slot) { return sourceAnswer(kSrcInternalPmObjectData, slot); };
  auto fwd = [](SourceItf itf, unsigned slot) { return sourceAnswer(itf, slot); };
  // Lambdas capture the scratch values by copy into mutable state of their own.
  using S = ShadowItfs;
  // A method added to one of these interfaces needs a row here. Both tests that walk the table
  // then cover it, with and without a source.
  std::vector<Row> rows{
      {"Context 2", [=](S& s) mutable { return s.context->reservedMethod2(&ret); }, refused},
      {"Context 3", [=](S& s) mutable { return s.context->reservedMethod3(&ret); }, refused},
      {"Context 4 getInterfaceByCLSID",
       [=](S& s) mutable {
         // Declared inside the lambda, so the output pointer is null again at each call instead of
         // keeping the result of an earlier one.
         IUnknown* unk = nullptr;
         return s.context->getInterfaceByCLSID(guid, &unk, &ret);
       },
       fwd(kSrcContext, 4)},
      {"Context 5", [=](S& s) mutable { return s.context->reservedMethod5(&ret); }, fwd(kSrcContext, 5)},

      {"PmObjectData 1", [=](S& s) mutable { return s.data->reserved1(&ret); }, refused},
      {"PmObjectData 2", [=](S& s) mutable { return s.data->reserved2(&ret); }, pmSlotAnswer(2)},
      {"PmObjectData 3", [=](S& s) mutable { return s.data->reserved3(&ret); }, refused},
      {"PmObjectData 4", [=](S& s) mutable { return s.data->reserved4(&ret); }, pmSlotAnswer(4)},
      {"PmObjectData 5", [=](S& s) mutable { return s.data->reserved5(&ret); }, pmSlotAnswer(5)},
      {"PmObjectData 6 setFlagsByID",
       [=](S& s) mutable { return s.data->setFlagsByID(guid, PmStateFlags, 1, 1, &ret); }, refused},
      {"PmObjectData 7", [=](S& s) mutable { return s.data->reserved7(&ret); }, pmSlotAnswer(7)},
      {"PmObjectData 8", [=](S& s) mutable { return s.data->reserved8(&ret); }, refused},
      {"PmObjectData 9 getLastModifyTimeByID",
       [=](S& s) mutable { return s.data->getLastModifyTimeByID(guid, &time, &ret); }, pmSlotAnswer(9)},
      {"PmObjectData 10 getFlagsByID",
       [=](S& s) mutable { return s.data->getFlagsByID(guid, PmStateFlags, &count, &ret); }, pmSlotAnswer(10)},
      {"PmObjectData 11", [=](S& s) mutable { return s.data->reserved11(&ret); }, refused},
      {"PmObjectData 12", [=](S& s) mutable { return s.data->reserved12(&ret); }, refused},
      {"PmObjectData 13", [=](S& s) mutable { return s.data->reserved13(&ret); }, refused},
      {"PmObjectData 14 getInstAddrByID",
       [=](S& s) mutable { return s.data->getInstAddrByID(guid, &count, &ret); }, pmSlotAnswer(14)},
      {"PmObjectData 15", [=](S& s) mutable { return s.data->reserved15(&ret); }, pmSlotAnswer(15)},
      {"PmObjectData 16 setInstAddrByID", [=](S& s) mutable { return s.data->setInstAddrByID(guid, 1, &ret); },
       refused},
      {"PmObjectData 17", [=](S& s) mutable { return s.data->reserved17(&ret); }, pmSlotAnswer(17)},
      {"PmObjectData 18", [=](S& s) mutable { return s.data->reserved18(&ret); }, pmSlotAnswer(18)},

      {"InternalPmObjectData 1 getInstanceIdentification",
       [=](S& s) mutable { return s.internalData->getInstanceIdentification(guid, 0, &guid, &ret); }, internal(1)},
      {"InternalPmObjectData 2 changeInstanceIdentification",
       [=](S& s) mutable { return s.internalData->changeInstanceIdentification(guid, 0, guid, &stamp, &ret); },
       internal(2)},
      {"InternalPmObjectData 3 addObjVersionEntryList",
       [=](S& s) mutable { return s.internalData->addObjVersionEntryList(guid, 0, 1, &text, &ret); }, refused},
      {"InternalPmObjectData 4 removeObjVersionEntryList",
       [=](S& s) mutable { return s.internalData->removeObjVersionEntryList(guid, 0, 1, &text, &ret); }, refused},
      {"InternalPmObjectData 5 setObjVersionEntryStamp",
       [=](S& s) mutable { return s.internalData->setObjVersionEntryStamp(guid, 0, "e", stamp, &ret); }, refused},
      {"InternalPmObjectData 6 setObjVersionEntryTime",
       [=](S& s) mutable { return s.internalData->setObjVersionEntryTime(guid, 0, "e", time, &ret); }, refused},
      {"InternalPmObjectData 7 getObjVersionEntryList",
       [=](S& s) mutable { return s.internalData->getObjVersionEntryList(guid, 0, &count, &names, &ret); },
       internal(7)},
      {"InternalPmObjectData 8 getObjVersionEntry",
       [=](S& s) mutable { return s.internalData->getObjVersionEntry(guid, 0, "e", &stamp, &time, &ret); },
       internal(8)},
      {"InternalPmObjectData 9", [=](S& s) mutable { return s.internalData->reserved9(&ret); }, refused},
      {"InternalPmObjectData 10 getObjVersionEntryFlags",
       [=](S& s) mutable { return s.internalData->getObjVersionEntryFlags(guid, 0, "e", &count, &ret); },
       internal(10)},
      {"InternalPmObjectData 11 setObjVersionEntryFlags",
       [=](S& s) mutable { return s.internalData->setObjVersionEntryFlags(guid, 0, "e", 1, 0, &ret); }, refused},
      {"InternalPmObjectData 12 setObjOnlVersionEntry",
       [=](S& s) mutable { return s.internalData->setObjOnlVersionEntry(guid, 0, "e", stamp, time, &ret); }, refused},
      {"InternalPmObjectData 13", [=](S& s) mutable { return s.internalData->reserved13(&ret); }, internal(13)},
      {"InternalPmObjectData 14", [=](S& s) mutable { return s.internalData->reserved14(&ret); }, internal(14)},

      {"Link 1 getLinkData", [=](S& s) mutable { return s.link->getLinkData(guid, 1, &link, &ret); },
       fwd(kSrcLink, 1)},
      {"Link 2 findLinks",
       [=](S& s) mutable { return s.link->findLinks(link, QVX_LINKMASK_SECOND, &count, &ids); }, fwd(kSrcLink, 2)},
      {"Link 3", [=](S& s) mutable { return s.link->reservedLink3(&ret); }, fwd(kSrcLink, 3)},
      {"Link 4", [=](S& s) mutable { return s.link->reservedLink4(&ret); }, fwd(kSrcLink, 4)},
      {"ProjectNavigate getObjectNameByID",
       [=](S& s) mutable { return s.navigate->getObjectNameByID(guid, &text, &ret); }, fwd(kSrcProjectNavigate, 3)},
      {"ProjectNavigate getObjClass", [=](S& s) mutable { return s.navigate->getObjClass(guid, &value, &ret); },
       fwd(kSrcProjectNavigate, 9)},
      {"ProjectNavigate getSuperObject",
       [=](S& s) mutable { return s.navigate->getSuperObject(guid, &guid, &ret); }, fwd(kSrcProjectNavigate, 8)},
      {"ProjectNavigate getTypeIDByObjectID",
       [=](S& s) mutable { return s.navigate->getTypeIDByObjectID(guid, &guid, &ret); },
       fwd(kSrcProjectNavigate, 4)},
      {"ProjectNavigate getObjectByID",
       [=](S& s) mutable {
         IUnknown* object = nullptr;
         return s.navigate->getObjectByID(guid, &object, &ret);
       },
       fwd(kSrcProjectNavigate, 1)},
      {"ProjectNavigate getObjectIdListByClass",
       [=](S& s) mutable {
         GUID* list = nullptr;
         return s.navigate->getObjectIdListByClass(2, &count, &list);
       },
       fwd(kSrcProjectNavigate, 2)},
      {"InstallNavigate getTypeClass",
       [=](S& s) mutable { return s.installNavigate->getTypeClass(guid, &value, &ret); },
       fwd(kSrcInstallNavigate, 17)},
      {"InstallNavigate getTypeNameByID",
       [=](S& s) mutable {
         LPSTR name = nullptr;
         return s.installNavigate->getTypeNameByID(guid, &name, &ret);
       },
       fwd(kSrcInstallNavigate, 2)},
      {"InstallNavigate getRTIDByTypeID",
       [=](S& s) mutable {
         QVX_VersionStamp rtid{};
         return s.installNavigate->getRTIDByTypeID(guid, &rtid, &ret);
       },
       fwd(kSrcInstallNavigate, 3)},
      {"InstallNavigate getTypeIDByRTID",
       [=](S& s) mutable { return s.installNavigate->getTypeIDByRTID(stamp, &guid, &ret); },
       fwd(kSrcInstallNavigate, 4)},
      {"InstallationDetails getAttributeByTypeID",
       [=](S& s) mutable { return s.details->getAttributeByTypeID(guid, nullptr, &bstr, &ret); },
       fwd(kSrcInstallationDetails, 3)},
      {"PePhysicalDeviceAccess 1", [=](S& s) mutable { return s.device->reservedMethod1(&ret); },
       fwd(kSrcPhysicalDevice, 1)},
  };
  return rows;
}

// Returns the concrete class and not an interface, so that tests can read calls() on the same
// object they hand to the shadow. The result is empty if creation fails.
template <class T>
CComPtr<CComObject<T>> makeSource() {
  CComObject<T>* p = nullptr;
  if (FAILED(CComObject<T>::CreateInstance(&p))) return {};
  return CComPtr<CComObject<T>>(p);
}

// Checks two things for each row: the answer tells which source method was reached, and the call
// count tells that it was reached once, or not at all for a refused row.
TEST(ShadowContextTest, ForwardsReadingCallsAndRefusesWritingOnes) {
  auto source = makeSource<CSourceContextDouble>();
  CComPtr<IMC_Context> shadow = makeShadowContext(source);
  ShadowItfs itfs(shadow);
  ASSERT_TRUE(itfs.complete());
  for (const Row& row : forwardingTable()) {
    SCOPED_TRACE(row.name);
    // The source's counter runs on across rows, so only the difference around one call says what
    // that row did.
    const int before = source->calls();
    EXPECT_EQ(row.call(itfs), row.expected);
    // A refused call never reaches the source.
    EXPECT_EQ(source->calls() - before, row.expected == E_NOTIMPL ? 0 : 1);
  }
}

TEST(ShadowContextTest, HasNoStorageOfItsOwn) {
  auto source = makeSource<CSourceContextDouble>();
  CComPtr<IMC_Context> shadow = makeShadowContext(source);
  // A non-null marker that is never dereferenced. Had storage started as null, the check below
  // could not tell a pointer that was cleared from one left alone.
  auto* const untouched = reinterpret_cast<IStorage*>(0x1);
  IStorage* storage = untouched;
  DWORD ret = 0;
  EXPECT_EQ(shadow->getObjectStorage(&storage, &ret), S_OK);
  EXPECT_EQ(storage, nullptr);
  EXPECT_EQ(ret, SHADOWCTX_RET_NO_STORAGE);
  // ret is required, as it carries the reason for the missing storage: without it the call fails
  // even though the storage pointer is valid.
  EXPECT_EQ(shadow->getObjectStorage(&storage, nullptr), E_FAIL);
  EXPECT_EQ(source->calls(), 0);
}

// Separates what the shadow offers from what its source can do. Querying the shadow succeeds
// regardless, and the gap shows only when a method that needs the missing interface is called.
TEST(ShadowContextTest, MissingSourceInterfaceAnswersEFail) {
  auto source = makeSource<CSourceWithoutInstallNavigate>();
  CComPtr<IMC_Context> shadow = makeShadowContext(source);
  ShadowItfs itfs(shadow);
  ASSERT_TRUE(itfs.installNavigate) << "the shadow still offers the interface";
  LONG typeClass = 0;
  DWORD ret = 0;
  EXPECT_EQ(itfs.installNavigate->getTypeClass(kObj, &typeClass, &ret), E_FAIL);
  // Still zero, so E_FAIL came from the shadow itself and not from some method of the source.
  EXPECT_EQ(source->calls(), 0);
  // The other forwarders are unaffected.
  EXPECT_EQ(itfs.navigate->getObjClass(kObj, &typeClass, &ret), sourceAnswer(kSrcProjectNavigate, 9));
}

// Refusal does not depend on the source: refused rows keep E_NOTIMPL, while rows that would be
// forwarded turn into E_FAIL. For instance, setFlagsByID answers as before, but getFlagsByID now
// fails.
TEST(ShadowContextTest, WithoutSourceEveryForwardedCallFails) {
  CComPtr<IMC_Context> shadow = makeShadowContext(nullptr);
  ShadowItfs itfs(shadow);
  // All interfaces must be there even without a source. Stopping here also keeps the rows from
  // calling through an empty pointer.
  ASSERT_TRUE(itfs.complete());
  for (const Row& row : forwardingTable()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(itfs), row.expected == E_NOTIMPL ? E_NOTIMPL : E_FAIL);
  }
}

// COM requires that a query for IUnknown gives the same pointer from whichever interface of an
// object it starts. Callers compare objects that way, so a separate identity for one interface
// would make the shadow look like two objects.
TEST(ShadowContextTest, AllInterfacesShareOneIdentity) {
  auto source = makeSource<CSourceContextDouble>();
  CComPtr<IMC_Context> shadow = makeShadowContext(source);
  ShadowItfs itfs(shadow);
  std::set<IUnknown*> identities;
  // Merely converting the pointers to IUnknown* may give different addresses for one object, so
  // each is queried for IUnknown before it goes into the set. The set keeps bare pointers, which
  // are only compared, while itfs keeps the object alive.
  for (IUnknown* itf : std::initializer_list<IUnknown*>{itfs.context, itfs.link, itfs.internalData, itfs.data,
                                                        itfs.navigate, itfs.installNavigate, itfs.details,
                                                        itfs.device})
    identities.insert(CComQIPtr<IUnknown>(itf).p);
  // Equal pointers collapse in the set, so the eight interfaces must leave exactly one entry.
  EXPECT_EQ(identities.size(), 1u);
  EXPECT_FALSE(CComQIPtr<IMC_Notify>(shadow)) << "notifications are not the shadow's";
}

// Over the host's project: the shadow reads the source object's data but changes nothing.
class ShadowContextProjectTest : public ::testing::Test {
 protected:
  // The object is stored in the project before its context is requested and wrapped. GoogleTest
  // builds a new fixture for each test, so each starts from these same values.
  ShadowContextProjectTest() {
    project_ = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    // The low half comes first in FILETIME, then the high half. The two differ, so a read that
    // swapped them would be noticed.
    object.modified = FILETIME{0x12345678, 0x01D9ABCD};
    object.stateFlags = 0x5;
    // The only version entry, and the one the removal test names, so a removal that got through
    // would have something to take away.
    object.versionEntries.emplace_back("ONL_PRJ:config", QVX_VersionStamp{});
    project_->setObject(kObj, object);
    shadow_ = makeShadowContext(project_->contextOf(kObj, false));
  }

  // Kept beside the shadow so that tests can inspect the project directly, without going through
  // the object under test. Members are destroyed in reverse order, so the shadow's reference goes
  // first.
  CComPtr<testhost::CHostProject> project_;
  CComPtr<IMC_Context> shadow_;
};

TEST_F(ShadowContextProjectTest, ReadsAsTheSourceDoes) {
  ShadowItfs itfs(shadow_);
  LPSTR name = nullptr;
  DWORD ret = 1;
  // Asserted and not just expected, because the comparison and the free below use the name this
  // call returns.
  ASSERT_EQ(itfs.navigate->getObjectNameByID(kObj, &name, &ret), S_OK);
  EXPECT_STREQ(name, "Heater_1");
  CoTaskMemFree(name);
  FILETIME time{};
  ASSERT_EQ(itfs.data->getLastModifyTimeByID(kObj, &time, &ret), S_OK);
  EXPECT_EQ(time.dwLowDateTime, 0x12345678u);
  EXPECT_EQ(time.dwHighDateTime, 0x01D9ABCDu);
}

// Tests refusal by its effect as well as by its return code: the project is read back directly, so
// a shadow that answered E_NOTIMPL yet still passed the write on would be caught.
TEST_F(ShadowContextProjectTest, CannotChangeTheSourcesProjectData) {
  ShadowItfs itfs(shadow_);
  DWORD ret = 0;
  EXPECT_EQ(itfs.data->setFlagsByID(kObj, PmStateFlags, 0xFF, 0, &ret), E_NOTIMPL);
  // A writable array is needed because the list holds LPSTR, a pointer to non-const char, to which
  // a string literal does not convert.
  char entry[] = "ONL_PRJ:config";
  LPSTR names[] = {entry};
  EXPECT_EQ(itfs.internalData->removeObjVersionEntryList(kObj, ESProtectObject, 1, names, &ret), E_NOTIMPL);
  testhost::ProjectObject now;
  // Reads the state from the project and not through the shadow. If the lookup failed, the checks
  // below would compare values that did not come from the project.
  ASSERT_TRUE(project_->object(kObj, now));
  EXPECT_EQ(now.stateFlags, 0x5u);
  // Covers the refused removal: the entry stored by the fixture must still be there.
  ASSERT_EQ(now.versionEntries.size(), 1u);
  // The call log adds what the flag value cannot show: a setFlagsByID that arrived but happened to
  // leave 0x5 in place would still be found here.
  for (const testhost::ProjectCall& call : project_->calls())
    EXPECT_NE(call.method, "setFlagsByID") << "a refused call reached the project";
}

}  // namespace
