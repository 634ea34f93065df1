// The instance's symbol-checker accessor on the loaded component: each version's instance
// hands out its main checker (one per instance while the host holds it), which classifies
// typed texts with the project's compiler details and answers the state error once the
// instance has shut down.
#include <gtest/gtest.h>

#include "hostif/compiler.h"
#include "hostif/instance.h"
#include "hostif/object_state.h"
#include "hostif/shadow.h"
#include "hostif/symbol_checker.h"
#include "loaded_component.h"
#include "platform/taskmem.h"
#include "testhost/compiler_details.h"
#include "testhost/progress_sink.h"

namespace {

using loaded_component::kObject;

// Arrives in the result word while the HRESULT stays S_OK, so both have to be checked.
constexpr DWORD kRetState = 0xBE0B000E;

class SymbolChecker : public loaded_component::LoadedComponent {
 protected:
  void SetUp() override {
    ASSERT_EQ(loaded_component::callExport("DllRegisterServer"), S_OK);
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_A";
    object.objClass = 2;
    project->setObject(kObject, object);
    details = testhost::make<testhost::CHostCompilerDetails>();
    // The fixture registers the compiler details before the instance exists; the checker obtained
    // later classifies texts with them.
    project->setTool(TTID_MC_CompilerDetails, details->GetUnknown());
    ident = instantiate(project, type);
    ASSERT_NE(ident, nullptr);
    accessor = CComQIPtr<IMC_SymbolCheckerAccessor>(ident);
    ASSERT_NE(accessor, nullptr);
  }
  // The accessor and the instance are released before the project they were made with. The details
  // double stays referenced by its member until the fixture is destroyed.
  void TearDown() override {
    accessor.Release();
    ident.Release();
    type.Release();
    project.Release();
  }

  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostCompilerDetails> details;
  CComPtr<IUnknown> type;
  CComPtr<IMC_Ident> ident;
  CComPtr<IMC_SymbolCheckerAccessor> accessor;
};

TEST_P(SymbolChecker, InstanceHandsOutOneWorkingCheckerAndUnbindsItAtShutDown) {
  CComPtr<IMC_SymbolChecker> checker;
  // Starts nonzero, so the check for 0 passes only if the call writes it.
  DWORD ret = 7;
  ASSERT_EQ(accessor->getMainSymbolChecker(&checker, &ret), S_OK);
  ASSERT_EQ(ret, 0u);
  ASSERT_NE(checker, nullptr);
  CComPtr<IMC_SymbolChecker> again;
  ASSERT_EQ(accessor->getMainSymbolChecker(&again, &ret), S_OK);
  // Compares the raw interface pointers while the first reference is still held, which is what
  // keeps the one checker in being.
  EXPECT_EQ(again.p, checker.p);

  DWORD strKind = 0, kwdInfo = 0, idKind = 0;
  LPSTR info = nullptr;
  // 300 is above 255, the largest value of an eight-bit type, so the candidates named are the
  // sixteen-bit INT and UINT. The result word is nonzero here although the call delivers its
  // answer, so success can't be read from ret == 0 alone.
  ASSERT_EQ(checker->checkString("300", "ST", &strKind, &kwdInfo, &idKind, &info, &ret), S_OK);
  EXPECT_EQ(ret, 0xBE040055u);
  EXPECT_EQ(strKind, 4u);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info, "INT;UINT");
  // The text is allocated by the callee and owned by the caller, who frees it with the COM task
  // allocator.
  CoTaskMemFree(info);

  CComPtr<IMC_PersistObject> instance = CComQIPtr<IMC_PersistObject>(ident);
  ASSERT_NE(instance, nullptr);
  // The checker is still held across the shut-down: the reference keeps the object callable, but
  // it now answers with the state error. Before the last call ret is still 0xBE040055, so
  // kRetState must come from that call.
  EXPECT_EQ(instance->shutDown(ESProtectProject), S_OK);
  CComPtr<testhost::CRecordingProgress> sink = testhost::make<testhost::CRecordingProgress>();
  ASSERT_EQ(checker->resetTempSource(sink, &ret), S_OK);
  EXPECT_EQ(ret, kRetState);
}

INSTANTIATE_TEST_SUITE_P(Versions, SymbolChecker, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
