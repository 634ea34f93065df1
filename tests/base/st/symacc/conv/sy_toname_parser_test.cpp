// CTONameParser and the project helpers under it: the name forms with their row precedence,
// the listing of the objects below a parent and the search below a device, over the
// simulated project of the decoders.
#include "base/st/symacc/conv/sy_toname_parser.h"

#include <gtest/gtest.h>

#include "base/st/symacc/conv/sy_pm_helper.h"
#include "sy_decode_world.h"

namespace {

using sytest::DecodeWorld;
using sytest::kAxis;
using sytest::kDevice;
using sytest::kOtherDevice;
using sytest::kRemoteAxis;
using sytest::kTwin;

const GUID kNamedLikeD9{0xA4, 0, 0, {}};
const GUID kDeviceD9{0xD9, 0, 0, {}};
const GUID kProbe{0xA5, 0, 0, {}};
const GUID kProbeType{2, 0x75, 0, {}};  // type class 2: no technology-object type

// The decoders' world with an empty device "D9", a technology object "D9" on the current
// device and "Probe", an object whose type is of another type class.
class TONameWorld : public DecodeWorld {
 protected:
  void SetUp() override {
    DecodeWorld::SetUp();
    addObject(kDeviceD9, "D9", PmObjCl_Device, sytest::address(9, 0));
    addObject(kNamedLikeD9, "D9", PmObjCl_TObject, sytest::address(1, 8), {}, kOnline, sytest::kControllerType);
    addObject(kProbe, "Probe", PmObjCl_TObject, sytest::address(1, 9), {}, kOnline, kProbeType);
    mapTo(kDevice, kNamedLikeD9);
    mapTo(kDevice, kProbe);
  }

  DWORD parse(const char* name, GUID& id, IUnknown* identity) {
    CTONameParser parser(CComPtr<IUnknown>(host()), CComPtr<IMC_Ident>(CComQIPtr<IMC_Ident>(identity).p));
    return parser.parse(String(name), id);
  }
};

TEST_F(TONameWorld, NameFormsResolveByTheirRows) {
  constexpr DWORD kNoName = testhost::kUnknownObject;  // the device lookup's answer
  struct Case {
    const char* name;
    DWORD result;
    GUID id;
  };
  const Case cases[] = {
      {"Axis", 0, kAxis},
      {"axis", 0, kAxis},  // names below a device ignore letter case
      {"_to.Axis", 0, kAxis},
      {"D1.Axis", 0, kAxis},
      {"D1._to.Axis", 0, kAxis},
      {"D2.Axis", 0, kTwin},
      {"D2._to.Axis", 0, kTwin},
      {"Axis.more text", 0, kAxis},  // the text after a complete name is not read
      {"D9", 0, kNamedLikeD9},       // a local object before a device of the same name
      {"D9.Axis", 0, kNamedLikeD9},  // ... so the device form is not reached from INITIAL
      {"_project.D9", 14, {}},       // after "_project." the device comes first
      {"_project.D9.Axis", 14, {}},
      {"_project.D2.Remote", 0, kRemoteAxis},
      {"_project.D2._to.Axis", 0, kTwin},
      {"_project.Remote", 0, kRemoteAxis},  // unique in the project
      {"_project.Axis", 14, {}},            // borne by two objects
      {"_project.", 14, {}},
      {"_project", 14, {}},
      {"_to", 14, {}},
      {"", 14, {}},
      {"Remote", kNoName, {}},  // on another device: the failed device lookup's code
      {"Probe", kNoName, {}},   // its type is not of a technology-object type class
      {"_TO.Axis", kNoName, {}},      // keywords are case-sensitive: "_TO" is a name
      {"_PROJECT.Remote", kNoName, {}},
      {"D3.Axis", kNoName, {}},
      {"Axis[1]", 0, kAxis},
      {"[1]", 14, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GUID id{};
    EXPECT_EQ(parse(c.name, id, object()), c.result);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(TONameWorld, ANameAloneNeedsTheCurrentObjectsDevice) {
  GUID id{};
  // Without an identity no device can be deduced; "Axis" is then tried as a device name.
  EXPECT_EQ(parse("Axis", id, nullptr), testhost::kUnknownObject);
  // "_to" cannot set the device: rows 3 and 4 try it as a name, and the walk ends in ERROR.
  EXPECT_EQ(parse("_to.Axis", id, nullptr), testhost::kUnknownObject);
  // A device form needs no identity.
  EXPECT_EQ(parse("D1.Axis", id, nullptr), 0u);
  EXPECT_EQ(id, kAxis);
}

TEST_F(TONameWorld, HostFailuresOfTheSearchBelowADeviceArePassedOn) {
  project->failCall("getTypeClass", S_OK, 0x66);
  GUID id{};
  // The search's code is cleared with the device, then overwritten by the device lookup.
  EXPECT_EQ(parse("Axis", id, object()), testhost::kUnknownObject);
  EXPECT_EQ(parse("D1.Axis", id, object()), 0x66u);
  project->failCall("getTypeClass", S_OK, 0);
  project->failCall("getObjectIdListByNameAndClass", E_FAIL, 0);
  EXPECT_EQ(parse("_project.Remote", id, object()), 0xFFFFu);
}

// A parent P with the sub-objects S1 and S2, S3 below S1, and a mapping link to M that links
// back to S2.
class ChildObjectsWorld : public DecodeWorld {
 protected:
  static constexpr GUID kP{0xB0, 0, 0, {}};
  static constexpr GUID kS1{0xB1, 0, 0, {}};
  static constexpr GUID kS2{0xB2, 0, 0, {}};
  static constexpr GUID kS3{0xB3, 0, 0, {}};
  static constexpr GUID kM{0xB4, 0, 0, {}};

  void SetUp() override {
    DecodeWorld::SetUp();
    addObject(kP, "P", PmObjCl_Device, sytest::address(7, 0));
    addObject(kS1, "S1", QVX_OBJCLASS_SUBOBJECT, 0, kP);
    addObject(kS2, "S2", QVX_OBJCLASS_SUBOBJECT, 0, kP);
    addObject(kS3, "S3", QVX_OBJCLASS_SUBOBJECT, 0, kS1);
    addObject(kM, "M", PmObjCl_TObject, sytest::address(7, 1), {}, 0, sytest::kControllerType);
    mapTo(kP, kM);
    mapTo(kM, kS2);
  }

  IMC_ProjectNavigate* navigation() { return project; }
};

TEST_F(ChildObjectsWorld, ChildrenComeDepthFirstAndOnce) {
  PmObjectList list{kAxis};  // emptied first
  ASSERT_EQ(getAllChildObjects(navigation(), kP, list, true), 0u);
  EXPECT_EQ(list, (PmObjectList{kS1, kS3, kS2, kM}));
  ASSERT_EQ(getAllChildObjects(navigation(), kP, list, false), 0u);
  EXPECT_EQ(list, (PmObjectList{kS1, kS2, kM}));
  // A sub-object that is also a link destination stays at its sub-object place.
  mapTo(kP, kS1);
  ASSERT_EQ(getAllChildObjects(navigation(), kP, list, false), 0u);
  EXPECT_EQ(list, (PmObjectList{kS1, kS2, kM}));
}

TEST_F(ChildObjectsWorld, ACycleOfRelationsEnds) {
  mapTo(kS3, kS1);  // S1 -> S3 -> S1
  mapTo(kS2, kP);   // and back to the parent
  PmObjectList list;
  ASSERT_EQ(getAllChildObjects(navigation(), kP, list, true), 0u);
  EXPECT_EQ(list, (PmObjectList{kS1, kS3, kS2, kM}));
}

TEST_F(ChildObjectsWorld, FailuresEndTheListing) {
  PmObjectList list{kAxis};
  EXPECT_EQ(getAllChildObjects(nullptr, kP, list, true), 0xFFFFu);
  EXPECT_TRUE(list.empty());
  project->failCall("getSubObjectIDList", S_OK, 0x42);
  EXPECT_EQ(getAllChildObjects(navigation(), kP, list, true), 0x42u);
  GUID id{};
  DWORD result = 0;
  EXPECT_FALSE(isLocalTObjectOrSubObject(host(), kP, String("M"), id, result));
  EXPECT_EQ(result, 0x42u);
  project->failCall("getSubObjectIDList", S_OK, 0);
  EXPECT_TRUE(isLocalTObjectOrSubObject(host(), kP, String("m"), id, result));
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(id, kM);
  EXPECT_FALSE(isLocalTObjectOrSubObject(host(), kP, String("S3"), id, result));  // no type class 1
  EXPECT_EQ(result, 0u);
}

}  // namespace
