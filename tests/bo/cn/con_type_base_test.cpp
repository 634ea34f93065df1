// The type's connector interface over a connector table: counts, ids and records in ascending
// id, an unknown id, a type without connectors and null pointers.
#include "bo/cn/con_type_base.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "../trace_log.h"
#include "platform/taskmem.h"

namespace {

// The interface as a COM object would carry it; the tests call it directly.
class ConnectorType : public CBoConTypeBase {
 public:
  using CBoConTypeBase::CBoConTypeBase;
  // Stubs without reference counting: the test objects are members or locals, so a Release must
  // not delete them.
  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
};

// Derives the fields from the id, so values taken from the wrong connector show up. Id 5 gives
// remote, not required, group -5 and versions 6 and 7; incoming belongs to id 2 and multipoint to
// id 7.
CBoConProps connector(const char* name, USHORT id) {
  CBoConProps p;
  p.name = name;
  p.interfaceId = id;
  p.interfaceGuid = GUID{0xA0B0C0D0, id, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  p.incoming = id == 2;
  p.outgoing = true;
  p.remote = id == 5;
  p.multipoint = id == 7;
  p.required = id != 5;
  p.exclusiveGroup = -static_cast<LONG>(id);
  p.majorVersion = static_cast<USHORT>(id + 1);
  p.minorVersion = static_cast<USHORT>(id + 2);
  return p;
}

// The names are allocations of their own and are reached through the array, so they must be freed
// before it.
void freeRecords(ESConProps* records, DWORD count) {
  for (DWORD i = 0; i < count; ++i) CoTaskMemFree(records[i].name);
  CoTaskMemFree(records);
}

class ConTypeBaseTest : public ::testing::Test {
 protected:
  ConTypeBaseTest() {
    // Added out of order: every list comes out ascending.
    for (USHORT id : {USHORT{7}, USHORT{2}, USHORT{5}}) table.addConnector(connector(("c" + std::to_string(id)).c_str(), id));
    // Cleared after the table is filled, so the counts in the tests cover their own calls.
    tracelog::clear();
  }
  CBoConTypeCont table;
  // Initialized with the address of table, which therefore has to be declared first.
  ConnectorType type{&table};
};

TEST_F(ConTypeBaseTest, ListsComeInAscendingIdWithTheirOwnNames) {
  DWORD count = 0;
  // Starts as 1, so the 0 expected below must have been written by the call.
  DWORD ret = 1;
  ASSERT_EQ(type.getConnectorCount(&count, &ret), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ret, 0u);

  USHORT* ids = nullptr;
  ASSERT_EQ(type.getConnectorIfIDList(&count, &ids, &ret), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 5);
  EXPECT_EQ(ids[2], 7);
  // The callee allocates the array with the COM task allocator and the caller frees it.
  CoTaskMemFree(ids);

  ESConProps* records = nullptr;
  ret = 1;
  ASSERT_EQ(type.getConnectorPropsList(&count, &records, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  ASSERT_EQ(count, 3u);
  const std::array<USHORT, 3> order{2, 5, 7};
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(order[i]);
    // Builds the expected record again from the id; the name is left empty here and checked apart.
    const CBoConProps expected = connector("", order[i]);
    EXPECT_STREQ(records[i].name, ("c" + std::to_string(order[i])).c_str());
    EXPECT_EQ(records[i].id, order[i]);
    EXPECT_EQ(records[i].padding, 0);
    EXPECT_TRUE(IsEqualGUID(records[i].interfaceGuid, expected.interfaceGuid));
    EXPECT_EQ(records[i].incoming, expected.incoming ? 1u : 0u);
    EXPECT_EQ(records[i].outgoing, 1u);
    EXPECT_EQ(records[i].remote, expected.remote ? 1u : 0u);
    EXPECT_EQ(records[i].multipoint, expected.multipoint ? 1u : 0u);
    EXPECT_EQ(records[i].required, expected.required ? 1u : 0u);
    EXPECT_EQ(records[i].exclusiveGroup, expected.exclusiveGroup);
    EXPECT_EQ(records[i].major, expected.majorVersion);
    EXPECT_EQ(records[i].minor, expected.minorVersion);
  }
  // Two records must not share a name buffer, because the caller frees each name once.
  EXPECT_NE(records[0].name, records[1].name);
  freeRecords(records, count);
}

TEST_F(ConTypeBaseTest, OneRecordByIdAndAnUnknownIdLeavesTheRecordAlone) {
  ESConProps record{};
  DWORD ret = 1;
  ASSERT_EQ(type.getConnectorPropsByIfID(5, &record, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_STREQ(record.name, "c5");
  EXPECT_EQ(record.remote, 1u);
  CoTaskMemFree(record.name);

  ESConProps untouched{};
  untouched.id = 0x4242;
  // An unknown id is no COM failure: the HRESULT stays S_OK and the error is in ret. A caller that
  // checks the HRESULT alone would take the untouched record for an answer.
  ASSERT_EQ(type.getConnectorPropsByIfID(0xFFFF, &untouched, &ret), S_OK);
  EXPECT_EQ(ret, kRetInvalidConnector);
  EXPECT_EQ(untouched.id, 0x4242);
  EXPECT_EQ(untouched.name, nullptr);
  EXPECT_EQ(tracelog::count("error invalid ConnectionIf-ID"), 1);
}

TEST_F(ConTypeBaseTest, ATypeWithoutConnectorsAnswersEmptyArrays) {
  CBoConTypeCont empty;
  ConnectorType noConnectors(&empty);
  ConnectorType noTable(nullptr);
  // A table without entries and no table at all must look the same to the caller.
  for (ConnectorType* t : {&noConnectors, &noTable}) {
    DWORD count = 9;
    DWORD ret = 1;
    USHORT* ids = nullptr;
    ASSERT_EQ(t->getConnectorIfIDList(&count, &ids, &ret), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(ids, nullptr);  // an allocation of size 0
    // Even the array for zero entries belongs to the caller and has to be freed.
    CoTaskMemFree(ids);
    ESConProps* records = nullptr;
    ASSERT_EQ(t->getConnectorPropsList(&count, &records, &ret), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_NE(records, nullptr);
    CoTaskMemFree(records);
  }
}

TEST_F(ConTypeBaseTest, ANullPointerTouchesNothingElse) {
  DWORD count = 9;
  // Address 1 is a marker that is compared and not dereferenced; a changed value would mean that
  // the call wrote its output before checking all pointers.
  USHORT* ids = reinterpret_cast<USHORT*>(1);
  ESConProps* records = reinterpret_cast<ESConProps*>(1);
  ESConProps record{};
  record.id = 0x77;
  EXPECT_EQ(type.getConnectorCount(&count, nullptr), E_POINTER);
  EXPECT_EQ(type.getConnectorIfIDList(&count, &ids, nullptr), E_POINTER);
  EXPECT_EQ(type.getConnectorPropsByIfID(2, &record, nullptr), E_POINTER);
  EXPECT_EQ(type.getConnectorPropsList(&count, &records, nullptr), E_POINTER);
  DWORD ret = 0;
  // The reverse case: ret is valid and the record pointer is null.
  EXPECT_EQ(type.getConnectorPropsByIfID(2, nullptr, &ret), E_POINTER);
  EXPECT_EQ(count, 9u);
  EXPECT_EQ(ids, reinterpret_cast<USHORT*>(1));
  EXPECT_EQ(records, reinterpret_cast<ESConProps*>(1));
  EXPECT_EQ(record.id, 0x77);
  // One entry for each of the five refused calls above.
  EXPECT_EQ(tracelog::count("error: NULL pointer argument"), 5);
  // The conversions below the interface answer a null target with E_FAIL, not E_POINTER. They come
  // after the log count, which is about the interface calls.
  EXPECT_EQ(makeCOMConPropsList({}, nullptr, &records), E_FAIL);
  EXPECT_EQ(CBoConProps{}.toESConProps(nullptr), E_FAIL);
}

}  // namespace
