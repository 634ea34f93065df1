// The instance's accessor and the checker's life: one checker and one context object per
// instance while the host holds the checker, a new pair after the host released it, the
// instance's shut-down unbinding the checker, and the scope the checker finds for its object.
#include "sc/symbol_checker_accessor.h"

#include "base/fs/fs_fileman.h"
#include "base/fs/fs_names.h"
#include "base/fs/fs_seman.h"
#include "base/progress/progress_dummy.h"
#include <utility>
#include <vector>

#include "hostif/program.h"
#include "hostif/protection.h"
#include "sc/sc_codes.h"
#include "sc_fixture.h"
#include "testhost/progress_sink.h"

namespace {

using namespace sctest;

TEST_F(CheckerFixture, SecondRequestGivesTheSameCheckerWithoutInitialisingAgain) {
  makeChecker();
  CSymbolChecker* first = impl();
  const std::size_t callsAfterFirst = project->calls().size();
  CComPtr<IMC_SymbolChecker> second;
  DWORD ret = 7;
  ASSERT_EQ(accessor->getMainSymbolChecker(&second, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(second.p, checker.p);
  EXPECT_EQ(impl(), first);
  EXPECT_EQ(project->calls().size(), callsAfterFirst);  // no initialisation, no host call
}

TEST_F(CheckerFixture, ReleasedCheckerClearsTheAccessorAndTheNextRequestMakesANewPair) {
  makeChecker();
  CComPtr<IMC_ProjectNavigate> firstContextNav;
  ASSERT_EQ(impl()->getIContext()->QueryInterface(uuidof<IMC_ProjectNavigate>(),
                                                  reinterpret_cast<void**>(&firstContextNav)),
            S_OK);
  checker.Release();  // the host's last reference: the destructor clears the accessor's pointer
  EXPECT_EQ(impl(), nullptr);
  makeChecker();
  CComPtr<IMC_ProjectNavigate> secondContextNav;
  ASSERT_EQ(impl()->getIContext()->QueryInterface(uuidof<IMC_ProjectNavigate>(),
                                                  reinterpret_cast<void**>(&secondContextNav)),
            S_OK);
  EXPECT_NE(firstContextNav.p, secondContextNav.p);
  // The earlier context object was detached when the new one came.
  LONG cls = 0;
  DWORD ret = 0;
  EXPECT_EQ(firstContextNav->getObjClass(kObject, &cls, &ret), E_FAIL);
  EXPECT_EQ(secondContextNav->getObjClass(kObject, &cls, &ret), S_OK);
}

TEST_F(CheckerFixture, WithoutHostContextAnswersInternalErrorAndLeavesTheOutPointer) {
  accessor->setContext(nullptr);
  auto* sentinel = reinterpret_cast<IMC_SymbolChecker*>(0x1234);
  IMC_SymbolChecker* out = sentinel;
  DWORD ret = 7;
  EXPECT_EQ(accessor->getMainSymbolChecker(&out, &ret), S_OK);
  EXPECT_EQ(ret, kScRetInternal);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(accessor->getMainSymbolChecker(nullptr, &ret), E_POINTER);
  EXPECT_EQ(accessor->getMainSymbolChecker(&out, nullptr), E_POINTER);
}

TEST_F(CheckerFixture, AfterShutDownTheHeldCheckerAnswersTheStateError) {
  makeChecker();
  accessor->shutDown();
  EXPECT_EQ(impl(), nullptr);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 0;
  EXPECT_EQ(checker->resetTempSource(sink, &ret), S_OK);
  EXPECT_EQ(ret, kScRetState);
  ASSERT_EQ(sink->finishedResults().size(), 1u);
  EXPECT_EQ(sink->finishedResults()[0], kScRetState);
  // A shut-down without a checker does nothing.
  accessor->shutDown();
}

TEST_F(CheckerFixture, TechnologyObjectGetsAWorkingCheckerWithItsNameInLowerCase) {
  makeChecker();
  EXPECT_EQ(impl()->objClass(), 2);
  EXPECT_FALSE(impl()->isProgram());
  EXPECT_STREQ(impl()->objName().chars(), "mytempctrl_1");
  // Resetting a non-program's checker has nothing to drop and succeeds.
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  DWORD ret = 7;
  EXPECT_EQ(checker->resetTempSource(sink, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(sink->finishedResults().size(), 1u);
  EXPECT_EQ(sink->finishedResults()[0], 0u);
  EXPECT_TRUE(accessor->invalidateSymChk());
}

TEST_F(CheckerFixture, ProcessingUnitIsTheDeviceSubObjectOfTypeClassThree) {
  addObject(kDevice, "Dev", 3);
  addObject(kOtherSub, "Cpu", QVX_OBJCLASS_SUBOBJECT, kDevice, kTypeClass1);
  addObject(kPU, "PU", QVX_OBJCLASS_SUBOBJECT, kDevice, kTypeClassPU);
  accessor->parent = kDevice;
  makeChecker();
  EXPECT_EQ(impl()->parentID(), kDevice);
  EXPECT_EQ(impl()->parentClass(), 3);
  EXPECT_EQ(impl()->procUnitID(), kPU);
}

TEST_F(CheckerFixture, ProcessingUnitOfOtherParents) {
  struct Case {
    const char* name;
    bool device;
    bool withSubObject;
    GUID expected;
  };
  const std::array<Case, 3> cases = {{{"parent no device: the parent", false, false, kDevice},
                                      {"device without sub-objects: the device", true, false, kDevice},
                                      {"device without a processing unit: none", true, true, GUID{}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    addObject(kDevice, "Dev", c.device ? 3 : 8);
    if (c.withSubObject) addObject(kOtherSub, "Cpu", QVX_OBJCLASS_SUBOBJECT, kDevice, kTypeClass1);
    accessor->parent = kDevice;
    makeChecker();
    EXPECT_EQ(impl()->procUnitID(), c.expected);
    TearDown();
  }
}

TEST_F(CheckerFixture, FailedHostCallDuringInitialisationGivesNoChecker) {
  project->failCall("getObjectNameByID", S_OK, 0x77);
  DWORD ret = 0;
  EXPECT_EQ(accessor->getMainSymbolChecker(&checker, &ret), S_OK);
  EXPECT_EQ(ret, kScRetInitFailed);
  EXPECT_EQ(checker, nullptr);
  EXPECT_EQ(impl(), nullptr);  // made, then destroyed again
  project->failCall("getObjectNameByID", S_OK, 0);
  makeChecker();
}

TEST_F(CheckerFixture, DestroyedCheckerClearsTheAccessorPointer) {
  makeChecker();
  ASSERT_NE(impl(), nullptr);
  checker.Release();
  EXPECT_EQ(impl(), nullptr);
  EXPECT_EQ(accessor->getTempSource(nullptr), kScNone);
}

TEST(SymbolCheckerBrackets, CountsBothKindsOrderDoesNotMatter) {
  EXPECT_TRUE(CSymbolChecker::isBracketBalanced(String("a[1](b)")));
  EXPECT_FALSE(CSymbolChecker::isBracketBalanced(String("f((x)")));
  EXPECT_TRUE(CSymbolChecker::isBracketBalanced(String("]a[")));
  EXPECT_FALSE(CSymbolChecker::isBracketBalanced(String("a[")));
}

// The checker's internal storage goes out as a copy the caller owns: an object file whose
// changes never reach the checker's storage or the next copy.
TEST_F(CheckerFixture, PrimaryStorageIsHandedOutAsACopy) {
  CComPtr<IStorage> none;
  EXPECT_EQ(accessor->getSymChkPrimary(&none), kScNone);
  EXPECT_EQ(none, nullptr);
  makeChecker();
  CComPtr<IStorage> first;
  ASSERT_EQ(accessor->getSymChkPrimary(&first), 0u);
  ASSERT_NE(first, nullptr);
  {
    FsSectMan copy(first);
    EXPECT_TRUE(copy.hasElement(g_sect_symb));
    EXPECT_TRUE(copy.hasElement(g_sect_header));
    FsSecCl* added = nullptr;
    ASSERT_EQ(copy.OpenSect("mine", added, FS_OPEN_CREATE), FS_OK);
    ASSERT_EQ(copy.CloseSect(added), FS_OK);
  }
  CComPtr<IStorage> second;
  ASSERT_EQ(accessor->getSymChkPrimary(&second), 0u);
  EXPECT_NE(second.p, first.p);
  FsSectMan again(second);
  EXPECT_TRUE(again.hasElement(g_sect_symb));
  EXPECT_FALSE(again.hasElement("mine"));
  DWORD ret = 0;
  EXPECT_EQ(impl()->getIntStorage(nullptr, &ret), E_POINTER);
  EXPECT_EQ(impl()->getIntStorage(&none, nullptr), E_POINTER);
}

// An accessor whose object is a program with a stored compile result.
class CProgramAccessor : public CComObjectRootEx<CComSingleThreadModel>,
                         public CSymbolCheckerAccessor,
                         public IMC_InternalProgram {
 public:
  BEGIN_COM_MAP(CProgramAccessor)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerAccessor)
    COM_INTERFACE_ENTRY(IMC_InternalProgram)
  END_COM_MAP()
  STDMETHOD(getSelectiveIntStorage)(DWORD protect, VARIANT /*options*/, DWORD sectionMask, IStorage** ppStg,
                                    DWORD* pdwRet) override {
    requests.emplace_back(protect, sectionMask);
    *pdwRet = 0;
    return FsFileMan::createMemStorage(ppStg) ? S_OK : E_OUTOFMEMORY;
  }
  std::vector<std::pair<DWORD, DWORD>> requests;  // protection token, section mask
};

// initInstance of a program's checker: it asks the accessor's object for the edit sections of
// its stored compile result and stores them (saveIntStorage answers for the result); an
// object that offers none ends the initialisation with S_OK.
TEST_F(CheckerFixture, ProgramCheckerStoresTheProgramsCompileResult) {
  addObject(kObject, "Prog_A", 5);
  CComObject<CContextSymChk>* rawContext = nullptr;
  ASSERT_EQ(CComObject<CContextSymChk>::CreateInstance(&rawContext), S_OK);
  CComPtr<CComObject<CContextSymChk>> context(rawContext);
  context->setContext(project->contextOf(kObject));
  CComObject<CProgramAccessor>* rawProgram = nullptr;
  ASSERT_EQ(CComObject<CProgramAccessor>::CreateInstance(&rawProgram), S_OK);
  CComPtr<CComObject<CProgramAccessor>> program(rawProgram);
  program->init(kObject);

  auto initialise = [&](CSymbolCheckerAccessor* owner, DWORD& ret) {
    CComObject<CSymbolChecker>* raw = nullptr;
    EXPECT_EQ(CComObject<CSymbolChecker>::CreateInstance(&raw), S_OK);
    CComPtr<IMC_SymbolChecker> hold(raw);
    const HRESULT hr = raw->initInstance(owner, context, &ret);
    EXPECT_TRUE(raw->isProgram());
    raw->initInstance(nullptr, nullptr, &ret);
    return hr;
  };
  DWORD ret = 7;
  EXPECT_EQ(initialise(program, ret), S_OK);
  ASSERT_EQ(program->requests.size(), 1u);
  EXPECT_EQ(program->requests[0], std::make_pair(ESProtectProgram, ESSections_Edit));
  ret = 7;
  EXPECT_EQ(initialise(accessor, ret), S_OK);
  EXPECT_EQ(ret, 0u);
}

}  // namespace
