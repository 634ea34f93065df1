// Values by HMI address of SymbolAccessImpl over a recording drive back-end: the layout an
// address or its words give, the refusals before the device is reached, the write list's check
// of the host's value array, and the list forms' one request.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/st/symacc/engine/sy_bub_address.h"
#include "base/st/symacc/conv/sy_result_codes.h"
#include "platform/safearray.h"
#include "sy_engine_fixtures.h"
#include "test_support/variants.h"

namespace bubvaluestest {

using sytest::EngineFixture;

using Bytes = std::vector<BYTE>;

// The owner's answer for a table that is not online-consistent.
constexpr DWORD kNotOnlConsistent = 0x19;

// A 0xA1 address of transport type and byte count; a 0x10 address of an element count.
Bytes extendedAddr(BYTE transport, USHORT bytes, BYTE at) {
  return {BubAnyPointer::SYNTAX_EXTENDED, transport, static_cast<BYTE>(bytes >> 8), static_cast<BYTE>(bytes),
          0, 5, 0, 0, 0, at};
}
Bytes anyAddr(BYTE transport, USHORT count, BYTE at) {
  return {BubAnyPointer::SYNTAX_ANY, transport, static_cast<BYTE>(count >> 8), static_cast<BYTE>(count),
          0, 0, BubAnyPointer::AREA_BLOCK, 0, 0, at};
}

// What the drive back-ends of a test were asked: per call the address, position and items;
// reads answer item k of a request with the bits k + 1.
struct DriveLog {
  struct Call {
    bool write;
    Bytes address;
    DWORD curr, last;
    std::vector<ULONGLONG> bits;  // the items' values
  };
  std::vector<Call> calls;
  std::vector<bool> madeForDrive;
  size_t failAt = 0;  // the call (1-based) that fails
  HRESULT failHr = E_FAIL;
};

class DriveBackEnd : public OnlVarServices {
 public:
  explicit DriveBackEnd(DriveLog& log) : m_log(log) {}
  HRESULT getSynchValOnline(const SyAddrDescr& addr, MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT*, VARIANT*) override {
    *pRet = 0;
    if (record(false, addr, values, curr, currLast)) return m_log.failHr;
    if (curr != currLast) return S_OK;
    ULONGLONG next = 1;
    for (MCVarVariant& item : values) {
      item.setValueBits(next++);
      item.setAccessResult(MCVarVariant::kAccessed);
      item.setGood();
    }
    return S_OK;
  }
  HRESULT setSynchValOnline(const SyAddrDescr& addr, const MCVarVariantList& values, DWORD* pRet, DWORD curr,
                            DWORD currLast, VARIANT*, DWORD*, LPSTR**, IUnknown*) override {
    *pRet = 0;
    return record(true, addr, values, curr, currLast) ? m_log.failHr : S_OK;
  }
  HRESULT setSynchValOnlineExcl(const SyAddrDescr&, const MCVarVariantList&, DWORD*, DWORD, DWORD, VARIANT*, DWORD*,
                                LPSTR**, IUnknown*) override {
    return E_NOTIMPL;
  }

 private:
  // True when this call is the one to fail.
  bool record(bool write, const SyAddrDescr& addr, const MCVarVariantList& values, DWORD curr, DWORD last) {
    DriveLog::Call call{write, Bytes(addr.onlineAddr, addr.onlineAddr + BubAnyPointer::kSize), curr, last, {}};
    for (const MCVarVariant& item : values) call.bits.push_back(item.getValueBits());
    m_log.calls.push_back(std::move(call));
    return m_log.failAt == m_log.calls.size();
  }
  DriveLog& m_log;
};

using sytest::Connection;

using test_support::i2;
using test_support::variantArray;

// The elements of a VARIANT array (or the scalar) as 64-bit integers; -1 for VT_EMPTY.
std::vector<LONGLONG> numbers(const VARIANT& v) {
  auto one = [](const VARIANT& e) -> LONGLONG {
    OwnedVariant copy;
    if (e.vt == VT_EMPTY || FAILED(VariantChangeType(&copy.v, &e, 0, VT_I8))) return -1;
    return copy.v.llVal;
  };
  if ((v.vt & VT_ARRAY) == 0) return {one(v)};
  std::vector<LONGLONG> out;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(v.parray, 1, &lower);
  SafeArrayGetUBound(v.parray, 1, &upper);
  for (LONG i = lower; i <= upper; ++i) {
    OwnedVariant element;
    SafeArrayGetElement(v.parray, &i, &element.v);
    out.push_back(one(element.v));
  }
  return out;
}

// A connected instance over the standard table whose drive back-ends record into log.
class SyBubValues : public ::testing::Test, public EngineFixture {
 protected:
  SyBubValues() {
    instance().online = &connection;
    instance().backEnds = [this](bool drive) {
      log.madeForDrive.push_back(drive);
      return std::make_unique<DriveBackEnd>(log);
    };
  }
  sytest::RecordingInstance& instance() { return owner.instance(); }
  DWORD read(const Bytes& address, OwnedVariant& value, DWORD mode = 0, const std::vector<DWORD>& words = {}) {
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.getActValByAddr(address.data(), static_cast<DWORD>(words.size()), words.data(), mode, &value.v,
                                     &result),
              S_OK);
    return result;
  }

  Connection connection;
  DriveLog log;
};


// The layout of an address without words: a 0xA1 count is in bytes (8 bytes of INT: 4
// elements), a 0x10 count in elements; a count of 1 or 0 gives one value.
TEST_F(SyBubValues, TheAddressGivesTheLayoutOfItsValue) {
  struct Case {
    const char* name;
    Bytes address;
    std::vector<LONGLONG> values;
  };
  const Case cases[] = {
      {"0xA1, 8 bytes of INT", extendedAddr(ST_TT_INT, 8, 0x10), {1, 2, 3, 4}},
      {"0xA1, 4 bytes of DINT", extendedAddr(ST_TT_DINT, 4, 0x10), {1}},
      {"0x10, 3 INT", anyAddr(ST_TT_INT, 3, 0x20), {1, 2, 3}},
      {"0x10, count 0", anyAddr(ST_TT_DINT, 0, 0x20), {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.calls.clear();
    OwnedVariant value;
    EXPECT_EQ(read(c.address, value), 0u);
    EXPECT_EQ(numbers(value.v), c.values);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].address, c.address);
    EXPECT_EQ(log.calls[0].bits.size(), c.values.size());
    EXPECT_EQ(log.calls[0].curr, 1u);
    EXPECT_EQ(log.calls[0].last, 1u);
  }
  EXPECT_EQ(log.madeForDrive, std::vector<bool>(4, true));
}

// The address words decide the layout over the address's own type: an array of 3 INT.
TEST_F(SyBubValues, AddressWordsGiveTheLayout) {
  const std::vector<DWORD> words = {static_cast<DWORD>(ST_BUB_ARRAY) << 24 | 3,
                                    static_cast<DWORD>(ST_BUB_STD) << 24 | ST_TT_INT};
  OwnedVariant value;
  EXPECT_EQ(read(extendedAddr(ST_TT_DINT, 4, 0x10), value, 0, words), 0u);
  EXPECT_EQ(numbers(value.v), (std::vector<LONGLONG>{1, 2, 3}));
}

// Refusals before any back-end is made: a type, an instance offline, a table that is not
// online-consistent under mode 1 (mode 0 does not ask).
TEST_F(SyBubValues, RefusalsReachNoDevice) {
  const Bytes address = extendedAddr(ST_TT_INT, 2, 0x10);
  OwnedVariant value = i2(5);
  DWORD result = 0xDEAD;

  owner.consistency = kNotOnlConsistent;
  EXPECT_EQ(engine.setActValByAddr(address.data(), SymbolAccessImpl::kBubModeCheck, value.v, &result), S_OK);
  EXPECT_EQ(result, 0xBE040019u);
  EXPECT_EQ(owner.consistencyAsked, std::vector<LONG>{SyStabCont::kStandardStab});
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(engine.setActValByAddr(address.data(), 0, value.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].bits, std::vector<ULONGLONG>{5});

  log.calls.clear();
  instance().online = nullptr;
  EXPECT_EQ(engine.setActValByAddr(address.data(), 0, value.v, &result), S_OK);
  EXPECT_EQ(result, SymbolAccessImpl::kRetNotOnline);
  OwnedVariant read;
  EXPECT_EQ(this->read(address, read), SymbolAccessImpl::kRetNotOnline);
  EXPECT_TRUE(log.calls.empty());
}

TEST(SyBubValuesOfAType, AreRefusedWithFFFF) {
  EngineFixture type;
  const Bytes address = extendedAddr(ST_TT_INT, 2, 0x10);
  OwnedVariant value = i2(5);
  DWORD result = 0xDEAD;
  EXPECT_EQ(type.engine.setActValByAddr(address.data(), 0, value.v, &result), S_OK);
  EXPECT_EQ(result, kSyRetNoOperand);
  OwnedVariant values = variantArray({i2(1)});
  EXPECT_EQ(type.engine.setActValByAddListr(1, address.data(), 0, values.v, &result), S_OK);
  EXPECT_EQ(result, kSyRetNoOperand);
}

// The write list: every address in order as one request of count; the values are the host's
// array elements.
TEST_F(SyBubValues, AWriteListIsOneRequestInOrder) {
  Bytes addresses = extendedAddr(ST_TT_INT, 2, 0x10);
  const Bytes second = extendedAddr(ST_TT_INT, 2, 0x20);
  addresses.insert(addresses.end(), second.begin(), second.end());
  OwnedVariant values = variantArray({i2(7), i2(9)});
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.setActValByAddListr(2, addresses.data(), 0, values.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[0].address, Bytes(addresses.begin(), addresses.begin() + 10));
  EXPECT_EQ(log.calls[0].bits, std::vector<ULONGLONG>{7});
  EXPECT_EQ(log.calls[0].curr, 1u);
  EXPECT_EQ(log.calls[1].address, second);
  EXPECT_EQ(log.calls[1].bits, std::vector<ULONGLONG>{9});
  EXPECT_EQ(log.calls[1].curr, 2u);
  EXPECT_EQ(log.calls[1].last, 2u);
  EXPECT_EQ(log.madeForDrive, std::vector<bool>{true});
}

// A host array shorter than the count, or no VARIANT array at all, is refused before anything
// is read or written.
TEST_F(SyBubValues, AShortValueArrayIsRefused) {
  Bytes addresses;
  for (BYTE at : {0x10, 0x12, 0x14}) {
    const Bytes one = extendedAddr(ST_TT_INT, 2, at);
    addresses.insert(addresses.end(), one.begin(), one.end());
  }
  OwnedVariant shortArray = variantArray({i2(1), i2(2)});
  OwnedVariant scalar = i2(1);
  for (const OwnedVariant* values : {&shortArray, &scalar}) {
    DWORD result = 0xDEAD;
    EXPECT_EQ(engine.setActValByAddListr(3, addresses.data(), 0, values->v, &result), S_OK);
    EXPECT_EQ(result, kSyRetWrongFormat);
  }
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(log.madeForDrive.empty());
}

// A failing write stops the list: its HRESULT, no call for the addresses after it.
TEST_F(SyBubValues, AFailingWriteStopsTheList) {
  Bytes addresses;
  for (BYTE at : {0x10, 0x12, 0x14}) {
    const Bytes one = extendedAddr(ST_TT_INT, 2, at);
    addresses.insert(addresses.end(), one.begin(), one.end());
  }
  OwnedVariant values = variantArray({i2(1), i2(2), i2(3)});
  log.failAt = 2;
  DWORD result = 0xDEAD;
  EXPECT_EQ(engine.setActValByAddListr(3, addresses.data(), 0, values.v, &result), E_FAIL);
  EXPECT_EQ(log.calls.size(), 2u);
}

// The read list: one request over a shared item list, then each element from its own layout.
TEST_F(SyBubValues, AReadListFillsOneElementPerRecord) {
  ESBubAddress records[2]{};
  const Bytes single = extendedAddr(ST_TT_DINT, 4, 0x10);
  const Bytes array = extendedAddr(ST_TT_INT, 6, 0x20);
  std::memcpy(records[0].address, single.data(), single.size());
  std::memcpy(records[1].address, array.data(), array.size());
  OwnedVariant values;
  DWORD result = 0xDEAD;
  ASSERT_EQ(engine.getActValByAddrList(2, records, 0, &values.v, &result), S_OK);
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(values.v.vt, VT_ARRAY | VT_VARIANT);
  LONG index = 1;
  OwnedVariant second;
  ASSERT_EQ(SafeArrayGetElement(values.v.parray, &index, &second.v), S_OK);
  EXPECT_EQ(numbers(second.v), (std::vector<LONGLONG>{2, 3, 4}));
  index = 0;
  OwnedVariant first;
  ASSERT_EQ(SafeArrayGetElement(values.v.parray, &index, &first.v), S_OK);
  EXPECT_EQ(numbers(first.v), std::vector<LONGLONG>{1});
  ASSERT_EQ(log.calls.size(), 2u);
  EXPECT_EQ(log.calls[1].curr, 2u);
  EXPECT_EQ(log.calls[1].last, 2u);

  // A failing read: its HRESULT, the elements stay empty.
  log.calls.clear();
  log.failAt = 1;
  OwnedVariant failed;
  EXPECT_EQ(engine.getActValByAddrList(2, records, 0, &failed.v, &result), E_FAIL);
  EXPECT_EQ(numbers(failed.v), (std::vector<LONGLONG>{-1, -1}));
  EXPECT_EQ(log.calls.size(), 1u);
}

}  // namespace bubvaluestest
