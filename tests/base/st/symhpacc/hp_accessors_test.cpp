// The high-priority accessors on the test's own thread: set-up with the protection token, the
// connection they open and close, the variable of a symbol accessor and its writes on the
// device double, the process-data kinds' addresses.
#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symhpacc/hp_pzd_acc.h"
#include "base/st/symhpacc/hp_sym_acc.h"
#include "base/st/symhpacc/hp_connection.h"
#include "hp_fixtures.h"
#include "onl/IVarService/ivar_sym_access.h"

namespace {

using hptest::HighPrioWorld;
using test_support::bitsOf;
using test_support::r4;

// Returns an accessor the caller owns. CreateInstance hands out an object without a reference, so
// the CComPtr built from it takes the first one and its release destroys the object. If the
// creation fails, the test is marked failed but runs on with a null pointer.
template <class Acc>
CComPtr<Acc> newAccessor() {
  CComObject<Acc>* created = nullptr;
  EXPECT_EQ(CComObject<Acc>::CreateInstance(&created), S_OK);
  return CComPtr<Acc>(created);
}

// Because the world is a base class, the apartment and the doubles exist before acc is created,
// and acc is released before the world's destructor calls CoUninitialize. Turning the world into a
// member declared after acc would reverse both.
class HighPrioSymAcc : public ::testing::Test, public HighPrioWorld {
 protected:
  DWORD setUp(DWORD token = ESProtectObject) {
    // A method reports in two places: the HRESULT, and a result code in ret. Starting from 0xDEAD
    // makes a method that returns S_OK without filling ret fail the caller's comparison.
    DWORD ret = 0xDEAD;
    EXPECT_EQ(acc->setOnlineAccess(token, online(), 0, ctx(), &ret), S_OK);
    return ret;
  }
  DWORD setVar(ESVarAddress entry, VARIANT value) {
    DWORD ret = 0xDEAD;
    EXPECT_EQ(acc->setVarAccess(ESProtectObject, entry, value, &ret), S_OK);
    return ret;
  }
  DWORD write(VARIANT value) {
    DWORD ret = 0xDEAD;
    EXPECT_EQ(acc->writeValue(value, &ret), S_OK);
    return ret;
  }
  CComPtr<CHighPrioSymAcc> acc = newAccessor<CHighPrioSymAcc>();
};

// Set up, the variable set, a write lands on the device; shut down closes the connection and
// later writes are not online.
TEST_F(HighPrioSymAcc, WritesTheVariableBetweenOpenAndClose) {
  EXPECT_EQ(setUp(), 0u);
  ASSERT_EQ(service().calls().size(), 1u);
  EXPECT_EQ(service().calls()[0].method, "open");
  EXPECT_EQ(service().calls()[0].options, 6u);
  EXPECT_EQ(service().calls()[0].conType, CHighPrioSymAcc::kConTypePG);
  EXPECT_EQ(setVar(realVariable(), r4(0).v), 0u);
  EXPECT_EQ(write(r4(2.5f).v), 0u);
  // The device double holds the variable as raw bits, so the REAL is compared through bitsOf; 2.5f
  // is 0x40200000 in single precision.
  EXPECT_EQ(device->variable({hptest::kObject, hptest::kVarAddress}), bitsOf(2.5f));
  EXPECT_EQ(acc->shutDown(ESProtectObject), S_OK);
  ASSERT_EQ(service().calls().size(), 2u);
  EXPECT_EQ(service().calls()[1].method, "close");
  EXPECT_EQ(write(r4(1.0f).v), kHpRetNotOnline);
  // The device still holds 2.5, so the write of 1.0 was refused before it reached the device, not
  // merely reported as failed.
  EXPECT_EQ(device->variable({hptest::kObject, hptest::kVarAddress}), bitsOf(2.5f));
}

TEST_F(HighPrioSymAcc, AWrongTokenIsAProtectionError) {
  // A refused token is no failed call: setUp still sees S_OK, and only ret carries the protection
  // error. The empty call list shows that the token is checked before any connection is opened.
  EXPECT_EQ(setUp(0x1234), kHpRetProtection);
  EXPECT_TRUE(service().calls().empty());
  DWORD ret = 0;
  EXPECT_EQ(acc->setVarAccess(0x1234, realVariable(), r4(0).v, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetProtection);
  EXPECT_EQ(acc->shutDown(0x1234), S_OK);
  EXPECT_TRUE(service().calls().empty());
}

TEST_F(HighPrioSymAcc, AFailedOpeningIsTheHostsResult) {
  // The opening can fail in two ways. Here the service's call succeeds but its own result is 0x77,
  // which the accessor passes on unchanged; with E_FAIL below there is no usable result, and the
  // accessor answers with its own code.
  service().setOpenResult(S_OK, 0x77);
  EXPECT_EQ(setUp(), 0x77u);
  service().setOpenResult(E_FAIL, 0);
  EXPECT_EQ(setUp(), kHighPrioConnectFailed);
}

// One variable per accessor, no arrays, known address kinds only; a write of another VARIANT
// type than the variable's sends nothing.
TEST_F(HighPrioSymAcc, VariableRefusals) {
  EXPECT_EQ(setUp(), 0u);
  EXPECT_EQ(write(r4(1.0f).v), kHpRetNoAddress);
  ESVarAddress unknownKind = realVariable();
  // No address kind has the form 7. The refused entry must leave the accessor without a variable,
  // which is why the write after it still finds no address.
  unknownKind.tis.form = 7;
  EXPECT_EQ(setVar(unknownKind, r4(0).v), kHpRetBadAddress);
  EXPECT_EQ(write(r4(1.0f).v), kHpRetNoAddress);
  VARIANT array;
  VariantInit(&array);
  // Only the type is set and no array is attached, so the refusal has to come from vt alone.
  array.vt = VT_ARRAY | VT_R4;
  EXPECT_EQ(setVar(realVariable(), array), kHpRetNotSupported);
  // The two refusals before did not use up the accessor's one variable; this call does, and
  // repeating it is refused even with the same address.
  EXPECT_EQ(setVar(realVariable(), r4(0).v), 0u);
  EXPECT_EQ(setVar(realVariable(), r4(0).v), kHpRetNotSupported);
  // Requests are compared with this count, not with zero, so the check covers just the write of
  // the wrong type.
  const size_t before = device->requests().size();
  VARIANT i2;
  VariantInit(&i2);
  i2.vt = VT_I2;
  i2.iVal = 3;
  EXPECT_EQ(write(i2), kHpRetFailed);
  EXPECT_EQ(device->requests().size(), before);
}

// Each kind opens its own connection type; only the two-variable kind takes addresses, two.
TEST(HighPrioPZDAcc, KindsOpenTheirConnectionTypes) {
  // Declared before the accessors so that it is destroyed after them; its destructor ends the
  // apartment they live in.
  HighPrioWorld world;
  struct Case {
    const char* name;
    CComPtr<CHighPrioPZDAcc> acc;
    DWORD conType;
  };
  std::array<Case, 3> cases{{
      {"TODrv", CComPtr<CHighPrioPZDAcc>(newAccessor<CHighPrioPZDTODrvAcc>().p), 2},
      {"SdDv", CComPtr<CHighPrioPZDAcc>(newAccessor<CHighPrioPZDSdDvAcc>().p), 0},
      {"SdTO", CComPtr<CHighPrioPZDAcc>(newAccessor<CHighPrioPZDSdTOAcc>().p), 1},
  }};
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    DWORD ret = 0xDEAD;
    ASSERT_EQ(cases[i].acc->setOnlineAccess(ESProtectObject, world.online(), 0, world.ctx(), &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    // The accessors share one connection service and none is shut down inside the loop, so call i
    // is the opening of case i.
    ASSERT_EQ(world.service().calls().size(), i + 1);
    EXPECT_EQ(world.service().calls()[i].conType, cases[i].conType);
  }
  BYTE addresses[20] = {0xA1};
  DWORD ret = 0;
  EXPECT_EQ(cases[1].acc->setVarAccess(ESProtectObject, 2, addresses, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetNotSupportedHere);
  ESPZDData data{};
  EXPECT_EQ(cases[1].acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetNotSupportedHere);
}

TEST(HighPrioPZDAcc, TheTwoVariableKindNeedsBothAddresses) {
  HighPrioWorld world;
  CComPtr<CHighPrioPZDSdTOAcc> acc = newAccessor<CHighPrioPZDSdTOAcc>();
  DWORD ret = 0xDEAD;
  ASSERT_EQ(acc->setOnlineAccess(ESProtectObject, world.online(), 0, world.ctx(), &ret), S_OK);
  BYTE addresses[20];
  // Each byte holds its own offset, so the first byte of a stored address tells where it was
  // copied from: 0 for the control word, 10 for the setpoint.
  for (BYTE i = 0; i < 20; ++i) addresses[i] = i;
  EXPECT_EQ(acc->setVarAccess(ESProtectObject, 1, addresses, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetNotSupported);
  ESPZDData data{};
  EXPECT_EQ(acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetNoAddress);
  // The addresses and their count are valid here, so the refusal can come only from the token.
  EXPECT_EQ(acc->setVarAccess(0x1234, 2, addresses, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetProtection);
  EXPECT_EQ(acc->setVarAccess(ESProtectObject, 2, addresses, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_TRUE(acc->addressesSet());
  EXPECT_EQ(acc->controlWordAddress().onlineAddr[0], 0);
  EXPECT_EQ(acc->setpointAddress().onlineAddr[0], 10);
  EXPECT_EQ(acc->shutDown(ESProtectObject), S_OK);
  EXPECT_EQ(acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetPZDNotOnline);
}

// The drive's kind writes the process-data block (control word, setpoint, third word, each
// big-endian) in one exclusive write; a setpoint that is no VT_UI4 writes nothing.
TEST(HighPrioPZDAcc, TheDriveKindWritesTheProcessDataBlock) {
  HighPrioWorld world;
  CComPtr<CHighPrioPZDTODrvAcc> acc = newAccessor<CHighPrioPZDTODrvAcc>();
  DWORD ret = 0xDEAD;
  ASSERT_EQ(acc->setOnlineAccess(ESProtectObject, world.online(), 0, world.ctx(), &ret), S_OK);
  ESPZDData data{};
  data.stw = 0x047F;
  data.hsw.vt = VT_UI4;
  data.hsw.ulVal = 0x12345678;
  data.third = 7;
  ASSERT_EQ(acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  const std::vector<testhost::DriveCall> calls = world.device->driveCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "WriteExclusive");
  ASSERT_EQ(calls[0].addresses.size(), 1u);
  VARIANT block = world.driveValue(calls[0].addresses[0]);
  ASSERT_EQ(block.vt, VT_ARRAY | VT_UI1);
  // The block is 32 bytes long, but only the first 8 are compared: 0x047F gives 04 7F, the
  // setpoint 12 34 56 78, and the third word 00 07.
  ASSERT_EQ(block.parray->rgsabound[0].cElements, 32u);
  const BYTE* bytes = static_cast<const BYTE*>(block.parray->pvData);
  EXPECT_EQ(std::vector<BYTE>(bytes, bytes + 8), (std::vector<BYTE>{0x04, 0x7F, 0x12, 0x34, 0x56, 0x78, 0, 7}));
  VariantClear(&block);

  // Only the type tag changes, the bits stay the same: this kind does not convert a setpoint,
  // unlike the two-variable kind. The call count of 1 is the earlier write.
  data.hsw.vt = VT_I4;
  ASSERT_EQ(acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, IVarSymAccess::kRetSetpointType);
  EXPECT_EQ(world.device->driveCalls().size(), 1u);

  // An online service that is not the device's writes nothing and says so.
  data.hsw.vt = VT_UI4;
  // The context stands in for an online service that is not the device. Setting up again without a
  // shutDown returns S_OK; the refusal comes only with the write.
  ASSERT_EQ(acc->setOnlineAccess(ESProtectObject, world.ctx(), 0, world.ctx(), &ret), S_OK);
  ASSERT_EQ(acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, kHpRetPZDNotOnline);
  EXPECT_EQ(world.device->driveCalls().size(), 1u);
}

// The two-variable kind sends control word (UINT) and setpoint (as REAL) to their addresses in
// one exclusive write; a setpoint that does not convert to REAL sends nothing.
TEST(HighPrioPZDAcc, TheTwoVariableKindWritesBothInOneCall) {
  HighPrioWorld world;
  CComPtr<CHighPrioPZDSdTOAcc> acc = newAccessor<CHighPrioPZDSdTOAcc>();
  DWORD ret = 0xDEAD;
  ASSERT_EQ(acc->setOnlineAccess(ESProtectObject, world.online(), 0, world.ctx(), &ret), S_OK);
  const testhost::DriveAddress stw = HighPrioWorld::driveParam(1), hsw = HighPrioWorld::driveParam(2);
  BYTE addresses[20];
  // The caller packs both addresses into one buffer of 20 bytes, control word at 0 and setpoint at
  // 10. Swapping them would send each value to the other's parameter.
  std::memcpy(addresses, stw.data(), stw.size());
  std::memcpy(addresses + 10, hsw.data(), hsw.size());
  ASSERT_EQ(acc->setVarAccess(ESProtectObject, 2, addresses, &ret), S_OK);
  ESPZDData data{};
  data.stw = 0x047E;
  // A VT_I4 is given on purpose: the integer 1500 has to arrive at the drive as the VT_R4 1500.0.
  data.hsw.vt = VT_I4;
  data.hsw.lVal = 1500;
  ASSERT_EQ(acc->writePZD(data, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  std::vector<testhost::DriveCall> calls = world.device->driveCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, "WriteExclusive");
  EXPECT_EQ(calls[0].addresses, (std::vector<testhost::DriveAddress>{stw, hsw}));
  VARIANT control = world.driveValue(stw);
  EXPECT_EQ(control.vt, VT_UI2);
  EXPECT_EQ(control.uiVal, 0x047E);
  VARIANT setpoint = world.driveValue(hsw);
  EXPECT_EQ(setpoint.vt, VT_R4);
  EXPECT_EQ(setpoint.fltVal, 1500.0f);

  VariantClear(&data.hsw);
  // An interface pointer that is null has no REAL value. This refusal comes back as the HRESULT
  // E_FAIL, whereas the others in these tests return S_OK and put their code in ret.
  data.hsw.vt = VT_UNKNOWN;
  data.hsw.punkVal = nullptr;
  EXPECT_EQ(acc->writePZD(data, &ret), E_FAIL);
  EXPECT_EQ(world.device->driveCalls().size(), 1u);
}

}  // namespace
