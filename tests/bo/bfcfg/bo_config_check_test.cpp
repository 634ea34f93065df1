// The complete configuration check of CBoConfig: external-check interfaces, the summary
// message 6008 and the setting that switches it off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../co/settings/settings_test_env.h"
#include "../../platform/scratch.h"
#include "../bf/bf_test_support.h"
#include "bo/bf/bf_boot_fkt_inst.h"
#include "bo/bf/bf_boot_fkt_typ_cont.h"
#include "bo/bf/bf_check_ext_helper.h"
#include "bo/bfcfg/bo_config.h"
#include "bo/bfcfg/cfg_codes.h"
#include "config_probe.h"
#include "testhost/objects.h"
#include "testhost/peer_objects.h"
#include "testhost/progress_sink.h"
#include "testhost/project.h"

using bftest::BfTable;
using bftest::TestTypCont;
using cfgtest::CConfigProbe;
using cfgtest::CfgCont;

namespace {

constexpr GUID kCheckedObject = platform::makeGuid("5A1E4C77-2B9D-4E08-8F3A-6C2D1B0E9F47");
constexpr DWORD kCheckMsg = 4711;
constexpr DWORD kSummaryMsg = 6008;
constexpr DWORD kRefusedMsg = 6040;
constexpr DWORD kModeWithTexts = 2;  // the display's mode that shows severity and text

// An instance whose check reports one message when told to.
class CheckingInst : public CBfBootFktInst {
 public:
  using CBfBootFktInst::CBfBootFktInst;
  // The message goes through the handler that the complete check passes in, which is how the check
  // comes to count an error.
  void check(CmMessageHandler* h) override {
    if (report) printErrorMsg(h, kCheckMsg, params());
  }
  // The accessor has to be looked at during the call, because the container lets go of it once the
  // check is over.
  void checkEx(CmMessageHandler*) override { sawExt = ext != nullptr && ext->getObjectAccessor() != nullptr; }
  // The parameters are static, so the pointers in the list stay valid after the return. All
  // instances share them, and none fills them in.
  static CmMsgParam** params() {
    static CmMsgParam p[9];
    static CmMsgParam* list[9] = {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]};
    return list;
  }
  bool report = false;
  bool sawExt = false;
  // Not owned: it points back to the container that created this instance.
  CBfCheckExtHelper* ext = nullptr;
};

// The container as the instance data part holds it: with the external-check part.
class CheckingCont : public CfgCont, public CBfCheckExtHelper {
 public:
  using CfgCont::CfgCont;
  // reportErrors is copied into the instance at creation, so changing it later does not affect an
  // instance that already exists. The raw pointer in mainInst is taken before ownership passes to
  // the caller and is valid only as long as the container keeps the instance.
  std::unique_ptr<CBfBootFktInst> createBfInst(const CBfInstID& id) override {
    auto inst = std::make_unique<CheckingInst>(id, types()->bfTypeOf(id.getSID()), this, symbTable(), &constants());
    inst->report = reportErrors;
    inst->ext = this;
    mainInst = inst.get();
    return inst;
  }
  bool reportErrors = false;
  CheckingInst* mainInst = nullptr;
};

// The constructor places the object in a project but leaves the container unbound. Tests call bind
// to choose whether the check finds an error; the one about an unbound container leaves it out.
class ConfigCheckTest : public ::testing::Test {
 protected:
  ConfigCheckTest() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    table.fillWithSymbols(types);
    config = testhost::make<CConfigProbe>();
    config->startIn(GS_Exclusive);
    project = testhost::make<testhost::CHostProject>();
    testhost::ProjectObject object;
    object.name = "Heater_1";
    project->setObject(kCheckedObject, object);
    config->CObjIdHolder::init(kCheckedObject);
    config->setContext(project->contextOf(kCheckedObject));
    sink = testhost::make<testhost::CRecordingProgress>();
    checker = testhost::make<testhost::CHostObjectAccessor>();
  }
  ~ConfigCheckTest() override {
    config.Release();
    project.Release();
    sink.Release();
    checker.Release();
    CoUninitialize();
  }

  // The flag comes before init, because an instance takes it over when it is created.
  void bind(bool withErrors) {
    cont.reportErrors = withErrors;
    ASSERT_TRUE(cont.init());
    ASSERT_TRUE(config->setBfInstCont(&cont, 0));
  }

  // Counts over everything the sink has shown since it was made, not just the last check, so a
  // test with several checks has to compare running totals.
  size_t shown(DWORD number) const {
    size_t n = 0;
    for (const testhost::ShownMessage& m : sink->messages()) {
      if (m.text.find(numberText(number)) != std::u16string::npos) ++n;
    }
    return n;
  }

  // Decimal digits are plain ASCII, so widening them one by one gives correct UTF-16.
  static std::u16string numberText(DWORD number) {
    const std::string digits = std::to_string(number);
    return std::u16string(digits.begin(), digits.end());
  }

  // The texts of the messages that carry `number`, shown from the `from`th message on.
  std::vector<std::u16string> textsFrom(size_t from, DWORD number) const {
    std::vector<std::u16string> texts;
    const std::vector<testhost::ShownMessage> all = sink->messages();
    for (size_t i = from; i < all.size(); ++i) {
      if (all[i].text.find(numberText(number)) != std::u16string::npos) texts.push_back(all[i].text);
    }
    return texts;
  }

  // The summary text of a complete check with errors in the selected language; empty unless
  // this check showed exactly one.
  std::u16string checkedSummary() {
    sink->setMsgMode(kModeWithTexts, FALSE);
    // Remembers where this check's messages begin, so that summaries of earlier checks in the same
    // sink are not counted.
    const size_t before = sink->messages().size();
    DWORD ret = 0;
    EXPECT_EQ(config->checkCfgAll(ESProtectObject, sink, checkerUnk(), &ret), S_OK);
    EXPECT_EQ(ret, 0xBE130053u);
    const std::vector<std::u16string> summaries = textsFrom(before, kSummaryMsg);
    EXPECT_EQ(summaries.size(), 1u);
    // With none or several summaries the result is empty, so a caller's search for its text fails
    // too instead of matching a wrong message.
    return summaries.size() == 1 ? summaries[0] : std::u16string();
  }

  IUnknown* checkerUnk() const { return checker.p; }

  settings_test::SettingsEnvironment env;
  BfTable table;
  TestTypCont types{&table.holder};
  // Table, types and container are declared in this order because each takes the address of an
  // earlier one. The object that points to the container is released in the destructor body,
  // before any of them goes away.
  CheckingCont cont{&table.holder, &types};
  CComPtr<CConfigProbe> config;
  CComPtr<testhost::CHostProject> project;
  CComPtr<testhost::CRecordingProgress> sink;
  CComPtr<testhost::CHostObjectAccessor> checker;
};

}  // namespace

TEST_F(ConfigCheckTest, ErrorsGiveTheSummaryUnlessSwitchedOff) {
  bind(true);
  DWORD ret = 0;
  ASSERT_EQ(config->checkCfgAll(ESProtectObject, sink, checkerUnk(), &ret), S_OK);
  EXPECT_EQ(ret, 0xBE130053u);
  EXPECT_EQ(shown(kSummaryMsg), 1u);
  EXPECT_TRUE(cont.mainInst->sawExt);
  EXPECT_FALSE(cont.getObjectAccessor());  // released after the check
  // The callback's finish carries the same code that the caller gets in `ret`.
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0xBE130053});

  // Written between two checks of the same object, so the setting must be read anew for each check
  // and not just once at the start.
  env.writeRegistry(std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\QVX\\4.1\\Corvia\\checkerror]\n") +
                    "\"off\"=dword:00000001\n");
  ASSERT_EQ(config->checkCfgAll(ESProtectObject, sink, checkerUnk(), &ret), S_OK);
  // The instance still reports its error, but with the setting on, the check as a whole answers 0
  // as well as leaving out the summary.
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(shown(kSummaryMsg), 1u);  // no second summary
}

TEST_F(ConfigCheckTest, NoErrorsNoSummaryWhateverTheSetting) {
  bind(false);
  // Starts at 5 so that the 0 expected below must have been written by the check.
  DWORD ret = 5;
  ASSERT_EQ(config->checkCfgAll(ESProtectObject, sink, checkerUnk(), &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(shown(kSummaryMsg), 0u);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{0});
}

TEST_F(ConfigCheckTest, RefusedExternalCheckerStopsBeforeTheCheck) {
  bind(true);
  // Neither a missing checker nor one that is no object accessor lets the check run.
  IUnknown* notAnAccessor = static_cast<IMC_ProcessProgress*>(sink);
  size_t refusals = 0;
  // The cast gives both list entries the same type, without which the loop's list could not be
  // deduced.
  for (IUnknown* refused : {static_cast<IUnknown*>(nullptr), notAnAccessor}) {
    DWORD ret = 0;
    ASSERT_EQ(config->checkCfgAll(ESProtectObject, sink, refused, &ret), S_OK);
    EXPECT_EQ(ret, 0xBE13002Au);
    EXPECT_EQ(shown(kCheckMsg), 0u);
    // The sink keeps the messages of both rounds, so the expected total is 1 after the first
    // refusal and 2 after the second.
    EXPECT_EQ(shown(kRefusedMsg), ++refusals) << "the caller is told why";
    EXPECT_EQ(shown(kSummaryMsg), 0u);
    EXPECT_FALSE(cont.getContext());
  }
}

// Unlike a refused checker, which gives S_OK with a code, this fails the call itself. The callback
// still hears a finish, so a waiting caller is not left hanging.
TEST_F(ConfigCheckTest, UnboundContainerIsReportedAndFails) {
  DWORD ret = 0;
  EXPECT_EQ(config->checkCfgAll(ESProtectObject, sink, checkerUnk(), &ret), E_FAIL);
  EXPECT_EQ(ret, CFG_RET_INTERNAL);
  EXPECT_EQ(sink->finishedResults(), std::vector<DWORD>{CFG_RET_INTERNAL});
}

TEST_F(ConfigCheckTest, SummaryFollowsTheSelectedLanguageFromCheckToCheck) {
  bind(true);
  struct Case {
    const char* language;
    const char16_t* summary;
  };
  // Going back to "b" at the end shows that a language already used once is picked up again after
  // another.
  constexpr Case kCases[] = {{"b", u"Die Konfigurationspr\u00fcfung hat Fehler gefunden"},
                             {"a", u"The configuration check found errors"},
                             {"b", u"Die Konfigurationspr\u00fcfung hat Fehler gefunden"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.language);
    env.selectLanguage(c.language);
    EXPECT_NE(checkedSummary().find(c.summary), std::u16string::npos) << "texts of an earlier language kept";
  }
}

TEST_F(ConfigCheckTest, ChecksOfOneLanguageReadItsLibraryOnce) {
  bind(true);
  scratch::TempDir dir;
  // The scratch directory is added behind the regular one, so the other languages still find their
  // libraries.
  const std::string path = std::string(QVX_STANDIN_LIBRARY_DIR) + ":" + dir.str();
  scratch::EnvVar libraries("QVX_LIBRARY_PATH", path.c_str());
  const std::string library = dir.file("j6bx00tq.strings");  // library names are taken in lower case
  // The file must exist before the first check in language "Q", as that is when its texts are
  // read.
  scratch::writeFile(library, "6008 2 0 6008 First reading\n");
  env.selectLanguage("Q");
  EXPECT_NE(checkedSummary().find(u"First reading"), std::u16string::npos);
  // A second check of the same language takes the texts it already read: the changed file is
  // not read again.
  scratch::writeFile(library, "6008 2 0 6008 Second reading\n");
  EXPECT_NE(checkedSummary().find(u"First reading"), std::u16string::npos);
  // Texts are kept per language: changing to "a" must not bring up the ones kept for "Q".
  env.selectLanguage("a");
  EXPECT_NE(checkedSummary().find(u"The configuration check found errors"), std::u16string::npos);
}
