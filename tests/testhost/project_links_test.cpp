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

const GUID kDevice{0x10, 1, 1, {}};
const GUID kOtherDevice{0x11, 1, 1, {}};
const GUID kLoopA{0x21, 1, 1, {}};
const GUID kLoopB{0x22, 1, 1, {}};
const GUID kLoopBefore{0x20, 1, 1, {}};
constexpr LONG kSort = 4;
constexpr DWORD kType = 9;

ProjectObject object(const char* name, const GUID& linkedParent = {}) {
  ProjectObject o;
  o.name = name;
  o.linkedParent = linkedParent;
  return o;
}

// Two devices, two loops on the first one.
CComPtr<CHostProject> project() {
  CComPtr<CHostProject> p = testhost::make<CHostProject>();
  p->setObject(kDevice, object("Dev"));
  p->setObject(kOtherDevice, object("Dev2"));
  p->setObject(kLoopB, object("B", kDevice));
  p->setObject(kLoopA, object("A", kDevice));
  return p;
}

DWORD makeLink(CHostProject& p, const GUID& from, const GUID& to) {
  VARIANT none;
  VariantInit(&none);
  DWORD id = 0, ret = 0;
  EXPECT_EQ(p.createLink(from, to, kSort, kType, none, &id, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  return id;
}

std::vector<DWORD> search(CHostProject& p, const GUID& first, const GUID& second, DWORD mask) {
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

std::vector<DWORD> from(CHostProject& p, const GUID& source) {
  return search(p, source, GUID{}, QVX_LINKMASK_FIRST);
}
std::vector<DWORD> to(CHostProject& p, const GUID& destination) {
  return search(p, GUID{}, destination, QVX_LINKMASK_SECOND);
}

// The result word of the parent's look-up of a child's link.
DWORD parentAsks(CHostProject& p, const GUID& parent, const GUID& child) {
  QVX_LinkData data{};
  DWORD ret = 0;
  EXPECT_EQ(static_cast<IMC_Link&>(p).getLinkData(parent, child.Data1, &data, &ret), S_OK);
  if (ret == 0) EXPECT_EQ(data.second, child);
  return ret;
}

TEST(TesthostProjectLinks, SearchesFollowEveryChangeOfTheLinks) {
  const DWORD made = testhost::kFirstMadeLink;
  struct Case {
    const char* what;
    std::function<void(CHostProject&)> change;
    GUID first;
    GUID second;
    DWORD mask;
    std::vector<DWORD> found;
  };
  const auto moveA = [](CHostProject& p) { p.setObject(kLoopA, object("A", kOtherDevice)); };
  const auto unlinkA = [](CHostProject& p) { p.setObject(kLoopA, object("A")); };
  const auto addBefore = [](CHostProject& p) { p.setObject(kLoopBefore, object("C", kDevice)); };
  const auto link = [](CHostProject& p) { makeLink(p, kLoopA, kOtherDevice); };
  const auto linkAndRemove = [](CHostProject& p) {
    DWORD ret = 0;
    EXPECT_EQ(p.removeLink(makeLink(p, kLoopA, kOtherDevice), &ret), S_OK);
    EXPECT_EQ(ret, 0u);
  };
  const Case cases[] = {
      {"the parent's links in id order", nullptr, kDevice, {}, QVX_LINKMASK_FIRST, {kLoopA.Data1, kLoopB.Data1}},
      {"an object's own link", nullptr, {}, kLoopA, QVX_LINKMASK_SECOND, {kLoopA.Data1}},
      {"a moved object leaves its old parent", moveA, kDevice, {}, QVX_LINKMASK_FIRST, {kLoopB.Data1}},
      {"a moved object comes to its new parent", moveA, kOtherDevice, {}, QVX_LINKMASK_FIRST, {kLoopA.Data1}},
      {"a moved object's link names the new parent", moveA, kOtherDevice, kLoopA,
       QVX_LINKMASK_FIRST | QVX_LINKMASK_SECOND, {kLoopA.Data1}},
      {"an unlinked object leaves its parent", unlinkA, kDevice, {}, QVX_LINKMASK_FIRST, {kLoopB.Data1}},
      {"an unlinked object has no link", unlinkA, {}, kLoopA, QVX_LINKMASK_SECOND, {}},
      {"an added object, in id order", addBefore, kDevice, {}, QVX_LINKMASK_FIRST,
       {kLoopBefore.Data1, kLoopA.Data1, kLoopB.Data1}},
      {"a made link by its source", link, kLoopA, {}, QVX_LINKMASK_FIRST, {made}},
      {"a made link by its destination", link, {}, kOtherDevice, QVX_LINKMASK_SECOND, {made}},
      {"a made link of another type", link, kLoopA, {}, QVX_LINKMASK_FIRST | QVX_LINKMASK_TYPE, {}},
      {"a removed link is gone from its source", linkAndRemove, kLoopA, {}, QVX_LINKMASK_FIRST, {}},
      {"a removed link is gone from its destination", linkAndRemove, {}, kOtherDevice, QVX_LINKMASK_SECOND, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<CHostProject> p = project();
    if (c.change) c.change(*p);
    EXPECT_EQ(search(*p, c.first, c.second, c.mask), c.found);
  }
}

TEST(TesthostProjectLinks, AParentFindsItsChildsLinkWhereverTheChildMoved) {
  CComPtr<CHostProject> p = project();
  EXPECT_EQ(parentAsks(*p, kDevice, kLoopA), 0u);
  EXPECT_EQ(parentAsks(*p, kOtherDevice, kLoopA), testhost::kUnknownLink);
  p->setObject(kLoopA, object("A", kOtherDevice));
  EXPECT_EQ(parentAsks(*p, kDevice, kLoopA), testhost::kUnknownLink);
  EXPECT_EQ(parentAsks(*p, kOtherDevice, kLoopA), 0u);
}

// A loaded project replaces the objects and the made links: the links before are gone, the
// loaded ones are found and change as any other.
TEST(TesthostProjectLinks, SearchesFollowALoadedProject) {
  scratch::TempDir dir;
  const std::string file = dir.file("project.qvx");
  CComPtr<CHostProject> saved = testhost::make<CHostProject>();
  saved->setObject(kOtherDevice, object("Dev2"));
  saved->setObject(kLoopB, object("B", kOtherDevice));
  const DWORD link = makeLink(*saved, kLoopB, kOtherDevice);
  ASSERT_EQ(saved->save(file), S_OK);

  CComPtr<CHostProject> p = project();
  makeLink(*p, kLoopA, kDevice);
  ASSERT_EQ(p->load(file), S_OK);
  EXPECT_EQ(from(*p, kDevice), std::vector<DWORD>{});
  EXPECT_EQ(from(*p, kLoopA), std::vector<DWORD>{});
  EXPECT_EQ(from(*p, kOtherDevice), std::vector<DWORD>{kLoopB.Data1});
  EXPECT_EQ(from(*p, kLoopB), std::vector<DWORD>{link});
  EXPECT_EQ(to(*p, kOtherDevice), std::vector<DWORD>{link});
  DWORD ret = 0;
  ASSERT_EQ(p->removeLink(link, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(from(*p, kLoopB), std::vector<DWORD>{});
  // A load that fails leaves the links as they were.
  p->setObject(kLoopB, object("B", kDevice));
  EXPECT_EQ(p->load(dir.file("none.qvx")), STG_E_FILENOTFOUND);
  EXPECT_EQ(from(*p, kDevice), std::vector<DWORD>{kLoopB.Data1});
}

}  // namespace
