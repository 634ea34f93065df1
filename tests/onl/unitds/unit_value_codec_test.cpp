/*
 * Encodes values into a byte buffer and decodes them again through CUnitDataHelper, checking the
 * exact bytes, the return codes and the traced warnings. Each codec test puts one variable in a
 * UnitDsSegment, fills its VARIANT with makeValue, and passes the segment, a buffer, a host
 * object, a context and a current object to the codec. The host object decides the byte order, so
 * tests that depend on it set it on the device first. Trace records are shared state: warnings()
 * empties them, so a count covers what happened since the previous call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../base/st/symacc/sy_decode_world.h"
#include "../../co/trace/fake_trace_library.h"
#include "base/st/symacc/conv/sy_variant_convert.h"
#include "onl/unitds/unit_data_helper.h"
#include "platform/com_runtime.h"
#include "platform/combstr.h"
#include "testhost/device.h"
#include "variant_text.h"

const fake::InstallAsProcessLoader g_unitdsTraces;

namespace {

using Bytes = std::vector<BYTE>;

// The value VARIANT of a case, made from its text and its VARIANT type.
void makeValue(VARIANT& v, VARTYPE vt, const char* text) {
  // Clearing first frees what an earlier call left in v, since some tests give the same variable a
  // second value.
  VariantClear(&v);
  VARIANT source;
  source.vt = VT_BSTR;
  // Detach hands the string to source, so the VariantClear below is what frees it. The conversion
  // makes the typed value: "171" with VT_UI1 becomes the byte 0xAB.
  source.bstrVal = CComBSTR(text).Detach();
  // ASSERT_EQ returns from the enclosing function, which must therefore return void; a failure
  // here ends makeValue but not the calling test.
  ASSERT_EQ(VariantChangeType(&v, &source, 0, vt), S_OK) << text;
  VariantClear(&source);
}

// One encoding: the value written (as text of a VARIANT type), its bytes in the device's
// order when that is the host's (little-endian) and when it is swapped (big-endian), and what
// reading the bytes gives back.
struct EncodingCase {
  LONG typeSpec;
  VARTYPE writeAs;
  const char* written;
  Bytes native;
  Bytes swapped;
  VARTYPE readAs;
  const char* read;
};

const std::vector<EncodingCase>& encodingCases() {
  // Times are milliseconds and dates are day numbers with 1992-01-01 as day 1. T#1s is 1000 =
  // 0x3E8, and TOD#1:2:3.004 is 3723004 = 0x38CEFC. In the date and time case 12:00:00 is 43200000
  // = 0x02932E00, followed by day 2. The text read back can differ from the text written, as
  // minutes and seconds come back without padding.
  static const std::vector<EncodingCase> cases = {
      {UDS_BOOL, VT_UI1, "1", {0x01}, {0x01}, VT_UI1, "1"},
      {UDS_BYTE, VT_UI1, "171", {0xAB}, {0xAB}, VT_UI1, "171"},
      {UDS_USINT, VT_I4, "200", {0xC8}, {0xC8}, VT_UI1, "200"},
      {UDS_SINT, VT_I4, "-2", {0xFE}, {0xFE}, VT_I1, "-2"},
      {UDS_WORD, VT_I4, "4660", {0x34, 0x12}, {0x12, 0x34}, VT_UI2, "4660"},
      {UDS_UINT, VT_I4, "65535", {0xFF, 0xFF}, {0xFF, 0xFF}, VT_UI2, "65535"},
      {UDS_INT, VT_I4, "-2", {0xFE, 0xFF}, {0xFF, 0xFE}, VT_I2, "-2"},
      {UDS_DWORD, VT_UI4, "287454020", {0x44, 0x33, 0x22, 0x11}, {0x11, 0x22, 0x33, 0x44}, VT_UI4, "287454020"},
      {UDS_UDINT, VT_UI4, "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, VT_UI4, "4294967295"},
      {UDS_TASK_ID, VT_UI4, "258", {0x02, 0x01, 0, 0}, {0, 0, 0x01, 0x02}, VT_UI4, "258"},
      {UDS_DINT, VT_I4, "-3", {0xFD, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFD}, VT_I4, "-3"},
      {UDS_MEMADR, VT_I4, "65536", {0, 0, 0x01, 0}, {0, 0x01, 0, 0}, VT_I4, "65536"},
      {UDS_ALARM_ID, VT_I4, "17", {0x11, 0, 0, 0}, {0, 0, 0, 0x11}, VT_I4, "17"},
      {UDS_REAL, VT_R4, "1.5", {0, 0, 0xC0, 0x3F}, {0x3F, 0xC0, 0, 0}, VT_R4, "1.5"},
      {UDS_LREAL, VT_R8, "1.5", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, VT_R8, "1.5"},
      {UDS_TIME, VT_BSTR, "T#1s", {0xE8, 0x03, 0, 0}, {0, 0, 0x03, 0xE8}, VT_BSTR, "T#1s"},
      {UDS_DATE, VT_BSTR, "D#1992-01-02", {0x02, 0, 0, 0}, {0, 0, 0, 0x02}, VT_BSTR, "D#1992-01-02"},
      {UDS_TOD, VT_BSTR, "TOD#1:2:3.004", {0xFC, 0xCE, 0x38, 0}, {0, 0x38, 0xCE, 0xFC}, VT_BSTR, "TOD#1:2:3.004"},
      // Each of the two words reversed on its own: time of day, then the day.
      {UDS_DT,
       VT_BSTR,
       "DT#1992-01-02-12:00:00",
       {0x00, 0x2E, 0x93, 0x02, 0x02, 0, 0, 0},
       {0x02, 0x93, 0x2E, 0x00, 0, 0, 0, 0x02},
       VT_BSTR,
       "DT#1992-01-02-12:0:0"},
      {UDS_STRING, VT_BSTR, "abc", {8, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0}, {8, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0}, VT_BSTR,
       "abc"},
      // A string's characters are the ANSI code page's bytes, as reading widens them: the euro
      // sign is 0x80 and S with caron 0x8A, not their code points' low bytes.
      {UDS_STRING, VT_BSTR, "\x80\x8A", {8, 2, 0x80, 0x8A, 0, 0, 0, 0, 0, 0}, {8, 2, 0x80, 0x8A, 0, 0, 0, 0, 0, 0},
       VT_BSTR, "\x80\x8A"},
  };
  return cases;
}

// The variables sit at this offset of a buffer this long, so that bytes before and behind
// them show.
constexpr LONG kOffset = 3;
constexpr DWORD kBufferLength = 20;
// Two leading bytes and eight characters. In the cases "abc" is stored as 8 (the room for
// characters), 3 (the characters in use), the text, and zeros up to ten bytes.
constexpr DWORD kStringSize = 10;

// A device double (its byte order settable) in the world of the decoders, whose project is
// the context and whose current object the device reference.
class UnitValueCodecTest : public sytest::DecodeWorld {
 protected:
  // COM is initialised before any object of the world or the device exists. The trace state is
  // reset last, so that records made during set-up don't count as warnings of a test.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    DecodeWorld::SetUp();
    online = testhost::make<testhost::CHostDevice>();
    fake::state().reset();
  }
  void TearDown() override {
    // The device has to go before CoUninitialize; left to the member's destructor, it would be
    // released after COM had been shut down.
    online.Release();
    CoUninitialize();
  }
  IUnknown* hostObject() { return static_cast<IJ6Online*>(online.p); }
  // Serves as the codec's context and, in the byte order test, also as a host object that is not a
  // device.
  IUnknown* context() { return static_cast<IMC_Context*>(project.p); }

  static UnitDsVariable variable(LONG typeSpec, DWORD size, LONG offset = kOffset) {
    UnitDsVariable v;
    v.name = "v";
    v.typeSpec = typeSpec;
    v.size = size;
    v.offset = offset;
    // Variables are marked for writing by default; a test that wants one skipped clears the mark
    // itself. The VARIANT stays empty until makeValue fills it.
    v.write = true;
    v.value.typeSpec = typeSpec;
    // Strings need their declared size in the value as well as in the variable, while other types
    // leave it at 0.
    v.value.stringSize = typeSpec == UDS_STRING ? kStringSize : 0;
    return v;
  }
  // The length given here is stored in the segment and is separate from the size of the vector
  // passed to the codec, so a test with a buffer of another length must pass that length too.
  static UnitDsSegment segmentOf(UnitDsVariable v, DWORD length = kBufferLength) {
    UnitDsSegment s;
    s.dataLength = length;
    s.variables.push_back(std::move(v));
    return s;
  }
  // The codec's warnings; the object-name parser's step traces (missed conditions) aside.
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const fake::TraceRecord& r : fake::state().takeRecords())
      if (r.level == TRACE_WARNING && r.header.find("CStateGraphInterpreter") == std::string::npos)
        out.push_back(r.message);
    // Reading the warnings uses them up: a second call with no codec call in between returns an
    // empty list. Tests keep the result when they need both its size and its texts.
    fake::state().reset();
    return out;
  }

  CComPtr<testhost::CHostDevice> online;
};

// Writes each value, compares the entire buffer, then reads the same bytes into a new segment,
// first in the host's byte order and then swapped.
TEST_F(UnitValueCodecTest, EachTypeSpecEncodesAndDecodesInEitherByteOrder) {
  for (const bool swapped : {false, true}) {
    online->setRemoteEndian(swapped ? YDB_ORDER_BIG : YDB_ORDER_LITTLE);
    for (const EncodingCase& c : encodingCases()) {
      SCOPED_TRACE(std::string(c.written) + (swapped ? " swapped" : " native"));
      const Bytes& bytes = swapped ? c.swapped : c.native;
      UnitDsSegment segment = segmentOf(variable(c.typeSpec, static_cast<DWORD>(bytes.size())));
      makeValue(segment.variables[0].value.value.get(), c.writeAs, c.written);
      Bytes buffer(kBufferLength, 0);
      ASSERT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, buffer, context(), object()), 0);
      Bytes expected(kBufferLength, 0);
      // All bytes other than the encoding must still be zero. A four-byte value fills indexes 3 to
      // 6, so a write that strays to index 2 or 7 fails the comparison.
      std::copy(bytes.begin(), bytes.end(), expected.begin() + kOffset);
      EXPECT_EQ(buffer, expected);
      EXPECT_TRUE(warnings().empty());

      // A new segment with an empty value, so that the text checked below can only come from the
      // buffer and not from the value that was written.
      UnitDsSegment back = segmentOf(variable(c.typeSpec, static_cast<DWORD>(bytes.size())));
      ASSERT_EQ(CUnitDataHelper::readBufferToVarList(hostObject(), back, buffer, context(), object()), 0);
      const VARIANT& read = back.variables[0].value.value.get();
      // The type read follows the type spec and not the type written: 200 goes in as VT_I4 for
      // UDS_USINT and comes back as VT_UI1.
      EXPECT_EQ(read.vt, c.readAs);
      EXPECT_EQ(textOf(read), c.read);
    }
  }
}

TEST_F(UnitValueCodecTest, AStringLongerThanItsDeclaredSizeAllowsKeepsItsZeroBytes) {
  struct Case {
    std::string text;
    Bytes bytes;  // of the declared 10
    size_t warnings;
  };
  // Eight characters and the two leading bytes fill the ten exactly. Nine would need eleven, and
  // the value is then dropped whole rather than cut, leaving ten zero bytes. In the third case the
  // normalized literal is decoded before it is measured, so only its four characters are stored.
  const std::vector<Case> cases = {
      {"abcdefgh", {8, 8, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 0},
      {"abcdefghi", Bytes(kStringSize, 0), 1},  // 55, traced
      {SyVariantConvert::normalizeStringVal("a' b").chars(), {8, 4, 'a', '\'', ' ', 'b', 0, 0, 0, 0}, 0},
      {"'x' 'y'", Bytes(kStringSize, 0), 1},  // two literals: 11, traced
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UnitDsSegment segment = segmentOf(variable(UDS_STRING, kStringSize, 0));
    makeValue(segment.variables[0].value.value.get(), VT_BSTR, c.text.c_str());
    Bytes buffer(kBufferLength, 0);
    // A value that can't be encoded doesn't fail the call: the result is 0 in all four cases, and
    // only the warning tells the difference.
    EXPECT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, buffer, context(), object()), 0);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + kStringSize), c.bytes);
    const std::vector<std::string> traced = warnings();
    ASSERT_EQ(traced.size(), c.warnings);
    if (c.warnings != 0) {
      EXPECT_EQ(traced[0], "error writeToBinaryBuffer for variable v - value zeroed");
    }
  }
}

TEST_F(UnitValueCodecTest, AStringReadsAtMostItsDeclaredSizeLessTwo) {
  // The stored length 200 is larger than the string can hold, so reading stops after 10 - 2 = 8
  // characters. X and Y lie behind the variable and show whether the limit is kept.
  Bytes buffer = {8, 200, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'X', 'Y'};
  UnitDsSegment segment = segmentOf(variable(UDS_STRING, kStringSize, 0), static_cast<DWORD>(buffer.size()));
  ASSERT_EQ(CUnitDataHelper::readBufferToVarList(hostObject(), segment, buffer, context(), object()), 0);
  EXPECT_EQ(textOf(segment.variables[0].value.value.get()), "abcdefgh");
}

TEST_F(UnitValueCodecTest, AnObjectTravelsAsItsAddressAndReadsAsItsName) {
  online->setRemoteEndian(YDB_ORDER_BIG);
  UnitDsSegment segment = segmentOf(variable(UDS_ANYOBJECT, 4));
  makeValue(segment.variables[0].value.value.get(), VT_BSTR, "Axis");
  Bytes buffer(kBufferLength, 0);
  ASSERT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, buffer, context(), object()), 0);
  // The two words are swapped one by one. Reversing all four bytes as one number would give 0, 7,
  // 0, 1 instead.
  EXPECT_EQ(Bytes(buffer.begin() + kOffset, buffer.begin() + kOffset + 4), (Bytes{0, 1, 0, 7}))
      << "device part 1, object part 7, each word big-endian";

  UnitDsSegment back = segmentOf(variable(UDS_ANYOBJECT, 4));
  ASSERT_EQ(CUnitDataHelper::readBufferToVarList(hostObject(), back, buffer, context(), object()), 0);
  EXPECT_EQ(textOf(back.variables[0].value.value.get()), "Axis") << "without the prefix \"_to.\"";

  back = segmentOf(variable(UDS_ANYOBJECT, 4));
  ASSERT_EQ(CUnitDataHelper::readBufferToVarList(hostObject(), back, buffer, nullptr, object()), 0);
  EXPECT_EQ(textOf(back.variables[0].value.value.get()), "???") << "no context";

  Bytes zeros(kBufferLength, 0);
  ASSERT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, zeros, nullptr, object()), 0);
  EXPECT_EQ(zeros, Bytes(kBufferLength, 0)) << "without a context both words are 0";

  makeValue(segment.variables[0].value.value.get(), VT_BSTR, "NoSuchObject");
  ASSERT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, zeros, context(), object()), 0);
  EXPECT_EQ(zeros, Bytes(kBufferLength, 0));
  // No earlier step of this test collected the warnings, so the count of 1 also shows that the
  // successful write and the calls without a context traced none.
  EXPECT_EQ(warnings().size(), 1u) << "an unknown name keeps the zero bytes";
}

TEST_F(UnitValueCodecTest, VariablesOutsideTheBufferAndValuesWithoutEncoding) {
  struct Case {
    const char* what;
    LONG typeSpec;
    DWORD size;
    LONG offset;
    WORD read;
    WORD write;
  };
  // With 20 bytes a four-byte value fits at offset 16 (bytes 16 to 19) but not at 17, which would
  // need byte 20. The UDS_LREAL case declares size 1, which would fit at 16, yet it is refused
  // because the encoding takes eight bytes: the real length is checked too.
  const std::vector<Case> cases = {
      {"last byte", UDS_DINT, 4, kBufferLength - 4, 0, 0},
      {"one byte over", UDS_DINT, 4, kBufferLength - 3, 60, 60},
      {"before the buffer", UDS_BYTE, 1, -1, 60, 60},
      {"size smaller than the encoding", UDS_LREAL, 1, kBufferLength - 4, 60, 60},
      {"no encoding", 5, 8, 0, 10, 0},  // LWORD: traced on writing, zero bytes kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnitDsSegment segment = segmentOf(variable(c.typeSpec, c.size, c.offset));
    makeValue(segment.variables[0].value.value.get(), VT_I4, "1");
    Bytes buffer(kBufferLength, 0);
    EXPECT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, buffer, context(), object()), c.write);
    EXPECT_EQ(CUnitDataHelper::readBufferToVarList(hostObject(), segment, buffer, context(), object()), c.read);
  }
}

TEST_F(UnitValueCodecTest, AnEmptyValueOrAnUnmarkedVariableWritesNothing) {
  UnitDsSegment segment = segmentOf(variable(UDS_DINT, 4));
  Bytes buffer(kBufferLength, 0);
  // The value is still empty here, though the variable is marked for writing. The second call
  // turns this round, with a value but no mark, and the shared buffer shows that neither call
  // wrote.
  EXPECT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, buffer, context(), object()), 0);
  makeValue(segment.variables[0].value.value.get(), VT_I4, "5");
  segment.variables[0].write = false;
  EXPECT_EQ(CUnitDataHelper::writeVarListToBuffer(hostObject(), segment, buffer, context(), object()), 0);
  EXPECT_EQ(buffer, Bytes(kBufferLength, 0));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(UnitValueCodecTest, MustSwapFollowsTheDevicesByteOrder) {
  // Starting from true makes the first check meaningful, as the call has to set the flag to false
  // and can't just leave it alone.
  bool swap = true;
  online->setRemoteEndian(YDB_ORDER_LITTLE);
  EXPECT_EQ(CUnitDataHelper::mustSwap(hostObject(), swap), 0);
  EXPECT_FALSE(swap);
  online->setRemoteEndian(YDB_ORDER_BIG);
  EXPECT_EQ(CUnitDataHelper::mustSwap(hostObject(), swap), 0);
  EXPECT_TRUE(swap);
  EXPECT_EQ(CUnitDataHelper::mustSwap(context(), swap), 0xFFFF) << "a host object without a transport";
}

}  // namespace
