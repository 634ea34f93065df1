// The project's searches of links (findLinks) and a parent's look-up of its child's link
// (getLinkData) answer from an index of the links' ends: every way an object's link or a made
// link comes, goes or moves must show in the next search.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../platform/scratch.h"
#include "platform/taskmem.h"
#include "platform/variant.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace {

using testhost::CHostProject;
using testhost::ProjectObject;

// Links come from two sources and are searched together. An object with a linked parent has a link
// from that parent to itself, whose ID is the first word of the object's GUID; other links are
// made with createLink and get IDs of their own. The tests change objects or links, by hand or by
// loading a file, and search again by source, destination or both. The helpers wrap the COM calls
// and free the lists, so the tests compare plain vectors.
const GUID kLinkedDevice{0x10, 1, 1, {}};
const GUID kOtherLinkedDevice{0x11, 1, 1, {}};
const GUID kLinkedLoopA{0x21, 1, 1, {}};
const GUID kLinkedLoopB{0x22, 1, 1, {}};
// Its first word 0x20 lies below those of the two loops, so its link must come first in a result
// although the object is added last.
const GUID kLinkedLoopBefore{0x20, 1, 1, {}};
constexpr LONG kMadeLinkSort = 4;
// Not zero, so a pattern whose type field is left at zero does not match a made link once the type
// is part of the mask.
constexpr DWORD kMadeLinkType = 9;

// Without a parent the null GUID stays in linkedParent, and the object has no link.
ProjectObject linkedObject(const char* name, const GUID& linkedParent = {}) {
  ProjectObject o;
  o.name = name;
  o.linkedParent = linkedParent;
  return o;
}

// Two devices, two loops on the first one.
CComPtr<CHostProject> linksProject() {
  CComPtr<CHostProject> p = testhost::make<CHostProject>();
  p->setObject(kLinkedDevice, linkedObject("Dev"));
  p->setObject(kOtherLinkedDevice, linkedObject("Dev2"));
  // B is stored before A, so a result with A first shows the order of IDs and not that of
  // insertion.
  p->setObject(kLinkedLoopB, linkedObject("B", kLinkedDevice));
  p->setObject(kLinkedLoopA, linkedObject("A", kLinkedDevice));
  return p;
}

// Makes a link with an empty VARIANT as its value and returns the ID the project gave it.
DWORD makeLinkIn(CHostProject& p, const GUID& from, const GUID& to) {
  VARIANT none;
  VariantInit(&none);
  DWORD id = 0, ret = 0;
  EXPECT_EQ(p.createLink(from, to, kMadeLinkSort, kMadeLinkType, none, &id, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  return id;
}

// The mask says which fields of the pattern count; the others may stay zero. The list is copied
// before it is freed. With a count of 0 the range is empty, and CoTaskMemFree accepts null.
std::vector<DWORD> searchLinks(CHostProject& p, const GUID& first, const GUID& second, DWORD mask) {
  QVX_LinkData pattern{};
  pattern.first = first;
  pattern.second = second;
  DWORD count = 0;
  DWORD* ids = nullptr;
  EXPECT_EQ(static_cast<IMC_Link&>(p).findLinks(pattern, mask, &count, &ids), S_OK);
  std::vector<DWORD> found(ids, ids + count);
  CoTaskMemFree(ids);
  return found;
}

std::vector<DWORD> linksFrom(CHostProject& p, const GUID& source) {
  return searchLinks(p, source, GUID{}, QVX_LINKMASK_FIRST);
}
std::vector<DWORD> linksTo(CHostProject& p, const GUID& destination) {
  return searchLinks(p, GUID{}, destination, QVX_LINKMASK_SECOND);
}

// The result word of the parent's look-up of a child's link.
DWORD parentAsksLink(CHostProject& p, const GUID& parent, const GUID& child) {
  QVX_LinkData data{};
  DWORD ret = 0;
  // The parent names its child by the first word of the GUID, which is also the link's ID.
  EXPECT_EQ(static_cast<IMC_Link&>(p).getLinkData(parent, child.Data1, &data, &ret), S_OK);
  // The data is looked at only after a hit; for an unknown link the result word is the whole
  // answer.
  if (ret == 0) EXPECT_EQ(data.second, child);
  return ret;
}

TEST(TesthostProjectLinks, SearchesFollowEveryChangeOfTheLinks) {
  // The ID of the first link made in a new project. The cases below can all expect it because none
  // shares its project with another.
  const DWORD made = testhost::kFirstMadeLink;
  struct Case {
    const char* what;
    // Empty where the case searches the project as it was built.
    std::function<void(CHostProject&)> change;
    GUID first;
    GUID second;
    DWORD mask;
    std::vector<DWORD> found;
  };
  // Storing an object under a known ID replaces it as a whole, its parent included. That is how an
  // object moves here, and leaving out the parent in the next lambda unlinks it.
  const auto moveA = [](CHostProject& p) { p.setObject(kLinkedLoopA, linkedObject("A", kOtherLinkedDevice)); };
  const auto unlinkA = [](CHostProject& p) { p.setObject(kLinkedLoopA, linkedObject("A")); };
  const auto addBefore = [](CHostProject& p) { p.setObject(kLinkedLoopBefore, linkedObject("C", kLinkedDevice)); };
  const auto link = [](CHostProject& p) { makeLinkIn(p, kLinkedLoopA, kOtherLinkedDevice); };
  const auto linkAndRemove = [](CHostProject& p) {
    DWORD ret = 0;
    EXPECT_EQ(p.removeLink(makeLinkIn(p, kLinkedLoopA, kOtherLinkedDevice), &ret), S_OK);
    EXPECT_EQ(ret, 0u);
  };
  // Take the added object: the first device has links 0x21 and 0x22, the new object brings 0x20,
  // and the search must give 0x20, 0x21, 0x22. In the case of another type the source matches, but
  // the pattern's type 0 is not 9, so nothing is found.
  const Case cases[] = {
      {"the parent's links in id order", nullptr, kLinkedDevice, {}, QVX_LINKMASK_FIRST, {kLinkedLoopA.Data1, kLinkedLoopB.Data1}},
      {"an object's own link", nullptr, {}, kLinkedLoopA, QVX_LINKMASK_SECOND, {kLinkedLoopA.Data1}},
      {"a moved object leaves its old parent", moveA, kLinkedDevice, {}, QVX_LINKMASK_FIRST, {kLinkedLoopB.Data1}},
      {"a moved object comes to its new parent", moveA, kOtherLinkedDevice, {}, QVX_LINKMASK_FIRST, {kLinkedLoopA.Data1}},
      {"a moved object's link names the new parent", moveA, kOtherLinkedDevice, kLinkedLoopA,
       QVX_LINKMASK_FIRST | QVX_LINKMASK_SECOND, {kLinkedLoopA.Data1}},
      {"an unlinked object leaves its parent", unlinkA, kLinkedDevice, {}, QVX_LINKMASK_FIRST, {kLinkedLoopB.Data1}},
      {"an unlinked object has no link", unlinkA, {}, kLinkedLoopA, QVX_LINKMASK_SECOND, {}},
      {"an added object, in id order", addBefore, kLinkedDevice, {}, QVX_LINKMASK_FIRST,
       {kLinkedLoopBefore.Data1, kLinkedLoopA.Data1, kLinkedLoopB.Data1}},
      {"a made link by its source", link, kLinkedLoopA, {}, QVX_LINKMASK_FIRST, {made}},
      {"a made link by its destination", link, {}, kOtherLinkedDevice, QVX_LINKMASK_SECOND, {made}},
      {"a made link of another type", link, kLinkedLoopA, {}, QVX_LINKMASK_FIRST | QVX_LINKMASK_TYPE, {}},
      {"a removed link is gone from its source", linkAndRemove, kLinkedLoopA, {}, QVX_LINKMASK_FIRST, {}},
      {"a removed link is gone from its destination", linkAndRemove, {}, kOtherLinkedDevice, QVX_LINKMASK_SECOND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for a case, so that changes do not add up.
    CComPtr<CHostProject> p = linksProject();
    if (c.change) c.change(*p);
    EXPECT_EQ(searchLinks(*p, c.first, c.second, c.mask), c.found);
  }
}

TEST(TesthostProjectLinks, AParentFindsItsChildsLinkWhereverTheChildMoved) {
  CComPtr<CHostProject> p = linksProject();
  EXPECT_EQ(parentAsksLink(*p, kLinkedDevice, kLinkedLoopA), 0u);
  // The link exists, but it starts at another parent: the look-up must match the parent as well as
  // the child. After the move the two answers change places.
  EXPECT_EQ(parentAsksLink(*p, kOtherLinkedDevice, kLinkedLoopA), testhost::kUnknownLink);
  p->setObject(kLinkedLoopA, linkedObject("A", kOtherLinkedDevice));
  EXPECT_EQ(parentAsksLink(*p, kLinkedDevice, kLinkedLoopA), testhost::kUnknownLink);
  EXPECT_EQ(parentAsksLink(*p, kOtherLinkedDevice, kLinkedLoopA), 0u);
}

// A loaded project replaces the objects and the made links: the links before are gone, the
// loaded ones are found and change as any other.
TEST(TesthostProjectLinks, SearchesFollowALoadedProject) {
  scratch::TempDir dir;
  const std::string file = dir.file("project.qvx");
  // The file gets one link of either source: B hangs on the second device, and a made link runs
  // back from B to that device.
  CComPtr<CHostProject> saved = testhost::make<CHostProject>();
  saved->setObject(kOtherLinkedDevice, linkedObject("Dev2"));
  saved->setObject(kLinkedLoopB, linkedObject("B", kOtherLinkedDevice));
  const DWORD link = makeLinkIn(*saved, kLinkedLoopB, kOtherLinkedDevice);
  ASSERT_EQ(saved->save(file), S_OK);

  CComPtr<CHostProject> p = linksProject();
  // A made link that the load has to drop. It starts at A, which the file does not contain.
  makeLinkIn(*p, kLinkedLoopA, kLinkedDevice);
  ASSERT_EQ(p->load(file), S_OK);
  EXPECT_EQ(linksFrom(*p, kLinkedDevice), std::vector<DWORD>{});
  EXPECT_EQ(linksFrom(*p, kLinkedLoopA), std::vector<DWORD>{});
  // From the device runs B's own link alone; the made link has the device as its destination. The
  // next two searches find it from both of its ends, under the ID it had when saved.
  EXPECT_EQ(linksFrom(*p, kOtherLinkedDevice), std::vector<DWORD>{kLinkedLoopB.Data1});
  EXPECT_EQ(linksFrom(*p, kLinkedLoopB), std::vector<DWORD>{link});
  EXPECT_EQ(linksTo(*p, kOtherLinkedDevice), std::vector<DWORD>{link});
  DWORD ret = 0;
  ASSERT_EQ(p->removeLink(link, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(linksFrom(*p, kLinkedLoopB), std::vector<DWORD>{});
  // A load that fails leaves the links as they were.
  p->setObject(kLinkedLoopB, linkedObject("B", kLinkedDevice));
  EXPECT_EQ(p->load(dir.file("none.qvx")), STG_E_FILENOTFOUND);
  EXPECT_EQ(linksFrom(*p, kLinkedDevice), std::vector<DWORD>{kLinkedLoopB.Data1});
}

}  // namespace
