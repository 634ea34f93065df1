/*
 * Exercises CBOFrameType through its interface methods, with a FrameTypeProbe whose data part is a
 * TypeProbe. A test sets the fields of that data part through typeData(), calls the type, then
 * checks the HRESULT, the separate result code, the recorded calls and the trace log. For
 * createObject the objects made are InstanceProbes, which report through static members because
 * the test gets no more than an IMC_Ident. These statics and the trace log are shared by the
 * tests, so SetUp resets them before each one. The upload fixture adds a host project, whose
 * handle lets the type read its attributes.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bo/boframe/frame/frame_type.h"
#include "frame_probes.h"
#include "hostif/protection.h"
#include "platform/com_object.h"
#include "platform/com_runtime.h"
#include "platform/taskmem.h"
#include "testhost/inner_objects.h"
#include "testhost/objects.h"
#include "testhost/project.h"
#include "../../trace_log.h"

namespace {

using frame_test::InstProbe;
using frame_test::StorageAnswerContext;
using frame_test::TypeProbe;

constexpr GUID kType = platform::makeGuid("00000007-1A2B-4C3D-8E9F-0A1B2C3D4E5F");
constexpr GUID kTypeTestObject = platform::makeGuid("3C9E1F7A-2B4D-4E6F-8A0B-1C2D3E4F5A6B");

// The instance object that createObject makes: answers IMC_Ident and records initInstance.
class InstanceProbe : public CComObjectRootEx<CComSingleThreadModel>, public IMC_Ident, public IBOFrameInstInit {
 public:
  // IBOFrameInstInit is not in the map: it is a plain C++ interface, reached through the pointer
  // that internalCreateInstance hands out, not by QueryInterface.
  BEGIN_COM_MAP(InstanceProbe)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()

  InstanceProbe() { ++s_live; }
  // With the constructor this keeps the number of living objects, which shows a leaked or an extra
  // reference.
  ~InstanceProbe() { --s_live; }

  STDMETHOD(getName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getID)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }

  // Records its arguments before it answers, so a refused call leaves its traces too. The data
  // part is taken over in either case and is destroyed with this object.
  bool initInstance(CBOFrameType* type, const GUID& objectId, std::unique_ptr<CBOFrameBaseInst> data,
                    IMC_Context* context) override {
    s_initType = type;
    s_initId = objectId;
    s_initContext = context;
    // Must come before the move, after which data is empty.
    s_initHadData = data != nullptr;
    m_data = std::move(data);
    return s_initResult;
  }

  static inline int s_live = 0;
  static inline bool s_initResult = true;
  static inline CBOFrameType* s_initType = nullptr;
  static inline GUID s_initId{};
  // Kept for comparison only; it holds no reference, so it must not be used once the context may
  // be gone.
  static inline IMC_Context* s_initContext = nullptr;
  static inline bool s_initHadData = false;

 private:
  std::unique_ptr<CBOFrameBaseInst> m_data;
};

// An init part for an object that is no instance.
class NoInit : public IBOFrameInstInit {
 public:
  // Drops the data part on return, since the parameter owns it.
  bool initInstance(CBOFrameType*, const GUID&, std::unique_ptr<CBOFrameBaseInst>, IMC_Context*) override {
    return true;
  }
};

// Instance gives an object with its init part, Nothing leaves both outputs null, and WithoutIdent
// gives an object that lacks IMC_Ident.
enum class Making { Instance, Nothing, WithoutIdent };

class FrameTypeProbe : public CBOFrameType {
 public:
  BEGIN_COM_MAP(FrameTypeProbe)
    COM_INTERFACE_ENTRY(IMC_Instantiate)
    COM_INTERFACE_ENTRY(IMC_ConfigurationType)
    COM_INTERFACE_ENTRY(IMC_RtTypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalBOType)
    COM_INTERFACE_ENTRY(IMC_TypeIdent)
    COM_INTERFACE_ENTRY(IMC_InternalPrjHdlInit)
  END_COM_MAP()
  IUnknown* GetControllingUnknown() override { return GetUnknown(); }

  FrameTypeProbe() : CBOFrameType(std::make_unique<TypeProbe>(), String("TOProbe.1.0"), kType) {}

  // Both outputs are cleared first, so Making::Nothing, or a failed creation, simply leaves them
  // null.
  void internalCreateInstance(CComPtr<IUnknown>& object, IBOFrameInstInit*& init) override {
    object.Release();
    init = nullptr;
    if (making == Making::Instance) {
      CComObject<InstanceProbe>* made = nullptr;
      if (SUCCEEDED(CComObject<InstanceProbe>::CreateInstance(&made))) {
        // A new CComObject starts with a reference count of zero, so this assignment takes the
        // first reference. The init pointer holds none and is valid only while object lives.
        object = made->GetUnknown();
        init = made;
      }
    } else if (making == Making::WithoutIdent) {
      // StorageAnswerContext offers only IMC_Context, so the query for IMC_Ident fails. The init
      // part is still filled in, which leaves the interface as the one thing missing.
      object = testhost::make<StorageAnswerContext>()->GetUnknown();
      init = &m_noInit;
    }
  }

  // The cast holds because the constructor installs a TypeProbe. After FinalRelease the data part
  // is null, so this must not be called any more.
  TypeProbe& typeData() { return static_cast<TypeProbe&>(*getBOFrameBaseType()); }

  Making making = Making::Instance;

 private:
  NoInit m_noInit;
};

class FrameTypeTest : public ::testing::Test {
 protected:
  // COM has to be running before the classes are registered and the type is created. The trace log
  // is cleared last, so tests count only their own entries.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registration = std::make_unique<testhost::CHostClassRegistration>();
    CComObject<FrameTypeProbe>* made = nullptr;
    ASSERT_EQ(CComObject<FrameTypeProbe>::CreateInstance(&made), S_OK);
    type = made;
    // Static members keep their value from test to test, so a refusal set by an earlier test would
    // otherwise carry over.
    InstanceProbe::s_initResult = true;
    InstanceProbe::s_initType = nullptr;
    tracelog::clear();
  }
  // The type is released here and not left to the member's destructor, which would run after
  // CoUninitialize.
  void TearDown() override {
    type.Release();
    registration.reset();
    CoUninitialize();
  }

  // The texts go first, because their pointers are stored in the array that is freed last.
  static void freeRecords(ConfigurationDsc* records, DWORD count) {
    for (DWORD i = 0; i < count; ++i) CoTaskMemFree(records[i].text);
    CoTaskMemFree(records);
  }

  std::unique_ptr<testhost::CHostClassRegistration> registration;
  CComPtr<CComObject<FrameTypeProbe>> type;
};

// The owner is compared with the bare pointer to the type, and the name given to the constructor
// must come back through the data part.
TEST_F(FrameTypeTest, FinalConstructionBindsTheTypeDataPart) {
  EXPECT_EQ(type->typeData().getOwner(), type.p);
  String name;
  type->typeData().getTypeName(name);
  EXPECT_STREQ(name.chars(), "TOProbe.1.0");
}

TEST_F(FrameTypeTest, CreateObjectHandsOutAnInitialisedInstance) {
  auto context = testhost::make<StorageAnswerContext>();
  CComPtr<IMC_Ident> ident;
  // Starts at 1, so the 0 checked below proves that createObject wrote it.
  DWORD ret = 1;
  ASSERT_EQ(type->createObject(kTypeTestObject, ESProtectObject, context, &ident, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_NE(ident, nullptr);
  EXPECT_EQ(InstanceProbe::s_live, 1);
  EXPECT_EQ(InstanceProbe::s_initType, type.p);
  EXPECT_EQ(InstanceProbe::s_initId, kTypeTestObject);
  EXPECT_EQ(InstanceProbe::s_initContext, context.p);
  EXPECT_TRUE(InstanceProbe::s_initHadData);
  // The count falls to 0 with this one release, so createObject has kept no reference of its own.
  ident.Release();
  EXPECT_EQ(InstanceProbe::s_live, 0);
}

// The first two calls pass a null pointer along with token 0, and just the pointer error is
// traced, which fixes the order of the checks.
TEST_F(FrameTypeTest, CreateObjectChecksItsPointersBeforeTheToken) {
  CComPtr<IMC_Ident> ident;
  DWORD ret = 0;
  EXPECT_EQ(type->createObject(kTypeTestObject, 0, nullptr, nullptr, &ret), E_POINTER);
  EXPECT_EQ(type->createObject(kTypeTestObject, 0, nullptr, &ident, nullptr), E_POINTER);
  EXPECT_EQ(tracelog::count("error: NULL pointer argument"), 2);
  EXPECT_EQ(tracelog::count("protection error"), 0);

  // With valid pointers a wrong token is no COM failure: the call answers S_OK and the reason
  // stands in ret.
  EXPECT_EQ(type->createObject(kTypeTestObject, ESProtectType, nullptr, &ident, &ret), S_OK);
  EXPECT_EQ(ret, kRetTypeProtection);
  EXPECT_EQ(tracelog::count("Type(TOProbe.1.0): protection error"), 1);
  EXPECT_EQ(ident, nullptr);
}

// Each case breaks one step and names the trace it must leave. The three faults around the data
// part share one message, while the later steps have their own.
TEST_F(FrameTypeTest, FailingStepsOfCreateObjectHandOutNothing) {
  struct Case {
    const char* name;
    void (*arrange)(FrameTypeProbe&);
    const char* trace;
  };
  const std::array<Case, 6> cases{{
      {"no data part", [](FrameTypeProbe& t) { t.typeData().createNothing = true; }, "createBOFrameBaseInst failed"},
      {"type status", [](FrameTypeProbe& t) { t.typeData().setStatus(57); }, "createBOFrameBaseInst failed"},
      {"data part status", [](FrameTypeProbe& t) { t.typeData().typelessInstances = true; },
       "createBOFrameBaseInst failed"},
      {"no object", [](FrameTypeProbe& t) { t.making = Making::Nothing; }, "internalCreateInstance failed"},
      {"no IMC_Ident", [](FrameTypeProbe& t) { t.making = Making::WithoutIdent; }, "QueryInterface failed"},
      {"initInstance refused", [](FrameTypeProbe&) { InstanceProbe::s_initResult = false; }, "initInstance failed"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CComObject<FrameTypeProbe>* made = nullptr;
    ASSERT_EQ(CComObject<FrameTypeProbe>::CreateInstance(&made), S_OK);
    // A fresh type for each case keeps the fault arranged in one case out of the next.
    CComPtr<CComObject<FrameTypeProbe>> fresh = made;
    c.arrange(*fresh);
    tracelog::clear();
    // A non-null start value proves that createObject clears the output on failure. It has to be a
    // raw pointer, since a smart pointer would try to release the invalid address.
    IMC_Ident* ident = reinterpret_cast<IMC_Ident*>(1);
    DWORD ret = 0;
    EXPECT_EQ(fresh->createObject(kTypeTestObject, ESProtectProject, nullptr, &ident, &ret), S_OK);
    EXPECT_EQ(ret, kRetCreateFailed);
    EXPECT_EQ(ident, nullptr);
    // In the case of the refused initInstance an object did exist by then, so 0 shows that it was
    // released again.
    EXPECT_EQ(InstanceProbe::s_live, 0);
    EXPECT_EQ(tracelog::count(std::string("Type(TOProbe.1.0): ") + c.trace), 1);
    // The flag is static, so a fresh type does not bring it back to true.
    InstanceProbe::s_initResult = true;
  }
}

TEST_F(FrameTypeTest, FinalReleaseFreesTerminatesAndDestroysTheTypeData) {
  // The local log lives long enough because the data part is destroyed within the FinalRelease
  // call below.
  std::vector<std::string> log;
  type->typeData().lifeLog = &log;
  type->FinalRelease();
  // The number is 0x0FFFFFFF, the low 28 bits all set. The order matters: data is freed, then the
  // part is terminated, and only then destroyed.
  EXPECT_EQ(log, (std::vector<std::string>{"freeData 268435455", "terminate", "destroyed"}));
  EXPECT_EQ(type->getBOFrameBaseType(), nullptr);
}

// Without a data part createObject leaves ret at 0 and reports by E_FAIL alone, whereas the
// configuration call also puts kRetTypeInternal into ret.
TEST_F(FrameTypeTest, CreateObjectWithoutDataPartFails) {
  type->FinalRelease();
  IMC_Ident* ident = nullptr;
  DWORD ret = 0;
  EXPECT_EQ(type->createObject(kTypeTestObject, ESProtectProject, nullptr, &ident, &ret), E_FAIL);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(tracelog::count("m_pBOFrameBaseType is invalid"), 1);
  QVX_VersionStamp id{};
  EXPECT_EQ(type->getRuntimeID(&id), E_FAIL);
  ConfigurationDsc dsc{};
  EXPECT_EQ(type->getCfgDefaultConfiguration(&dsc, &ret), E_FAIL);
  EXPECT_EQ(ret, kRetTypeInternal);
}

// Configuration 2 has no description, yet the list is complete: its record has an empty text, ret
// carries the 7 and the call itself answers S_OK.
TEST_F(FrameTypeTest, ConfigurationTablesAreLoadedOnceOnFirstUse) {
  TypeProbe& data = type->typeData();
  data.configurations = {1, 2, 5};
  data.undescribed = {2};
  DWORD count = 0;
  ConfigurationDsc* records = nullptr;
  DWORD ret = 0;
  ASSERT_EQ(type->getCfgConfigurations(&count, &records, &ret), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(ret, 7u) << "the first failed description";
  EXPECT_EQ(records[0].id, 1u);
  EXPECT_STREQ(records[0].text, "cfg1");
  EXPECT_STREQ(records[1].text, "");
  EXPECT_STREQ(records[2].text, "cfg5");
  EXPECT_EQ(tracelog::count("Type(TOProbe.1.0): getConfigurationDsc failed"), 1);
  freeRecords(records, count);

  DWORD result = 1;
  EXPECT_EQ(type->checkCfgPrecondition(5, &result, &ret), S_OK);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(type->getCfgConstConfiguration(&result, &ret), S_OK);
  // Three configuration calls have led to a single load with the flags 0xD, so the tables are kept
  // after the first use.
  ASSERT_EQ(data.loads.size(), 1u);
  EXPECT_EQ(data.loads[0], std::make_pair(DWORD{0xD}, DWORD{0}));
}

TEST_F(FrameTypeTest, TypeWithoutConfigurationsAnswersAnEmptyList) {
  // The start values 9 and 1 differ from the expected zeros, so both outputs must have been
  // written.
  DWORD count = 9;
  ConfigurationDsc* records = nullptr;
  DWORD ret = 1;
  EXPECT_EQ(type->getCfgConfigurations(&count, &records, &ret), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ret, 0u);
  // CoTaskMemFree accepts null, so this works whether or not an empty list comes with an array.
  CoTaskMemFree(records);
}

// The load's own code 27 does not reach the caller; ret carries the general internal error.
TEST_F(FrameTypeTest, FailedLoadOfTheTablesIsAnInternalError) {
  type->typeData().loadResult = 27;
  ConfigurationDsc dsc{};
  DWORD ret = 0;
  EXPECT_EQ(type->getCfgConfigurationDsc(1, &dsc, &ret), E_FAIL);
  EXPECT_EQ(ret, kRetTypeInternal);
}

TEST_F(FrameTypeTest, SingleConfigurationsAndGroups) {
  TypeProbe& data = type->typeData();
  data.configurations = {1, 2};
  data.undescribed = {2};
  // The default is deliberately the configuration without description, so the id must be filled in
  // although the text is empty and ret is 7.
  data.setDefaultConfiguration(2);
  data.addCfgGroup(10);
  data.addCfgGroupEntry(10, 1);
  ConfigurationDsc dsc{};
  DWORD ret = 0;
  ASSERT_EQ(type->getCfgDefaultConfiguration(&dsc, &ret), S_OK);
  EXPECT_EQ(dsc.id, 2u);
  EXPECT_STREQ(dsc.text, "");
  EXPECT_EQ(ret, 7u);
  EXPECT_EQ(tracelog::count("Type(TOProbe.1.0): Configuration 0x00000002 not found"), 1);
  // Even an empty text belongs to the caller and is freed with CoTaskMemFree.
  CoTaskMemFree(dsc.text);

  DWORD count = 0;
  ConfigurationDsc* records = nullptr;
  ASSERT_EQ(type->getCfgConfigurationGroups(&count, &records, &ret), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(records[0].text, "group10");
  freeRecords(records, count);
  // The same id 1 reads "entry1" here and not "cfg1", which shows that the text comes from the
  // group entry getter.
  ASSERT_EQ(type->getCfgGroupConfigurationsDsc(10, &count, &records, &ret), S_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(records[0].id, 1u);
  EXPECT_STREQ(records[0].text, "entry1");
  freeRecords(records, count);
}

TEST_F(FrameTypeTest, RuntimeIdentitySignatureAndBuildNumber) {
  QVX_VersionStamp id{};
  EXPECT_EQ(type->getRuntimeID(&id), S_OK);
  EXPECT_EQ(id, g_stampInvalid) << "before the description header is read";
  // Sets the three stamps but a build number of 0. getRuntimeID then answers the first stamp with
  // major 1, getProxyTypeID the third with major 5.
  type->typeData().setHeader(0);
  EXPECT_EQ(type->getRuntimeID(&id), S_OK);
  EXPECT_EQ(id.major, 1);
  EXPECT_EQ(type->getProxyTypeID(&id), S_OK);
  EXPECT_EQ(id.major, 5);

  BYTE signature[16];
  // The buffer is filled with a nonzero pattern, so the zeros below must have been written by the
  // call.
  std::fill(std::begin(signature), std::end(signature), BYTE{0x5A});
  DWORD ret = 0;
  EXPECT_EQ(type->getTypeSignature(signature, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE130009u);
  for (BYTE b : signature) EXPECT_EQ(b, 0);

  // A build number of 0 counts as not set: the output changes from 7 to 0 and ret tells the
  // reason, while the call still answers S_OK.
  DWORD number = 7;
  EXPECT_EQ(type->getBuildNumber(&number, &ret), S_OK);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(ret, kRetNoBuildNumber);
  EXPECT_EQ(tracelog::count("Type(TOProbe.1.0): build-number not set"), 1);
  type->typeData().setHeader(4711);
  EXPECT_EQ(type->getBuildNumber(&number, &ret), S_OK);
  EXPECT_EQ(number, 4711u);
  EXPECT_EQ(ret, 0u);
}

TEST_F(FrameTypeTest, StandardSymbolTableIsTheTypesSystemVariableTable) {
  // peekStab does not load anything, so there is no table until reloadSymbolData has run.
  EXPECT_EQ(type->peekStab(SyStabCont::kStandardStab), nullptr);
  EXPECT_TRUE(type->reloadSymbolData(0));
  ASSERT_NE(type->typeData().getSysVarTab(), nullptr);
  EXPECT_EQ(type->peekStab(0), type->typeData().getSysVarTab());
  EXPECT_EQ(type->typeData().loads.back(), std::make_pair(DWORD{0x100}, DWORD{0}));

  tracelog::clear();
  // reloadSymbolData refuses index 1 silently; the trace comes from callReloadSymbolData, which
  // wraps the same refusal.
  EXPECT_FALSE(type->reloadSymbolData(1));
  EXPECT_EQ(tracelog::text(), "");
  EXPECT_FALSE(type->callReloadSymbolData(1));
  EXPECT_EQ(tracelog::count("error reloading stab with index 1"), 1);

  // A failing load makes getStab answer null for index 0 as well.
  type->typeData().loadResult = 5;
  EXPECT_EQ(type->getStab(0), nullptr);
  EXPECT_EQ(tracelog::count("m_pBOFrameBaseType is invalid"), 1);
}

// Each of the four calls answers 9 and leaves one trace, hence the count of 4.
TEST_F(FrameTypeTest, SequelAccessIsNotSupported) {
  EXPECT_EQ(type->loadSequelAccessExtraData(0), 9);
  EXPECT_EQ(type->cleanSequelAccessExtraData(), 9);
  EXPECT_EQ(type->addSequelAccessUnit(0, 0, 0, 0), 9);
  EXPECT_EQ(type->saveSequalAccessExtraData(), 9);
  EXPECT_EQ(tracelog::count("Type(TOProbe.1.0): not supported"), 4);
}

// The upload flag comes from the project's type attribute through the project handle.
class FrameTypeUploadTest : public FrameTypeTest {
 protected:
  // The base part runs first because the host objects need COM. The project object has the type
  // kType, so the handle taken from its context leads to the attributes set for kType.
  void SetUp() override {
    FrameTypeTest::SetUp();
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "probe";
    object.type = kType;
    project->setObject(kTypeTestObject, object);
    DWORD ret = 1;
    project->contextOf(kTypeTestObject)->getInterfaceByCLSID(CLSID_CQVXProjectHdl, &handle, &ret);
  }
  // Handle and project must go before the base part shuts COM down.
  void TearDown() override {
    handle.Release();
    project.Release();
    FrameTypeTest::TearDown();
  }
  CComPtr<testhost::CHostProject> project;
  CComPtr<IUnknown> handle;
};

TEST_F(FrameTypeUploadTest, AttributeYesIsReadOnceAndKept) {
  // The answer given without a handle is not kept; otherwise the attribute set below could not
  // turn it into true.
  EXPECT_FALSE(type->supportsUpload()) << "no project handle yet";
  EXPECT_EQ(tracelog::count("getProjectHdl failed"), 1);
  ASSERT_EQ(type->initPrjHdl(handle), S_OK);
  project->setAttribute(kType, "BI_UPLOAD_SUPPORTED", "YES");
  EXPECT_TRUE(type->supportsUpload());
  // The changed attribute has no effect, because the first answer read through the handle is kept.
  project->setAttribute(kType, "BI_UPLOAD_SUPPORTED", "NO");
  EXPECT_TRUE(type->supportsUpload());
}

TEST_F(FrameTypeUploadTest, MissingOrOtherValueMeansNoUpload) {
  ASSERT_EQ(type->initPrjHdl(handle), S_OK);
  EXPECT_FALSE(type->supportsUpload());
  // A missing attribute is an answer too: false was kept by the call before, so YES now comes too
  // late.
  project->setAttribute(kType, "BI_UPLOAD_SUPPORTED", "YES");
  EXPECT_FALSE(type->supportsUpload()) << "the answer is kept";

  // The answer is kept per type object, so another value needs a new one.
  CComObject<FrameTypeProbe>* made = nullptr;
  ASSERT_EQ(CComObject<FrameTypeProbe>::CreateInstance(&made), S_OK);
  CComPtr<CComObject<FrameTypeProbe>> other = made;
  ASSERT_EQ(other->initPrjHdl(handle), S_OK);
  project->setAttribute(kType, "BI_UPLOAD_SUPPORTED", "yes");
  EXPECT_FALSE(other->supportsUpload()) << "the comparison is case-sensitive";
}

}  // namespace
