// The symbol checker's tests: a simulated project with an instance object, its accessor (the
// part of the instance that makes the checker) and the compiler details the checker asks.
#pragma once

#include <gtest/gtest.h>

#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "sc/symbol_checker.h"
#include "sc/symbol_checker_accessor.h"
#include "testhost/compiler_details.h"
#include "testhost/objects.h"
#include "testhost/project.h"

namespace sctest {

// The accessor as an instance has it: the instance's identity and context, and a parent.
class CTestAccessor : public CComObjectRootEx<CComSingleThreadModel>, public CSymbolCheckerAccessor {
 public:
  BEGIN_COM_MAP(CTestAccessor)
    COM_INTERFACE_ENTRY(IMC_SymbolCheckerAccessor)
  END_COM_MAP()
  GUID getCheckerParentID() override { return parent; }
  GUID parent{};
};

inline const GUID kObject{0x20, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kDevice{0x10, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kPU{0x12, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
inline const GUID kOtherSub{0x11, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
// Type ids of the simulated project carry their type class in Data1.
inline const GUID kTypeClass1{1, 0x7, 0x7, {}};
inline const GUID kTypeClassPU{3, 0x7, 0x7, {}};

class CheckerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    project = testhost::make<testhost::CHostProject>();
    details = testhost::make<testhost::CHostCompilerDetails>();
    project->setTool(TTID_MC_CompilerDetails, details->GetUnknown());
    addObject(kObject, "MyTempCtrl_1", 2);
    CComObject<CTestAccessor>* raw = nullptr;
    ASSERT_EQ(CComObject<CTestAccessor>::CreateInstance(&raw), S_OK);
    accessor = raw;
    accessor->init(kObject);
    accessor->setContext(project->contextOf(kObject));
  }
  void TearDown() override {
    checker.Release();
    accessor.Release();
  }

  void addObject(const GUID& id, const char* name, LONG objClass, const GUID& super = {}, const GUID& type = {}) {
    testhost::ProjectObject object;
    object.name = name;
    object.objClass = objClass;
    object.super = super;
    object.type = type;
    project->setObject(id, object);
  }
  // The main checker, expected to be made with result 0.
  void makeChecker() {
    DWORD ret = 7;
    ASSERT_EQ(accessor->getMainSymbolChecker(&checker, &ret), S_OK);
    ASSERT_EQ(ret, 0u);
    ASSERT_NE(checker, nullptr);
  }
  CSymbolChecker* impl() const { return accessor->symbolChecker(); }

  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CHostCompilerDetails> details;
  CComPtr<CComObject<CTestAccessor>> accessor;
  CComPtr<IMC_SymbolChecker> checker;
};

}  // namespace sctest
