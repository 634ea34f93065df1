// The runtime error decoder: each component table through its reporter (boundaries, default
// row and its trace), the UPP lookups and reporter, the composed CFH report with its service,
// error and parameter parts and the handlers' modes, the IOM context text and its wrapper, and
// the runtime events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decoder_test_handler.h"
#include "onl/YDBservice/rt_error_decoder.h"

namespace {

using dectest::FakeTable;
using dectest::Recorder;
using dectest::Report;
using dectest::takeTraces;
using Traces = std::vector<std::string>;

// At namespace scope the object is constructed before the first test body runs and lives until the
// program ends, so the trace doubles are in place for each decoder call below.
const fake::InstallAsProcessLoader g_installTraceDoubles;

// Base of the tests below. The table comes before the handler because the handler is built on its
// address. Tests that compare complete report lists over several cases create a local Recorder per
// case instead of using this one.
class RtErrorDecoderTest : public ::testing::Test {
 protected:
  // Empties the shared trace state, which outlives a single test.
  void SetUp() override { takeTraces(); }
  FakeTable table;
  Recorder handler{&table};
};

// A reporter of one 16- or 32-bit code: the message reported (none: nothing), its result and
// the traces written.
struct SimpleCase {
  // Wide enough for both -1 and 0x80004004 as written; the lambda of each test narrows it to the
  // parameter type of its reporter.
  std::int64_t code;
  // No value means that the reporter must stay silent, which differs from reporting message 0 as
  // the TOC table does for code 0.
  std::optional<DWORD> message;
  DWORD result;
  Traces traces;
};

// Runs one reporter over its cases, with a new table and recorder for each so that no report
// carries over. The reporter comes as a plain function pointer, so the lambdas passed in must not
// capture anything; they adapt the differing signatures and cast the code.
void checkSimple(const char* reporter, const std::vector<SimpleCase>& cases,
                 DWORD (*report)(CmMessageHandler*, std::int64_t)) {
  for (const SimpleCase& c : cases) {
    SCOPED_TRACE(std::string(reporter) + " code " + std::to_string(c.code));
    FakeTable table;
    Recorder handler(&table);
    takeTraces();
    EXPECT_EQ(report(&handler, c.code), c.result);
    EXPECT_EQ(handler.numbers(), c.message ? std::vector<DWORD>{*c.message} : std::vector<DWORD>{});
    EXPECT_EQ(takeTraces(), c.traces);
    // Without a handler nothing is reported and the usual result comes back at once.
    EXPECT_EQ(report(nullptr, c.code), CRTErrorDecoder::kReported);
    // An unlisted code leaves no trace either, so the handler is tested before the table is
    // searched. For the same reason FWH code 0 returns kReported here, though it returns 0 with a
    // handler.
    EXPECT_TRUE(takeTraces().empty());
  }
}

// Builds the single level 3 trace expected for a code that falls to the default row. The code is
// printed in decimal, so 0x8005 appears as 32773.
Traces unlisted(const char* header, std::int64_t code) {
  return {"3:possible new enum value defined in " + std::string(header) + ": " + std::to_string(code)};
}

// The listed codes checked are 0, 1, 8, 81 and 82, and the neighbours 9, 80 and 83 fall to 50000
// with a trace. The code is cut to 16 bits, so 0x10001 counts as 1 and gives 4205.
TEST_F(RtErrorDecoderTest, TocTable) {
  const char* h = "toc_eng_service_def.hh";
  checkSimple("TOC",
              {{0, 0, 48, {}}, {1, 4205, 48, {}}, {8, 4212, 48, {}}, {9, 50000, 48, unlisted(h, 9)},
               {80, 50000, 48, unlisted(h, 80)}, {81, 4213, 48, {}}, {82, 4214, 48, {}},
               {83, 50000, 48, unlisted(h, 83)}, {0x10001, 4205, 48, {}}},
              [](CmMessageHandler* m, std::int64_t c) { return CRTErrorDecoder::reportLastTOCError(m, static_cast<WORD>(c)); });
}

// Here the result depends on the row: code 1 returns 167 and code 2 returns 12. Codes 10 and 11
// share message 4248 and result 148, while the default row returns 48.
TEST_F(RtErrorDecoderTest, RfaTableGivesTheEsCode) {
  const char* h = "ovsydbcomp.hh";
  checkSimple("RFA",
              {{0, 50000, 48, unlisted(h, 0)}, {1, 4135, 167, {}}, {2, 4136, 12, {}}, {5, 4139, 165, {}},
               {6, 4171, 138, {}}, {7, 4172, 57, {}}, {8, 4246, 27, {}}, {9, 4247, 21, {}},
               {10, 4248, 148, {}}, {11, 4248, 148, {}}, {12, 50000, 48, unlisted(h, 12)}},
              [](CmMessageHandler* m, std::int64_t c) { return CRTErrorDecoder::reportLastRFAError(m, static_cast<WORD>(c)); });
}

// The number 48 is both the default message and the result in this table. The code is a signed
// 16-bit value, so 0xFFFF arrives as -1 and is traced as -1.
TEST_F(RtErrorDecoderTest, TkiTableDefaultsToMessageNumber48) {
  const char* h = "ovsydbcomp.hh";
  checkSimple("TKI",
              {{-1, 48, 48, unlisted(h, -1)}, {0, 4084, 48, {}}, {1, 4129, 48, {}}, {2, 4130, 48, {}},
               {3, 4174, 48, {}}, {4, 4173, 48, {}}, {5, 4131, 48, {}}, {8, 4134, 48, {}},
               {9, 48, 48, unlisted(h, 9)}, {0xFFFF, 48, 48, unlisted(h, -1)}},
              [](CmMessageHandler* m, std::int64_t c) {
                return CRTErrorDecoder::reportLastTKIError(m, static_cast<SHORT>(c));
              });
}

// Code 0 reports nothing and returns 0. Codes 7 and 8 are a gap between listed rows. The code
// keeps its full 32 bits, unlike the TOC code: 0x10001 is not taken for 1 but falls to the default
// 4000 and is traced as 65537.
TEST_F(RtErrorDecoderTest, FwhTable) {
  const char* h = "fwh_eng_service_def.hh";
  checkSimple("FWH",
              {{0, std::nullopt, 0, {}}, {1, 4012, 48, {}}, {5, 4016, 48, {}}, {6, 4068, 48, {}},
               {7, 4000, 48, unlisted(h, 7)}, {8, 4000, 48, unlisted(h, 8)}, {9, 4202, 48, {}},
               {10, 4203, 48, {}}, {11, 4000, 48, unlisted(h, 11)}, {0x10001, 4000, 48, unlisted(h, 0x10001)}},
              [](CmMessageHandler* m, std::int64_t c) { return CRTErrorDecoder::reportLastFWHError(m, static_cast<DWORD>(c)); });
}

// Code 0 has a message of its own, 4084, and code 1 already takes the default row with its trace.
TEST_F(RtErrorDecoderTest, YdbTable) {
  checkSimple("YDB", {{0, 4084, 48, {}}, {1, 50000, 48, unlisted("ovsydbcomp.hh", 1)}},
              [](CmMessageHandler* m, std::int64_t c) { return CRTErrorDecoder::reportLastYDBError(m, static_cast<WORD>(c)); });
}

// E_ABORT counts as a whole; any other value by its low 16 bits; 0x8404 is the silent default.
TEST_F(RtErrorDecoderTest, Z4dosKeys) {
  const Traces none;
  // The trace prints the whole value as a signed int, not the 16-bit key used for the lookup:
  // 0x80004005 appears as -2147467259.
  auto z4 = [](std::int64_t value) {
    return Traces{"3:possible Z4dos error, value defined in Z4otbehx.h: " + std::to_string(static_cast<int>(value))};
  };
  // 0x80004004 gives 4907 only as a whole, since its low half 0x4004 alone is unlisted. 0x7FFF4116
  // is reduced to 0x4116 and gives 4910. 0x12348404 is reduced to 0x8404, which gives the same
  // 4000 as an unlisted value but writes no trace.
  checkSimple("Z4dos",
              {{0x80004004, 4907, 48, none}, {0x4004, 4000, 48, z4(0x4004)}, {0x011E, 4906, 48, none},
               {0x4022, 4904, 48, none}, {0x4061, 4908, 48, none}, {0x4107, 4907, 48, none},
               {0x410E, 4902, 48, none}, {0x4110, 4903, 48, none}, {0x4116, 4910, 48, none},
               {0x7FFF4116, 4910, 48, none}, {0x42A1, 4909, 48, none}, {0x42B3, 4912, 48, none},
               {0x4306, 4901, 48, none}, {0x8301, 4905, 48, none}, {0x8404, 4000, 48, none},
               {0x12348404, 4000, 48, none}, {0xD231, 4911, 48, none}, {0, 4000, 48, z4(0)},
               {0x80004005, 4000, 48, z4(0x80004005)}},
              [](CmMessageHandler* m, std::int64_t c) {
                return CRTErrorDecoder::reportLastZ4dosError(m, static_cast<DWORD>(c));
              });
}

// AES: codes 0 to 2 report nothing; the two texts are the parameters; 0xFFFF is the silent
// default.
TEST_F(RtErrorDecoderTest, AesTable) {
  const char* h = "aes_def_intf.hh";
  // In the rows checked the message is the code plus 4099 up to 7 (3 gives 4102) and the code plus
  // 4097 from 10 to 29 (10 gives 4107), because 8 and 9 are unlisted. Code 30 leaves this pattern
  // with 4190, as 4127 is the default message.
  checkSimple("AES",
              {{0, std::nullopt, 0, {}}, {2, std::nullopt, 0, {}}, {3, 4102, 48, {}}, {7, 4106, 48, {}},
               {8, 4127, 48, unlisted(h, 8)}, {9, 4127, 48, unlisted(h, 9)}, {10, 4107, 48, {}},
               {29, 4126, 48, {}}, {30, 4190, 48, {}}, {31, 4127, 48, unlisted(h, 31)},
               {0xFFFE, 4127, 48, unlisted(h, 0xFFFE)}, {0xFFFF, 4127, 48, {}}},
              [](CmMessageHandler* m, std::int64_t c) {
                return CRTErrorDecoder::reportLastAESError("a", "b", m, static_cast<WORD>(c));
              });
  CRTErrorDecoder::reportLastAESError("axis", nullptr, &handler, 3);
  // The null second text becomes an empty parameter, which the recorder drops from the end of the
  // list, so only "axis" is left.
  EXPECT_EQ(handler.reports, (std::vector<Report>{{4102, {"axis"}}}));
}

// The header error of a retain transfer: traced also without a handler.
TEST_F(RtErrorDecoderTest, CfhHeaderTable) {
  // This trace does not contain the code, so it is the same for each unlisted value.
  const Traces cfh{"3:unknown error code from CFH"};
  struct Case {
    int code;
    std::vector<DWORD> messages;
    Traces traces;
  };
  // Code 0 is silent. From 193 to 222 the checked ends are the code plus 4058: 193 gives 4251 and
  // 222 gives 4280. Code 223 gives 4282, not 4281, which serves as the frame for extended CFH
  // errors. The negative case shows that the code is compared as a signed int.
  const std::vector<Case> cases{{0, {}, {}},           {192, {50000}, cfh}, {193, {4251}, {}},
                                {222, {4280}, {}},     {223, {4282}, {}},   {224, {50000}, cfh},
                                {-2147467259, {50000}, cfh}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Recorder recorder(&table);
    CRTErrorDecoder::reportLastCFHYDBHeaderError(&recorder, c.code);
    EXPECT_EQ(recorder.numbers(), c.messages);
    EXPECT_EQ(takeTraces(), c.traces);
    CRTErrorDecoder::reportLastCFHYDBHeaderError(nullptr, c.code);
    EXPECT_EQ(takeTraces(), c.traces);
  }
}

// Checks the three lookups that turn a UPP number into an ES code. They differ in their fallback:
// errors and parameter codes give 48, access results give 0xFFFF, and the parameter codes write no
// trace at all.
TEST_F(RtErrorDecoderTest, UppMappers) {
  const auto response = [](const char* what) { return "4:response from UPP: '" + std::string(what) + "'"; };
  struct Case {
    int code;
    DWORD es;
    Traces traces;
  };
  // Error 7 has a blank before the colon in its trace, so that line is written out instead of
  // being built by response(). An unlisted error leaves two traces, and only the second carries
  // the number.
  const std::vector<Case> errors{
      {0, 0, {}},
      {1, 88, {response("resource problem")}},
      {7, 94, {"4:response from UPP : 'conversion of a unit failed'"}},
      {9, 48, {"4:unknown error response from target", "3:possible new enum value defined in uppdebtypes.hh: 9"}},
      {12, 88, {response("unable to save data (ressource problem)")}},
      {18, 152, {response("no test mode")}},
      {22, 47, {response("task does not exist")}},
      {55, 98, {response("fatal error")}},
      {68, 178, {response("too much units to change in RUN")}},
      {-1, 48, {"4:unknown error response from target", "3:possible new enum value defined in uppdebtypes.hh: -1"}},
  };
  for (const Case& c : errors) {
    SCOPED_TRACE("UPP error " + std::to_string(c.code));
    EXPECT_EQ(CRTErrorDecoder::mapUPPErrorOnESError(c.code), c.es);
    EXPECT_EQ(takeTraces(), c.traces);
  }
  // The quiet value that maps to 0 is 255 here, whereas 0 counts as unknown and gives 0xFFFF. 32
  // is listed and 33 is not.
  const std::vector<Case> results{
      {255, 0, {}},
      {0, 0xFFFF, {"4:unknown return value in response from UPP 0"}},
      {2, 153, {response("ressource problem")}},
      {5, 161, {response("invalid address (incorrect variable address)")}},
      {32, 164, {response("data value rejected")}},
      {33, 0xFFFF, {"4:unknown return value in response from UPP 33"}},
  };
  for (const Case& c : results) {
    SCOPED_TRACE("access result " + std::to_string(c.code));
    EXPECT_EQ(CRTErrorDecoder::mapUPPAccResultOnESError(c.code), c.es);
    EXPECT_EQ(takeTraces(), c.traces);
  }
  // Codes 1 and 5 map to the code plus 110, giving 111 and 115; 6 and 7 have values of their own,
  // and 0 and 8 on either side fall back to 48.
  const std::vector<std::pair<WORD, DWORD>> codes{{0, 48}, {1, 111}, {5, 115}, {6, 125}, {7, 184}, {8, 48}};
  for (const auto& [code, es] : codes) EXPECT_EQ(CRTErrorDecoder::mapUPPCodeOnESError(code), es) << code;
  EXPECT_TRUE(takeTraces().empty());
}

// Builds a record as the reporter reads it: the parameter code in the first two bytes, low byte
// first, then five 32-bit values from kValuesAt on in the same byte order. Code 1065 is 0x0429 and
// is stored as 0x29, 0x04.
UppErrorParameterRecord uppRecord(WORD code) {
  UppErrorParameterRecord record;
  record.bytes[0] = static_cast<BYTE>(code);
  record.bytes[1] = static_cast<BYTE>(code >> 8);
  // The values are chosen to expose decoding mistakes: -2 needs the sign kept, 300 needs more than
  // one byte, and 0x01020304 must come back as 16909060, where reversed bytes would give 67305985.
  const std::int32_t values[5] = {1, -2, 300, 0x01020304, 5};
  for (std::size_t i = 0; i < 5; ++i)
    for (std::size_t b = 0; b < 4; ++b)
      record.bytes[UppErrorParameterRecord::kValuesAt + 4 * i + b] = static_cast<BYTE>(values[i] >> (8 * b));
  return record;
}

// First message from the error, second from the parameter code modulo 1000 with the context and
// the record's five values; a parameter row's ES code replaces the response's.
TEST_F(RtErrorDecoderTest, UppReporter) {
  const std::vector<std::string> values{"#1", "#-2", "#300", "#16909060", "#5"};
  // Expected second message: the context text comes first, then the five record values in order.
  auto with = [&](DWORD number) {
    Report r{number, {"ctx"}};
    r.params.insert(r.params.end(), values.begin(), values.end());
    return r;
  };
  struct Case {
    int error;
    WORD parameter;
    DWORD result;
    std::vector<Report> reports;
    bool parameterTrace;
  };
  // Error 0 returns at once and ignores the record. Parameter 1002 is looked up as 2 and gives
  // 4018, 1000 as 0 and gives 50001, and 1001 as 1, which adds no message. Error 1 alone returns
  // 88, but parameter 65 turns that into 118; parameter 69 leaves the 98 of error 55 as it is. The
  // unlisted 5 and 74 give 4000 without parameters.
  const std::vector<Case> cases{
      {0, 2, 0, {}, false},
      {9, 2, 48, {{4000, {}}, with(4018)}, false},
      {1, 1002, 88, {{4001, {}}, with(4018)}, false},
      {12, 2002, 88, {{4001, {}}, with(4018)}, false},
      {3, 1001, 90, {{4003, {}}}, false},
      {3, 1000, 90, {{4003, {}}, with(50001)}, false},
      {22, 2, 47, {{4000, {}}, with(4018)}, false},
      {1, 1065, 118, {{4001, {}}, with(4153)}, false},
      {16, 63, 116, {{4223, {}}, with(4151)}, false},
      {18, 68, 178, {{4230, {}}, with(4250)}, false},
      {55, 69, 98, {{4011, {}}, with(4283)}, false},
      {55, 73, 98, {{4011, {}}, with(4287)}, false},
      {55, 1005, 98, {{4011, {}}, {4000, {}}}, true},
      {55, 74, 98, {{4011, {}}, {4000, {}}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("error " + std::to_string(c.error) + " parameter " + std::to_string(c.parameter));
    Recorder recorder(&table);
    const UppErrorParameterRecord record = uppRecord(c.parameter);
    takeTraces();
    EXPECT_EQ(CRTErrorDecoder::reportLastUPPError("ctx", &recorder, &c.error, &record), c.result);
    EXPECT_EQ(recorder.reports, c.reports);
    const Traces traces = takeTraces();
    // The trace names the parameter code as it stands in the record, 1005 and not the reduced 5.
    const std::string parameterTrace =
        "3:possible new enum value defined in upperrpar.hh: " + std::to_string(c.parameter);
    // Counted instead of compared as a whole list, because the traces of the error mapping are in
    // it too.
    EXPECT_EQ(std::count(traces.begin(), traces.end(), parameterTrace), c.parameterTrace ? 1 : 0);
  }
  const int error = 1;
  const UppErrorParameterRecord record = uppRecord(2);
  // A null error pointer or a null record ends the call before anything is reported, with 0xFFFF
  // and one trace each.
  EXPECT_EQ(CRTErrorDecoder::reportLastUPPError("ctx", &handler, nullptr, &record), 0xFFFFu);
  EXPECT_EQ(CRTErrorDecoder::reportLastUPPError("ctx", &handler, &error, nullptr), 0xFFFFu);
  EXPECT_EQ(takeTraces(), (Traces{"4:invalid parameters", "4:invalid parameters"}));
  EXPECT_TRUE(handler.reports.empty());
}

// ---- CFH

struct CfhCase {
  // One call of reportLastCFHError and the single message it must produce. The kind selects the
  // detail text, or with 0xFFFF and 0xFFFE the way in which number and index enter the message.
  const char* name;
  DWORD service;
  WORD code;
  WORD kind;
  WORD number;
  WORD index;
  bool extendedHandler;
  // A text that is not empty takes the place of the service lookup, so an unlisted service number
  // then causes no trace.
  const char* serviceText;
  Report expected;
  Traces traces;
};

class CfhTest : public RtErrorDecoderTest {
 protected:
  // Each run uses new recorders, so exactly one report is expected whatever ran before. The main
  // table writes "T" texts and the extended one "X" texts, which shows who formatted each part.
  void run(const CfhCase& c) {
    SCOPED_TRACE(c.name);
    Recorder main(&table);
    Recorder extended(&extendedTable);
    takeTraces();
    EXPECT_EQ(CRTErrorDecoder::reportLastCFHError(&main, c.service, c.code, c.kind, c.number, c.index,
                                                  c.extendedHandler ? &extended : nullptr, String(c.serviceText)),
              48u);
    ASSERT_EQ(main.reports.size(), 1u);
    EXPECT_EQ(main.reports[0], c.expected);
    // Both handlers have their own mode back before the report and after the call.
    EXPECT_EQ(main.reports[0].mode, dectest::kCallerMode.first);
    EXPECT_EQ(main.reports[0].extDisplay, dectest::kCallerMode.second);
    EXPECT_TRUE(main.modeRestored());
    EXPECT_TRUE(extended.modeRestored());
    // The extended handler lends its texts only; the composed message goes out through the main
    // handler.
    EXPECT_TRUE(extended.reports.empty());
    EXPECT_EQ(takeTraces(), c.traces);
  }
  FakeTable extendedTable{"X"};
};

// The usual frame is 4083 with service, error and detail text. Kind 0 has no detail and uses 4290,
// also for an extended error. Otherwise an extended error uses 4281 for CFH and 4101 for SVS, with
// an empty service text and no detail.
TEST_F(CfhTest, ServiceErrorAndDetailCompose) {
  // Bit 15 marks an extended error: 0x8005 without that bit is 5, and the extended table is asked
  // for 4005. Without an extended handler the CFH lookup keeps the bit and finds nothing, so the
  // trace shows 32773, while SVS clears it: 0x800A becomes 10 and gives T4163. ALH does not use
  // the extended handler even with the bit set. Service 0 gives an empty service text without a
  // trace, unlike the unlisted 7.
  const std::vector<CfhCase> cases{
      {"no service, error 5, kind 1", 0, 5, 1, 0, 0, false, "", {4083, {"", "T4065", "T4074"}}, {}},
      {"refused activation, kind 0", 152, 3, 0, 0, 0, false, "", {4290, {"T4058", "T4063"}}, {}},
      {"kind 0 with an extended error", 17, 0x8005, 0, 0, 0, true, "", {4290, {"", "X4005"}}, {}},
      {"service text given", 7, 1, 9, 0, 0, false, "own service", {4083, {"own service", "T4061", "T4082"}}, {}},
      {"unlisted service", 7, 1, 10, 0, 0, false, "", {4083, {"T50000", "T4061", "T4168"}},
       unlisted("glo_ydb_service_def.hh", 7)},
      {"error 0 is unlisted", 145, 0, 24, 0, 0, false, "", {4083, {"T4051", "T50000", "T4198"}},
       unlisted("cfh_eng_service_def.hh", 0)},
      {"last listed errors and kinds", 160, 82, 81, 0, 0, false, "", {4083, {"T4191", "T4243", "T4199"}}, {}},
      {"unlisted kind", 19, 25, 25, 0, 0, false, "", {4083, {"T4059", "T4288", "T50000"}},
       unlisted("cfh_eng_service_def.hh", 25)},
      {"extended CFH error", 146, 0x8005, 1, 0, 0, true, "", {4281, {"", "X4005"}}, {}},
      {"bit 15 without extended handler", 146, 0x8005, 1, 0, 0, false, "", {4083, {"T4052", "T50000", "T4074"}},
       unlisted("cfh_eng_service_def.hh", 0x8005)},
      {"SVS error", 149, 3, 1, 0, 0, false, "", {4083, {"T4054", "T4098", "T4074"}}, {}},
      {"SVS error 10, bit 15 cleared", 149, 0x800A, 2, 0, 0, false, "", {4083, {"T4054", "T4163", "T4075"}}, {}},
      {"SVS unlisted", 149, 11, 2, 0, 0, false, "", {4083, {"T4054", "T50000", "T4075"}},
       unlisted("svs_eng_service_def.hh", 11)},
      {"extended SVS error", 149, 0x8005, 1, 0, 0, true, "", {4101, {"", "X4005"}}, {}},
      {"ALH error", 150, 6, 1, 0, 0, false, "", {4083, {"T4053", "T4090", "T4074"}}, {}},
      {"ALH error 11", 150, 11, 1, 0, 0, true, "", {4083, {"T4053", "T4158", "T4074"}}, {}},
      {"ALH never extended", 150, 0x8001, 1, 0, 0, true, "", {4083, {"T4053", "T50000", "T4074"}},
       unlisted("alh_eng_service_def.hh", 0x8001)},
  };
  for (const CfhCase& c : cases) run(c);
}

TEST_F(CfhTest, ParameterKinds) {
  // The errors that the parameter message formats with the parameter and index texts.
  table.placeholders = {{4065, 2}, {4098, 2}, {4090, 2}};
  // Only 4005 takes parameters here; 4006 has none, so the 0xFFFE case shows the suffix appended
  // to a plain text.
  extendedTable.placeholders = {{4005, 2}};
  // With kind 0xFFFF number and index fill the placeholders of the error text. With 0xFFFE they
  // form the suffix " P0012[0003]", which takes the second place and moves the error text to the
  // third; an extended error gets it appended instead. If both are 0, either kind repeats the
  // error text as the detail. Four digits are a minimum width, so 12345 stays "P12345". With
  // 0xFFFF, SVS uses frame 4101 and ALH 4094.
  const std::vector<CfhCase> cases{
      {"0xFFFF with parameter", 151, 5, 0xFFFF, 12, 3, false, "", {4083, {"T4055", "T4065 P0012 0003"}}, {}},
      {"0xFFFF index only", 151, 5, 0xFFFF, 0, 7, false, "", {4083, {"T4055", "T4065 P0000 0007"}}, {}},
      {"0xFFFF without parameter", 151, 6, 0xFFFF, 0, 0, false, "", {4083, {"T4055", "T4066", "T4066"}}, {}},
      {"0xFFFF extended", 151, 0x8005, 0xFFFF, 12345, 3, true, "", {4281, {"", "X4005 P12345 0003"}}, {}},
      {"0xFFFF SVS keeps its frame", 149, 3, 0xFFFF, 1, 0, false, "", {4101, {"T4054", "T4098 P0001 0000"}}, {}},
      {"0xFFFF ALH keeps its frame", 150, 6, 0xFFFF, 1, 0, false, "", {4094, {"T4053", "T4090 P0001 0000"}}, {}},
      {"0xFFFE suffix replaces the error", 151, 6, 0xFFFE, 12, 3, false, "", {4083, {"T4055", " P0012[0003]", "T4066"}},
       {}},
      {"0xFFFE without parameter", 151, 6, 0xFFFE, 0, 0, false, "", {4083, {"T4055", "T4066", "T4066"}}, {}},
      {"0xFFFE extended appends", 151, 0x8006, 0xFFFE, 12, 3, true, "", {4281, {"", "X4006 P0012[0003]"}}, {}},
  };
  for (const CfhCase& c : cases) run(c);
}

TEST_F(CfhTest, TextsTheHandlerCannotFormatBecomeQuestionMarks) {
  // These are the service text for 152, the error text for 5 and the detail text for kind 1, so
  // each of the three parts fails on its own and the message still goes out.
  table.missing = {4058, 4065, 4074};
  run({"missing texts", 152, 5, 1, 0, 0, false, "", {4083, {"??", "??", "??"}}, {}});
  extendedTable.missing = {4005};
  // The numbers missing from the main table do not matter in this run, because the only text
  // formatted comes from the extended one.
  run({"missing extended text", 152, 0x8005, 1, 0, 0, true, "", {4281, {"", "??"}}, {}});
}

TEST_F(CfhTest, WithoutHandlerNothingIsFormatted) {
  FakeTable extendedOnly;
  Recorder extended(&extendedOnly);
  // The arguments would otherwise need the extended handler and trace the unlisted service 7, so
  // the empty lookups and traces show that the call ends before either step. The result is still
  // 48.
  EXPECT_EQ(CRTErrorDecoder::reportLastCFHError(nullptr, 7, 0x8005, 1, 0, 0, &extended, String()), 48u);
  EXPECT_TRUE(extendedOnly.looked.empty());
  EXPECT_TRUE(extended.modeRestored());
  EXPECT_TRUE(takeTraces().empty());
}

// ---- IOM

TEST_F(RtErrorDecoderTest, IomContextTextAndWrapper) {
  // The number of placeholders decides where the two context texts go; 4043, 4155 and 4232 have
  // none.
  table.placeholders = {{4042, 1}, {4048, 1}, {8001, 2}, {4228, 2}};
  struct Case {
    WORD code;
    const char* first;
    const char* second;
    const char* text;
    Traces traces;
  };
  // Without placeholders the texts follow a colon, joined by a comma, and a null or empty one is
  // left out with its separator. Code 3 puts the second text into the placeholder and the first
  // behind the colon, giving "T4042 B: A". Codes 7 and 12 take both texts in the message itself.
  // The unlisted 0 and 15 give the bare 4000 without any context.
  const std::vector<Case> cases{
      {4, "A", "B", "T4043: A, B", {}},
      {4, "", "B", "T4043: B", {}},
      {4, nullptr, nullptr, "T4043", {}},
      {1, "A", "", "T4155: A", {}},
      {14, "A", "B", "T4232: A, B", {}},
      {3, "A", "B", "T4042 B: A", {}},
      {9, "", "B", "T4048 B", {}},
      {7, "A", "B", "T8001 A B", {}},
      {12, "A", "B", "T4228 A B", {}},
      {0, "A", "B", "T4000", unlisted("iom_eng_service_def.hh", 0)},
      {15, "A", "B", "T4000", unlisted("iom_eng_service_def.hh", 15)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The IOM text is formatted in the handler's own mode: here the text alone.
    Recorder recorder(&table);
    recorder.setMsgMode({4, false});
    takeTraces();
    EXPECT_EQ(CRTErrorDecoder::reportLastIOMError(&recorder, c.code, c.first, c.second), 48u);
    // The finished text travels as the only parameter of the frame message 6133.
    EXPECT_EQ(recorder.reports, (std::vector<Report>{{6133, {c.text}}}));
    EXPECT_EQ(takeTraces(), c.traces);
    // The same text must come back from the getter without a report; a second recorder keeps the
    // two results apart.
    Recorder quiet(&table);
    quiet.setMsgMode({4, false});
    EXPECT_EQ(std::string(CRTErrorDecoder::getLastIOMErrorText(&quiet, c.code, c.first, c.second).chars()), c.text);
    EXPECT_TRUE(quiet.reports.empty());
    takeTraces();
  }
  String untouched("kept");
  // Without a handler the shared function returns 0xFFFF and leaves the output string alone. The
  // two wrappers do not pass that on: one returns its usual 48, the other an empty text.
  EXPECT_EQ(CRTErrorDecoder::reportOrGetIOMError(nullptr, 4, "A", "B", &untouched), 0xFFFFu);
  EXPECT_STREQ(untouched.chars(), "kept");
  EXPECT_EQ(CRTErrorDecoder::reportLastIOMError(nullptr, 4, "A", "B"), 48u);
  EXPECT_TRUE(CRTErrorDecoder::getLastIOMErrorText(nullptr, 4, "A", "B").empty());
  // A handler in another mode shows its severity word and number in front of the text.
  CRTErrorDecoder::reportLastIOMError(&handler, 4, "A", "B");
  ASSERT_EQ(handler.reports.size(), 1u);
  ASSERT_EQ(handler.reports[0].params.size(), 1u);
  // The search leaves the severity word open and fixes what follows it, the number and then the
  // text.
  EXPECT_NE(handler.reports[0].params[0].find(" 4043 T4043: A, B"), std::string::npos) << handler.reports[0].params[0];
  EXPECT_TRUE(handler.modeRestored());
}

TEST_F(RtErrorDecoderTest, RuntimeEvents) {
  // Events 1 to 7 each have a code of their own, in no regular order, such as 2 to 7 and 7 to 1.
  // Event 0 and the values outside, 8 and -1, give 0.
  const std::vector<std::pair<int, int>> cases{{0, 0}, {1, 2}, {2, 7}, {3, 4}, {4, 5},
                                               {5, 6}, {6, 10}, {7, 1}, {8, 0}, {-1, 0}};
  for (const auto& [event, code] : cases) {
    EXPECT_EQ(CRTErrorDecoder::matpEvent(event), code) << event;
    // The event is traced at level 1, below what takeTraces() returns by default, so the threshold
    // is lowered here. Unlisted events are traced in the same way as listed ones.
    EXPECT_EQ(takeTraces(TRACE_NOTE), Traces{"1:RT event " + std::to_string(event)});
  }
}

}  // namespace
