// The simulated project as objects change it through their contexts: version entries, flags,
// notifications and stored data, and the project file that keeps all of it across a close and
// an open.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "../platform/scratch.h"
#include "hostif/protection.h"
#include "platform/files_faults.h"
#include "platform/storage.h"
#include "platform/taskmem.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

const GUID kStoreObject{0x10, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Differs from kStoreObject in Data1 alone, so a lookup that compared just the rest of the id
// would mix the two objects up.
const GUID kOther{0x20, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
// Serves as the type of the object below and, in two tests, as an id that was never set as an
// object.
const GUID kStoreType{0x30, 0, 0, {9}};
const QVX_VersionStamp kStamp{GUID{0x40, 1, 2, {3}}, 5, 6};

// Each call builds a separate project with one object. The tests compare against this name and
// address, so changing either here changes what they must expect; fields not set here keep the
// defaults of ProjectObject.
CComPtr<CHostProject> projectWithObject() {
  CComPtr<CHostProject> project = testhost::make<CHostProject>();
  ProjectObject object;
  object.name = "Heater";
  object.type = kStoreType;
  object.logicalAddress = 0x00020001;
  project->setObject(kStoreObject, object);
  return project;
}

// Writes one stream "payload" with `text` into an object's storage, as an object saving its data.
void storeText(IMC_Context* context, const char* text) {
  // The storage is released when the helper returns. That matters because an object's storage has
  // one holder at a time, and a later storedText could not get it otherwise. A failing ASSERT here
  // leaves the helper, not the test that called it.
  CComPtr<IStorage> storage;
  DWORD ret = 1;
  ASSERT_EQ(context->getObjectStorage(&storage, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_TRUE(storage);
  CComPtr<IStream> stream;
  ASSERT_EQ(storage->CreateStream(u"payload", STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &stream), S_OK);
  // The terminating zero is not written, so the stream is exactly as long as the text.
  ASSERT_EQ(stream->Write(text, static_cast<ULONG>(std::strlen(text)), nullptr), S_OK);
  ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
}

std::string storedText(IMC_Context* context) {
  CComPtr<IStorage> storage;
  DWORD ret = 1;
  if (FAILED(context->getObjectStorage(&storage, &ret)) || !storage) return "<no storage>";
  CComPtr<IStream> stream;
  if (FAILED(storage->OpenStream(u"payload", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return "<none>";
  // At most 63 bytes are read. A stream of 65536 bytes comes back as its first 63, which is why
  // the half-way save test compares with big.substr(0, 63).
  char buffer[64] = {};
  ULONG read = 0;
  stream->Read(buffer, sizeof buffer - 1, &read);
  return std::string(buffer, read);
}

TEST(TesthostProjectStore, VersionEntriesAreAddedChangedAndRemoved) {
  CComPtr<CHostProject> project = projectWithObject();
  CComPtr<IMC_Context> context = project->contextOf(kStoreObject);
  CComPtr<IMC_InternalPmObjectData> data = CComQIPtr<IMC_InternalPmObjectData>(context);
  ASSERT_TRUE(data);
  // A writable array, because the entry list is passed as LPSTR, a pointer to non-const char, to
  // which a string literal does not convert.
  char name[] = "ONL_YDB:cfg";
  LPSTR names[] = {name};
  DWORD ret = 1;
  ASSERT_EQ(data->addObjVersionEntryList(kStoreObject, ESProtectObject, 1, names, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  // The entry has to be added before its stamp or time is set: a stamp for a name that is not
  // there is answered with kPmNoSuchEntry, as the refusals test checks.
  ASSERT_EQ(data->setObjVersionEntryStamp(kStoreObject, ESProtectObject, name, kStamp, &ret), S_OK);
  const FILETIME time{7, 8};
  ASSERT_EQ(data->setObjVersionEntryTime(kStoreObject, ESProtectObject, name, time, &ret), S_OK);

  QVX_VersionStamp read{};
  FILETIME readTime{};
  ASSERT_EQ(data->getObjVersionEntry(kStoreObject, ESProtectObject, name, &read, &readTime, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(std::memcmp(&read, &kStamp, sizeof read), 0);
  EXPECT_EQ(readTime.dwLowDateTime, 7u);
  EXPECT_EQ(readTime.dwHighDateTime, 8u);

  ASSERT_EQ(data->removeObjVersionEntryList(kStoreObject, ESProtectObject, 1, names, &ret), S_OK);
  // A missing entry is not a failed call. The HRESULT stays S_OK and the result word carries the
  // reason, so a caller has to look at both.
  EXPECT_EQ(data->getObjVersionEntry(kStoreObject, ESProtectObject, name, &read, &readTime, &ret), S_OK);
  // Just the low 16 bits are compared, so the upper half of the word may hold anything here.
  EXPECT_EQ(ret & 0xFFFF, kPmNoSuchEntry);
}

TEST(TesthostProjectStore, RefusalsOfTheProjectData) {
  CComPtr<CHostProject> project = projectWithObject();
  // The temporary context goes away at the end of the statement. The queried pointer holds a
  // reference of its own, which keeps the object behind it alive.
  CComPtr<IMC_InternalPmObjectData> data = CComQIPtr<IMC_InternalPmObjectData>(project->contextOf(kStoreObject));
  CComPtr<IMC_PmObjectData> objectData = CComQIPtr<IMC_PmObjectData>(project->contextOf(kStoreObject));
  ASSERT_TRUE(data && objectData);
  char name[] = "missing";
  LPSTR names[] = {name};
  struct Case {
    const char* name;
    std::function<HRESULT(DWORD*)> call;
    HRESULT hr;
    DWORD ret;
  };
  // Refusals come in two forms. A wrong token, a wrong flag group and the reserved slot fail
  // through the HRESULT; a missing entry or an unknown object returns S_OK with a code in the
  // result word.
  const std::array<Case, 6> cases{{
      {"entry of another token",
       [&](DWORD* r) { return data->addObjVersionEntryList(kStoreObject, ESProtectProject, 1, names, r); }, E_ACCESSDENIED, 0},
      {"stamp of a missing entry",
       [&](DWORD* r) { return data->setObjVersionEntryStamp(kStoreObject, ESProtectObject, name, kStamp, r); }, S_OK,
       kPmNoSuchEntry},
      {"entries of an unknown object",
       [&](DWORD* r) { return data->addObjVersionEntryList(kOther, ESProtectObject, 1, names, r); }, S_OK,
       testhost::kUnknownObject},
      {"flags of another group", [&](DWORD* r) { return objectData->setFlagsByID(kStoreObject, 7, 1, 1, r); }, E_INVALIDARG,
       0},
      {"reserved slot", [&](DWORD* r) { return objectData->reserved1(r); }, E_NOTIMPL, 0},
      {"address of an unknown object",
       [&](DWORD* r) {
         DWORD address = 0;
         return objectData->getInstAddrByID(kOther, &address, r);
       },
       S_OK, testhost::kUnknownObject},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 0, so the rows with a failing HRESULT expect no code in the word, while the rows
    // with S_OK pass only if the call wrote one.
    DWORD ret = 0;
    EXPECT_EQ(c.call(&ret), c.hr);
    EXPECT_EQ(ret, c.ret);
  }
}

TEST(TesthostProjectStore, FlagsAddressAndNotificationsThroughTheContext) {
  CComPtr<CHostProject> project = projectWithObject();
  CComPtr<IMC_Context> context = project->contextOf(kStoreObject);
  CComPtr<IMC_PmObjectData> data = CComQIPtr<IMC_PmObjectData>(context);
  ASSERT_TRUE(data);
  DWORD ret = 1;
  // The third argument is the mask and the fourth the new value of the masked bits. 0x6 with 0x6
  // sets two bits; PmFlg_Online with 0 then clears the online bit and must leave the other, so 0x4
  // remains.
  ASSERT_EQ(data->setFlagsByID(kStoreObject, PmStateFlags, 0x6, 0x6, &ret), S_OK);
  ASSERT_EQ(data->setFlagsByID(kStoreObject, PmStateFlags, PmFlg_Online, 0, &ret), S_OK);
  DWORD flags = 0;
  ASSERT_EQ(data->getFlagsByID(kStoreObject, PmStateFlags, &flags, &ret), S_OK);
  EXPECT_EQ(flags, 0x4u);
  DWORD address = 0;
  ASSERT_EQ(data->getInstAddrByID(kStoreObject, &address, &ret), S_OK);
  EXPECT_EQ(address, 0x00020001u);

  CComPtr<IMC_Notify> notify = CComQIPtr<IMC_Notify>(context);
  ASSERT_TRUE(notify);
  EXPECT_EQ(notify->onNotifyEvent(0, kNotifyLimitsChanged, 1, &kStoreObject), S_OK);
  EXPECT_EQ(notify->onNotifyEvent(0, kNotifyStructureChanged, 1, &kStoreObject), S_OK);
  // The whole list is compared, so a lost, doubled or reordered notification fails the test, as
  // does one recorded under another object.
  EXPECT_EQ(project->notificationCodes(kStoreObject), (std::vector<DWORD>{kNotifyLimitsChanged, kNotifyStructureChanged}));

  // A context made without notifications, as a shadow's, does not answer IMC_Notify.
  EXPECT_FALSE(CComQIPtr<IMC_Notify>(project->contextOf(kStoreObject, false)));
  // An id the project does not hold gets a null context, so callers must test the pointer before
  // using it.
  EXPECT_FALSE(project->contextOf(kOther));
}

TEST(TesthostProjectStore, AnObjectStorageHasOneHolderAtATime) {
  CComPtr<CHostProject> project = projectWithObject();
  CComPtr<IMC_Context> first = project->contextOf(kStoreObject);
  CComPtr<IMC_Context> second = project->contextOf(kStoreObject);
  CComPtr<IStorage> held;
  DWORD ret = 1;
  ASSERT_EQ(first->getObjectStorage(&held, &ret), S_OK);
  ASSERT_TRUE(held);
  CComPtr<IStorage> refused;
  // The second holder is turned away with S_OK, a code in the result word and a null pointer.
  // Testing the HRESULT alone would miss it.
  EXPECT_EQ(second->getObjectStorage(&refused, &ret), S_OK);
  EXPECT_EQ(ret, testhost::kNoStorage);
  EXPECT_FALSE(refused);
  // Letting go of the storage is enough to free it for the next holder; the first context is still
  // alive at this point.
  held.Release();
  EXPECT_EQ(second->getObjectStorage(&refused, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(refused);
}

TEST(TesthostProjectStore, SavedProjectOpensAgainWithObjectsEntriesAndData) {
  scratch::TempDir dir;
  const std::string file = dir.file("project.qvx");
  {
    // The block destroys the writing project before the file is opened again, so what the second
    // project answers can come only from the file.
    CComPtr<CHostProject> project = projectWithObject();
    ProjectObject other;
    other.name = "Folder";
    other.objClass = QVX_OBJCLASS_SUBOBJECT;
    other.super = kStoreObject;
    // The arguments are name, stamp, time and flags. Each has a value of its own that is checked
    // after loading, so two swapped or dropped fields would show.
    other.versionEntries.emplace_back("OFFL_OBJ:HMI_STAMP", kStamp, FILETIME{1, 2}, 0x30);
    project->setObject(kOther, other);
    // The context returned here lives until the end of the full expression, so the raw pointer
    // stays valid for the whole call.
    storeText(project->contextOf(kStoreObject), "configuration");
    DWORD ret = 0;
    CComPtr<IMC_PmObjectData> data = CComQIPtr<IMC_PmObjectData>(project->contextOf(kStoreObject));
    ASSERT_EQ(data->setFlagsByID(kStoreObject, PmStateFlags, PmFlg_Online, PmFlg_Online, &ret), S_OK);
    ASSERT_EQ(project->save(file), S_OK);
  }

  CComPtr<CHostProject> reopened = testhost::make<CHostProject>();
  ASSERT_EQ(reopened->load(file), S_OK);
  ProjectObject heater;
  ASSERT_TRUE(reopened->object(kStoreObject, heater));
  EXPECT_EQ(heater.name, "Heater");
  EXPECT_EQ(heater.type, kStoreType);
  EXPECT_EQ(heater.stateFlags, PmFlg_Online);
  EXPECT_EQ(heater.logicalAddress, 0x00020001u);
  ProjectObject folder;
  ASSERT_TRUE(reopened->object(kOther, folder));
  EXPECT_EQ(folder.objClass, QVX_OBJCLASS_SUBOBJECT);
  EXPECT_EQ(folder.super, kStoreObject);
  // Must stop the test on failure, because the lines after it index the first entry.
  ASSERT_EQ(folder.versionEntries.size(), 1u);
  EXPECT_EQ(folder.versionEntries[0].name, "OFFL_OBJ:HMI_STAMP");
  EXPECT_EQ(std::memcmp(&folder.versionEntries[0].stamp, &kStamp, sizeof kStamp), 0);
  EXPECT_EQ(folder.versionEntries[0].time.dwHighDateTime, 2u);
  EXPECT_EQ(folder.versionEntries[0].flags, 0x30u);
  EXPECT_EQ(storedText(reopened->contextOf(kStoreObject)), "configuration");
  EXPECT_EQ(storedText(reopened->contextOf(kOther)), "<none>");
}

// A save on a disk that fills half way (an empty compound file still fits, the project does
// not) fails and leaves the project file saved before as it was, loadable; on a disk with room
// the save replaces it. Nothing is left beside it either way.
TEST(TesthostProjectStore, ASaveThatFailsHalfWayLeavesTheSavedProject) {
  constexpr rlim_t kHalfWay = 16 * 1024;   // above an empty compound file, below the new project
  constexpr rlim_t kNoLimit = RLIM_INFINITY;
  // One stream of 65536 bytes is four times kHalfWay, so the limit is passed whatever else the
  // project file holds.
  const std::string big(64 * 1024, 'n');
  struct Case {
    const char* name;
    rlim_t room;
    bool saved;
  };
  const std::array<Case, 2> cases{{
      {"the disk fills half way", kHalfWay, false},
      {"room for the whole project", kNoLimit, true},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch::TempDir dir;
    const std::string file = dir.file("project.qvx");
    {
      CComPtr<CHostProject> project = projectWithObject();
      storeText(project->contextOf(kStoreObject), "configuration");
      ASSERT_EQ(project->save(file), S_OK);
    }
    CComPtr<CHostProject> changed = projectWithObject();
    // setObject replaces the object as a whole, so the changed project differs from the saved one
    // in its name as well as its data, and both are checked below.
    ProjectObject renamed;
    renamed.name = "Cooler";
    changed->setObject(kStoreObject, renamed);
    storeText(changed->contextOf(kStoreObject), big.c_str());
    HRESULT hr = S_OK;
    {
      // The limit applies to the save alone. The block ends it before the project is loaded and
      // before the next case writes its first file.
      scratch::FileSizeLimit limit(c.room);
      // If the limit did not take effect, the first case would merely look like a save that
      // unexpectedly succeeded; this check tells the two apart.
      ASSERT_TRUE(c.room == kNoLimit || limit.armed());
      hr = changed->save(file);
    }
    EXPECT_EQ(SUCCEEDED(hr), c.saved) << std::hex << hr;
    CComPtr<CHostProject> reopened = testhost::make<CHostProject>();
    ASSERT_EQ(reopened->load(file), S_OK);
    ProjectObject heater;
    ASSERT_TRUE(reopened->object(kStoreObject, heater));
    // Name and data must come from the same save: "Cooler" with the long text, or "Heater" with
    // "configuration". A mix would mean a partly replaced file.
    EXPECT_EQ(heater.name, c.saved ? "Cooler" : "Heater");
    EXPECT_EQ(storedText(reopened->contextOf(kStoreObject)), c.saved ? big.substr(0, 63) : "configuration");
    std::size_t entries = 0;
    // The iterator leaves out the dot entries, so a count of 1 is the project file itself and a
    // leftover temporary file would make it 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.str())) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing is left beside the project file";
  }
}

// The host's save on a failing file system: a write-back failing at the sync or the close (the
// data kept or lost) fails the save and leaves the project saved before, loadable; a folder that
// cannot be synced fails it with the new project in place. Nothing is left beside the project
// file. The control has no fault.
TEST(TesthostProjectStore, ASaveOnAFailingFileSystemReportsWhatHappened) {
  struct Fault {
    const char* name;
    void (*arm)(int count, int err);
    // Tells which project is in the file afterwards, not whether the save reported success. The
    // two differ for the folder's sync: the save fails, yet the new project is in place.
    bool saved;
  };
  const std::array<Fault, 5> faults{{
      {"the sync fails", PlatformFilesFailNextSyncs, false},
      {"the close fails, the data kept", PlatformFilesFailNextCloses, false},
      {"the close fails, the data lost", PlatformFilesFailNextClosesLosingData, false},
      {"the folder's sync fails", PlatformFilesFailNextFolderSyncs, true},
      {"no fault (control)", nullptr, true},
  }};
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    scratch::TempDir dir;
    const std::string file = dir.file("project.qvx");
    {
      CComPtr<CHostProject> project = projectWithObject();
      ASSERT_EQ(project->save(file), S_OK);
    }
    CComPtr<CHostProject> changed = projectWithObject();
    ProjectObject renamed;
    renamed.name = "Cooler";
    changed->setObject(kStoreObject, renamed);
    // Armed after the first save, so that the one failing call falls into the save of the changed
    // project.
    if (fault.arm != nullptr) fault.arm(1, EIO);
    const HRESULT hr = changed->save(file);
    // Disarmed at once, so that a fault not used up by the save cannot hit the load below or the
    // next row.
    if (fault.arm != nullptr) fault.arm(0, 0);
    // Success is expected of the control alone; every armed fault must be reported, even where the
    // new project reached its place.
    EXPECT_EQ(SUCCEEDED(hr), fault.arm == nullptr) << std::hex << hr;
    CComPtr<CHostProject> reopened = testhost::make<CHostProject>();
    ASSERT_EQ(reopened->load(file), S_OK);
    ProjectObject heater;
    ASSERT_TRUE(reopened->object(kStoreObject, heater));
    EXPECT_EQ(heater.name, fault.saved ? "Cooler" : "Heater");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.str())) ++entries;
    EXPECT_EQ(entries, 1u) << "nothing is left beside the project file";
  }
}

// The navigation finds an object by its id after every way the contents change: added,
// replaced, and replaced as a whole by loading, which drops the objects not in the file.
TEST(TesthostProjectStore, ObjectsAreFoundByIdAfterEveryChangeOfTheContents) {
  scratch::TempDir dir;
  const std::string file = dir.file("project.qvx");
  const GUID kThird{0x50, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  CComPtr<CHostProject> project = projectWithObject();
  ProjectObject replaced;
  replaced.name = "Cooler";
  // Set apart from the default class, which the row for the added object expects to be 1, so a
  // mix-up of the two objects shows.
  replaced.objClass = 3;
  project->setObject(kStoreObject, replaced);
  ProjectObject other;
  other.name = "Folder";
  project->setObject(kOther, other);
  // The order decides the third row: kThird is set after this save, so it is absent from the file
  // and must be gone after the load.
  ASSERT_EQ(project->save(file), S_OK);
  ProjectObject third;
  third.name = "Dropped";
  project->setObject(kThird, third);

  struct Case {
    const char* name;
    GUID id;
    DWORD result;
    LONG objClass;
    const char* objName;
  };
  const std::array<Case, 4> cases{{
      {"replaced object", kStoreObject, 0, 3, "Cooler"},
      {"added object", kOther, 0, 1, "Folder"},
      {"object added after the save", kThird, testhost::kUnknownObject, -1, nullptr},
      {"never added", kStoreType, testhost::kUnknownObject, -1, nullptr},
  }};
  ASSERT_EQ(project->load(file), S_OK);
  IMC_ProjectNavigate* nav = project;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start at values no successful row expects. For an unknown id the class must
    // still read -1 afterwards.
    DWORD ret = 0xFFFFFFFF;
    LONG objClass = -1;
    ASSERT_EQ(nav->getObjClass(c.id, &objClass, &ret), S_OK);
    EXPECT_EQ(ret, c.result);
    EXPECT_EQ(objClass, c.objClass);
    LPSTR name = nullptr;
    ASSERT_EQ(nav->getObjectNameByID(c.id, &name, &ret), S_OK);
    EXPECT_EQ(ret, c.result);
    // Both sides become strings first, so a null name can be compared and printed like any other.
    EXPECT_EQ(name == nullptr ? std::string("<none>") : std::string(name),
              c.objName == nullptr ? std::string("<none>") : std::string(c.objName));
    // The caller owns the name. CoTaskMemFree accepts null, so the rows without a name need no
    // special case.
    CoTaskMemFree(name);
  }
}

// The object asked about last answers with its contents as they are after each change: when
// it is replaced, and when loading replaces the project's objects as a whole (it is then read
// from the file, or unknown when the file lacks it).
TEST(TesthostProjectStore, TheObjectAskedLastAnswersItsNewContentsAfterEachChange) {
  scratch::TempDir dir;
  const std::string file = dir.file("project.qvx");
  CComPtr<CHostProject> project = projectWithObject();
  ASSERT_EQ(project->save(file), S_OK);
  IMC_PmObjectData* data = project;
  // Both outputs are reset before each call, so an answer left from the step before cannot pass.
  // EXPECT is used because gtest's ASSERT needs a function returning void.
  const auto addressOf = [&](const GUID& id, DWORD& ret) {
    DWORD address = 0xFFFFFFFF;
    ret = 0xFFFFFFFF;
    EXPECT_EQ(data->getInstAddrByID(id, &address, &ret), S_OK);
    return address;
  };
  const auto withAddress = [](const char* name, DWORD address) {
    ProjectObject object;
    object.name = name;
    object.logicalAddress = address;
    return object;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    GUID asked;
    DWORD result;
    DWORD address;
  };
  // The steps build on each other in one project. Loading discards both the address 7 and the
  // added folder, since neither is in the file, so the last step finds kOther unknown and its
  // address untouched.
  const std::array<Step, 4> steps{{
      {"as set", [] {}, kStoreObject, 0, 0x00020001u},
      {"replaced", [&] { project->setObject(kStoreObject, withAddress("Heater", 7)); }, kStoreObject, 0, 7},
      {"added after the save", [&] { project->setObject(kOther, withAddress("Folder", 9)); }, kOther, 0, 9},
      {"dropped by loading", [&] { ASSERT_EQ(project->load(file), S_OK); }, kOther, testhost::kUnknownObject,
       0xFFFFFFFF},
  }};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    DWORD ret = 0;
    // In the third step kOther is still unknown at this point, so that answer must not be
    // remembered once the object is added.
    addressOf(step.asked, ret);  // asked before the change, as a creation asks again and again
    step.change();
    EXPECT_EQ(addressOf(step.asked, ret), step.address);
    EXPECT_EQ(ret, step.result);
  }
  DWORD ret = 0;
  // The address 7 existed in memory alone; the file was saved with 0x00020001, so that value must
  // return.
  EXPECT_EQ(addressOf(kStoreObject, ret), 0x00020001u);  // read back from the file
  EXPECT_EQ(ret, 0u);
}

// A creation asks the project about its one object hundreds of times in a row: the project
// looks it up by id once, and again only when another object was asked about in between or the
// object is unknown.
TEST(TesthostProjectStore, AskingAboutOneObjectAgainNeedsNoLookup) {
  CComPtr<CHostProject> project = projectWithObject();
  ProjectObject other;
  other.name = "Folder";
  project->setObject(kOther, other);
  IMC_PmObjectData* data = project;
  const auto ask = [&](const GUID& id, int times) {
    for (int i = 0; i < times; ++i) {
      DWORD address = 0;
      DWORD ret = 0;
      ASSERT_EQ(data->getInstAddrByID(id, &address, &ret), S_OK);
    }
  };
  struct Step {
    const char* name;
    GUID id;
    int times;
    size_t lookups;  // in all, after the step
  };
  // The count runs on over the steps: 100 questions make 1 lookup, the other object makes 2, going
  // back makes 3, and three questions about an unknown id add one each, 6 in all. Setting the
  // objects must not count, or the first step would be off.
  const std::array<Step, 4> steps{{
      {"one object, many times", kStoreObject, 100, 1},
      {"another object", kOther, 3, 2},
      {"the first again", kStoreObject, 3, 3},
      {"an unknown object, each time", kStoreType, 3, 6},
  }};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ask(step.id, step.times);
    EXPECT_EQ(project->idLookups(), step.lookups);
  }
}

TEST(TesthostProjectStore, LoadRefusesWhatIsNoProjectAndKeepsTheContents) {
  scratch::TempDir dir;
  const std::string notStorage = dir.file("text.qvx");
  scratch::writeFile(notStorage, "plain text");
  const std::string foreign = dir.file("foreign.qvx");
  {
    // The block releases the exclusively opened storage before the load below tries the same file.
    CComPtr<IStorage> storage;
    // Widening byte by byte gives the right name as long as the path is plain ASCII.
    const std::u16string name(foreign.begin(), foreign.end());
    ASSERT_EQ(StgCreateDocfile(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &storage), S_OK);
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
  }
  CComPtr<CHostProject> project = projectWithObject();
  for (const std::string& path : {dir.file("missing.qvx"), notStorage, foreign}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(FAILED(project->load(path)));
    // One project goes through all three refusals, so its contents must survive each of them in
    // turn.
    ProjectObject kept;
    EXPECT_TRUE(project->object(kStoreObject, kept));
  }
  // A well-formed compound file without a project in it gets this exact code; for the other two
  // paths any failure will do.
  EXPECT_EQ(project->load(foreign), STG_E_DOCFILECORRUPT);
}

}  // namespace
