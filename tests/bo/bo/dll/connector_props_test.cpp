// The type object of each version, loaded as the host loads it, lists its version's connectors
// through IMC_ConnectorProps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostif/connector_props.h"
#include "hostif/object_state.h"
#include "loaded_component.h"
#include "platform/taskmem.h"

namespace {

using loaded_component::callExport;
using loaded_component::wide;

// One expected connector. The constants below fill it by position, so a field added or moved here
// shifts their values.
struct Connector {
  USHORT id;
  std::string name;
  GUID interfaceGuid;
  bool incoming;
  bool outgoing;
  bool remote;
  bool multipoint;
  bool required;
  LONG group;
  USHORT major;
  USHORT minor;
};

const Connector kProcessValue{0x10, "process value", platform::makeGuid("8A3F5D43-A164-4F54-8D43-000000000010"),
                              true, false, true, false, true, -1, 1, 0};
const Connector kActuator{0x20, "actuator", platform::makeGuid("8A3F5D43-A164-4F54-8D43-000000000020"),
                          false, true, true, false, false, -1, 1, 0};
const Connector kCascade{0x30, "cascade", platform::makeGuid("8A3F5D43-A164-4F54-8D43-000000000030"),
                         true, true, false, true, false, 1, 1, 1};

// Version 2.1 has no cascade connector.
std::vector<Connector> connectorsOf(const char* version) {
  // The order counts, as the test compares by index and looks up the last entry by its id: 0x20
  // for V2_1, 0x30 for the others.
  if (std::string(version) == "V2_1") return {kProcessValue, kActuator};
  return {kProcessValue, kActuator, kCascade};
}

// Uses EXPECT throughout, so one run shows every differing field, with the connector's name in the
// trace. The record's name stays the caller's to free.
void expectRecord(const ESConProps& r, const Connector& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(r.id, c.id);
  EXPECT_STREQ(r.name, c.name.c_str());
  EXPECT_EQ(r.interfaceGuid, c.interfaceGuid);
  // The record's flags are numbers, so a set flag must be exactly 1; another nonzero value fails.
  EXPECT_EQ(r.incoming, c.incoming ? 1u : 0u);
  EXPECT_EQ(r.outgoing, c.outgoing ? 1u : 0u);
  EXPECT_EQ(r.remote, c.remote ? 1u : 0u);
  EXPECT_EQ(r.multipoint, c.multipoint ? 1u : 0u);
  EXPECT_EQ(r.required, c.required ? 1u : 0u);
  EXPECT_EQ(r.exclusiveGroup, c.group);
  EXPECT_EQ(r.major, c.major);
  EXPECT_EQ(r.minor, c.minor);
}

class LoadedConnectorProps : public loaded_component::LoadedComponent {};

TEST_P(LoadedConnectorProps, TheTypeListsItsVersionsConnectors) {
  ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
  const std::vector<Connector> expected = connectorsOf(GetParam().name);
  {
    // These pointers live in an inner block so that their references are gone before
    // DllCanUnloadNow is asked below.
    CComPtr<IUnknown> type;
    ASSERT_EQ(type.CoCreateInstance(wide(GetParam().progId).c_str(), nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CComPtr<IMC_ConnectorProps> props = CComQIPtr<IMC_ConnectorProps>(type);
    ASSERT_NE(props, nullptr);

    DWORD count = 0;
    // Starts at 1 so that the 0 expected afterwards must have been written by the call.
    DWORD ret = 1;
    ASSERT_EQ(props->getConnectorCount(&count, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(count, expected.size());

    USHORT* ids = nullptr;
    ASSERT_EQ(props->getConnectorIfIDList(&count, &ids, &ret), S_OK);
    // Must stop the test on a mismatch, because the loop indexes expected with the returned count.
    ASSERT_EQ(count, expected.size());
    for (DWORD i = 0; i < count; ++i) EXPECT_EQ(ids[i], expected[i].id);
    CoTaskMemFree(ids);

    ESConProps* records = nullptr;
    ASSERT_EQ(props->getConnectorPropsList(&count, &records, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    ASSERT_EQ(count, expected.size());
    for (DWORD i = 0; i < count; ++i) {
      expectRecord(records[i], expected[i]);
      // Each name is an allocation of its own and has to go before the array that holds its
      // pointer.
      CoTaskMemFree(records[i].name);
    }
    CoTaskMemFree(records);

    ESConProps one{};
    ASSERT_EQ(props->getConnectorPropsByIfID(expected.back().id, &one, &ret), S_OK);
    EXPECT_EQ(ret, 0u);
    expectRecord(one, expected.back());
    CoTaskMemFree(one.name);
    ESConProps none{};
    // No version lists 0x40. The call itself still succeeds; the miss shows only in the result
    // word, and the name stays null, so nothing is freed.
    ASSERT_EQ(props->getConnectorPropsByIfID(0x40, &none, &ret), S_OK);
    EXPECT_EQ(ret, 0xBE130001u);
    EXPECT_EQ(none.name, nullptr);
  }
  // S_OK here means the component counts no live objects, so a leaked reference would show up as
  // S_FALSE.
  EXPECT_EQ(callExport("DllCanUnloadNow"), S_OK);
  EXPECT_EQ(callExport("DllUnregisterServer"), S_OK);
}

INSTANTIATE_TEST_SUITE_P(AllVersions, LoadedConnectorProps, ::testing::ValuesIn(loaded_component::kComponentVersions),
                         loaded_component::versionName);

}  // namespace
