// The update job from a second object of the project: the steps in their order, the header's 5
// ending the job with 0, the units the instance refuses (message 11002, texts "???" when the
// source names none), and the value walks over the source's symbol and configuration access
// (skipped variables, type and unit conversion). The header's rules need a type with
// configurations: upload_round_trip_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "co/com/co_ifcookie.h"
#include "frame_thread_fixture.h"
#include "job_doubles.h"
#include "platform/taskmem.h"
#include "update_source_stubs.h"
#include "base/progress/progress_helper.h"

namespace bo_test {
namespace {

using test_support::r8;


constexpr DWORD kMsgUnitRefused = 11002;
constexpr DWORD kUnitsStep = 0x02;

// The job on the fixture's instance with a source of the given class, registered as the host
// registers it.
template <class Source>
class UpdateFixture : public FrameThreadTest {
 protected:
  void SetUp() override {
    FrameThreadTest::SetUp();
    progress->setMsgMode(2, FALSE);
    CComObject<Source>* made = nullptr;
    ASSERT_EQ(CComObject<Source>::CreateInstance(&made), S_OK);
    source = made;
    ASSERT_TRUE(co_ifcookie::registerInGlobal(static_cast<IMC_Ident*>(source.p), uuidof<IMC_Ident>(), &sourceWord));
  }
  void TearDown() override {
    worker.reset();
    co_ifcookie::revokeFromGlobal(sourceWord);
    source.Release();
    FrameThreadTest::TearDown();
  }
  void update(DWORD flags) {
    ASSERT_EQ(worker->update(callback(), sourceWord, flags), 0u);
    finishJob();
  }
  CComPtr<Source> source;
  DWORD sourceWord = 0;
};

using UpdateJobTest = UpdateFixture<UpdateSource>;

TEST_F(UpdateJobTest, AUnitTheInstanceRefusesIsReportedWithUnknownTexts) {
  source->currentUnit = 9999;
  update(kUnitsStep);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  ASSERT_EQ(helpIds(), std::vector<DWORD>{kMsgUnitRefused});
  EXPECT_NE(progress->messages()[0].text.find(u"???"), std::u16string::npos);
}

// A source object with none of the interfaces the steps take over from.
class BareSource : public CComObjectRootEx<CComMultiThreadModel>, public IMC_Ident {
 public:
  BEGIN_COM_MAP(BareSource)
    COM_INTERFACE_ENTRY(IMC_Ident)
  END_COM_MAP()
  STDMETHOD(getName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getID)(GUID*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeName)(LPSTR*) override { return E_NOTIMPL; }
  STDMETHOD(getTypeId)(GUID*) override { return E_NOTIMPL; }
};

// The help id of 0xFFFF, "internal error", in the message library.
constexpr DWORD kHelpInternalError = 5999;

class BareSourceTest : public UpdateFixture<BareSource> {
 protected:
  void nextRun() {
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
    progress->setMsgMode(2, FALSE);
  }
};

// A source without the step's interface: units and system variables fail (only units
// announce it), the other steps have nothing to take over and pass.
TEST_F(BareSourceTest, AStepWithoutTheSourcesInterfaceAnswersItsOwnCode) {
  struct Case {
    DWORD step;
    DWORD result;
    std::vector<DWORD> shown;
  };
  const Case cases[] = {
      {CBOFrameThread::kStepHeader, 0, {}},
      {CBOFrameThread::kStepActivation, 0, {}},
      {CBOFrameThread::kStepUnits, 0xBE13FFFF, {kHelpInternalError}},
      {CBOFrameThread::kStepSysVar, 0xBE13FFFF, {}},
      {CBOFrameThread::kStepConfig, 0, {}},
      {CBOFrameThread::kStepAlarms, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    nextRun();
    update(c.step);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.result}) << tracelog::text();
    EXPECT_EQ(helpIds(), c.shown);
  }
}

constexpr DWORD kAllUpdates = 0x5F;
constexpr DWORD kMsgSysVarSkipped = 11001;
constexpr LONG kCelsius = 93;
constexpr LONG kFahrenheitRow = 94;

// A worker whose update steps only record their call and answer as a test sets.
class StepWorker : public Worker {
 public:
  using Worker::Worker;
  std::vector<std::string> calls;
  std::map<std::string, DWORD> answers;

 protected:
  DWORD record(const char* name, IMC_ProcessProgress* entity) {
    calls.push_back(name);
    DWORD result = answers[name];
    CProcessFinishedCaller finish(entity, &result, kComponentPart);
    return result;
  }
  DWORD internalUpdateHeader(CmMessageHandler*, IMC_ProcessProgress* e) override { return record("header", e); }
  DWORD internalUpdateActivation(CmMessageHandler*, IMC_ProcessProgress* e) override {
    return record("activation", e);
  }
  DWORD internalUpdateUnits(CmMessageHandler*, IMC_ProcessProgress* e) override { return record("units", e); }
  DWORD internalUpdateSysVar(CmMessageHandler*, IMC_ProcessProgress* e) override { return record("sysvar", e); }
  DWORD internalUpdateConfig(CmMessageHandler*, IMC_ProcessProgress* e) override { return record("cfgvar", e); }
  DWORD internalUpdateAlmCfg(CmMessageHandler*, IMC_ProcessProgress* e) override { return record("alarms", e); }
};

class UpdateStepsTest : public UpdateJobTest {
 protected:
  void SetUp() override {
    UpdateJobTest::SetUp();
    worker.reset();
    auto made = std::make_unique<StepWorker>(inst.p);
    steps = made.get();
    worker = std::move(made);
  }
  void nextRun() {
    steps->calls.clear();
    progress = testhost::make<testhost::CRecordingProgress>();
    ASSERT_EQ(progress->makeFreeThreaded(), S_OK);
  }
  StepWorker* steps = nullptr;
};

TEST_F(UpdateStepsTest, SelectedStepsRunInTheirOrder) {
  struct Case {
    DWORD flags;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {kAllUpdates, {"header", "activation", "units", "sysvar", "cfgvar", "alarms"}},
      {0x01, {"header"}},
      {0x48, {"activation", "cfgvar"}},
      {0x14, {"sysvar", "alarms"}},
      {0x20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    nextRun();
    update(c.flags);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
    EXPECT_EQ(steps->calls, c.calls);
  }
}

// The header's 5 (a configuration the instance lacks) ends the job there with 0; any other
// failing step ends it with its code.
TEST_F(UpdateStepsTest, TheHeadersFiveEndsTheJobWithoutErrorOtherCodesWithTheirOwn) {
  struct Case {
    const char* step;
    DWORD code;
    DWORD result;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"header", 5, 0, {"header"}},
      {"header", 0x21, 0xBE130021, {"header"}},
      {"units", 5, 0xBE130005, {"header", "activation", "units"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " " + std::to_string(c.code));
    nextRun();
    steps->answers = {{c.step, c.code}};
    update(kAllUpdates);
    EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{c.result}) << tracelog::text();
    EXPECT_EQ(steps->calls, c.calls);
  }
}

// The value walks against a source listing variables and an instance answering from tables.
class UpdateWalkTest : public UpdateFixture<WalkSource> {
 protected:
  HRESULT createProbe(CComPtr<InstanceProbe>& out) override {
    CComObject<JobInstance>* made = nullptr;
    const HRESULT hr = CComObject<JobInstance>::CreateInstance(&made);
    out = made;
    return hr;
  }
  JobInstance* target() { return static_cast<JobInstance*>(inst.p); }
  // Source variable i of the table, listed globally, and the instance's answers for its name.
  void offer(std::vector<SourceVar>& table, std::vector<LONG>& globals, const SourceVar& var,
             const TargetVar& answer) {
    globals.push_back(static_cast<LONG>(table.size()));
    table.push_back(var);
    target()->targets[var.dsc.name] = answer;
  }
  void offerSysVar(const SourceVar& var, const TargetVar& answer) {
    offer(source->symbols, source->globals, var, answer);
  }
  void offerCfgVar(const SourceVar& var, const TargetVar& answer) {
    offer(source->configs, source->cfgGlobals, var, answer);
  }
  std::vector<std::string> writtenNames() const {
    std::vector<std::string> out;
    for (const auto& [name, value] : static_cast<JobInstance*>(inst.p)->written) out.push_back(name);
    return out;
  }
};

VarDsc value(const char* name, LONG typeCode = 1, VARTYPE vt = VT_R8, LONG unit = 0) {
  return VarDsc{name, CSySymbolDescr::kClassValue, typeCode, vt, unit};
}

// Codes 10, 13, 36, 37 and 142 skip the system variable with message 11001 and its name; the
// walk goes on and takes the next variable over.
TEST_F(UpdateWalkTest, SkippedSystemVariablesAreReportedAndTheWalkGoesOn) {
  VarDsc enumeration = value("wrongClass");
  enumeration.dscClass = CSySymbolDescr::kClassEnum;
  offerSysVar({value("wrongClass"), r8(1)}, {0, true, enumeration});
  offerSysVar({value("wrongType"), test_support::bstr("abc")}, {0, true, value("wrongType", 2, VT_I2)});
  offerSysVar({value("missing"), r8(1)}, {30, true, value("")});
  offerSysVar({value("unitRow"), r8(1)}, {0, true, value("unitRow"), 36});
  offerSysVar({value("dimension"), r8(1)}, {0, true, value("dimension"), 37});
  offerSysVar({value("refused"), r8(1)}, {0, true, value("refused"), 142});
  offerSysVar({value("taken"), r8(4.5)}, {30, true, value("taken")});
  update(CBOFrameThread::kStepSysVar);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_EQ(helpIds(), std::vector<DWORD>(6, kMsgSysVarSkipped));
  const std::vector<const char16_t*> names{u"wrongClass", u"wrongType", u"missing", u"unitRow", u"dimension", u"refused"};
  for (size_t i = 0; i < names.size() && i < progress->messages().size(); ++i)
    EXPECT_NE(progress->messages()[i].text.find(names[i]), std::u16string::npos) << i;
  ASSERT_EQ(writtenNames(), std::vector<std::string>{"taken"});
  EXPECT_EQ(target()->written[0].second.dblVal, 4.5);
}

// Another code ends the walk: nothing after the variable goes over.
TEST_F(UpdateWalkTest, AnotherCodeEndsTheSystemVariableWalk) {
  offerSysVar({value("broken"), r8(1)}, {0, true, value("broken"), 0x21});
  offerSysVar({value("later"), r8(2)}, {0, true, value("later")});
  update(CBOFrameThread::kStepSysVar);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0xBE130021});
  EXPECT_TRUE(writtenNames().empty());
}

// A value of another type goes over in the type of the instance's variable, one of other units
// converted by the unit table's formula (groups that are none are the units themselves).
TEST_F(UpdateWalkTest, SystemVariablesAreConvertedToTheInstancesTypeAndUnit) {
  offerSysVar({value("gain", 1, VT_R8), r8(3)}, {0, true, value("gain", 2, VT_I2)});
  offerSysVar({value("setpoint", 1, VT_R8, kCelsius), r8(100)}, {0, true, value("setpoint", 1, VT_R8, kFahrenheitRow)});
  update(CBOFrameThread::kStepSysVar);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_TRUE(helpIds().empty());
  ASSERT_EQ(writtenNames(), (std::vector<std::string>{"gain", "setpoint"}));
  EXPECT_EQ(target()->written[0].second.vt, VT_I2);
  EXPECT_EQ(target()->written[0].second.iVal, 3);
  EXPECT_EQ(target()->written[1].second.vt, VT_R8);
  EXPECT_NEAR(target()->written[1].second.dblVal, 212.0, 1e-9);
}

// The configuration walk: a value of another type converted to the instance member's type,
// one that cannot be skipped with 10 alone; no description of the instance (answered 0 or 30)
// is 13; the unit formula; all skipped silently.
TEST_F(UpdateWalkTest, ConfigurationValuesAreConvertedAndIncompatibleOnesSkippedAlone) {
  target()->cfgDouble = true;
  offerCfgVar({value("text", 1, VT_BSTR), test_support::bstr("abc")}, {0, true, value("text", 2, VT_R4)});
  offerCfgVar({value("number", 1, VT_R8), r8(2.5)}, {0, true, value("number", 2, VT_R4)});
  offerCfgVar({value("undescribed"), r8(1)}, {0, false, value("undescribed")});
  offerCfgVar({value("partly"), r8(1)}, {30, false, value("partly")});
  offerCfgVar({value("temperature", 1, VT_R8, kCelsius), r8(100)},
              {0, true, value("temperature", 1, VT_R8, kFahrenheitRow)});
  update(CBOFrameThread::kStepConfig);
  EXPECT_EQ(progress->finishedResults(), std::vector<DWORD>{0}) << tracelog::text();
  EXPECT_TRUE(helpIds().empty());
  ASSERT_EQ(writtenNames(), (std::vector<std::string>{"number", "temperature"}));
  EXPECT_EQ(target()->written[0].second.vt, VT_R4);
  EXPECT_EQ(target()->written[0].second.fltVal, 2.5f);
  EXPECT_NEAR(target()->written[1].second.dblVal, 212.0, 1e-9);
}

}  // namespace
}  // namespace bo_test
