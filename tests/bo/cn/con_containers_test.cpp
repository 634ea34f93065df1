/*
 * Checks a type's connector table and the instance container that reads it through a bound
 * pointer. The table takes an interface id once, and the container answers for its own object's
 * GUID and no other.
 */
#include <gtest/gtest.h>

#include <vector>

#include "bo/cn/con_containers.h"

namespace {

TEST(ConTypeContTest, ConnectorsAreKeptByInterfaceIdAndNeverReplaced) {
  CBoConTypeCont table;
  CBoConProps in;
  in.name = "in";
  in.interfaceId = 7;
  in.incoming = true;
  EXPECT_TRUE(table.addConnector(in));
  CBoConProps again = in;
  again.name = "in2";
  // The copy differs in name alone, so the refusal shows that the id is the key; the lookup below
  // must still give "in".
  EXPECT_FALSE(table.addConnector(again));

  ASSERT_NE(table.findConnector(7), nullptr);
  EXPECT_STREQ(table.findConnector(7)->name.chars(), "in");
  EXPECT_EQ(table.connectors().size(), 1u);
  EXPECT_EQ(table.findConnector(8), nullptr);

  table.clearConnectors();
  EXPECT_EQ(table.findConnector(7), nullptr);
}

TEST(ConInstContTest, ConnectorsAreTheBoundTypeTablesAndOnlyTheOwnObjectsAreLookedUp) {
  const GUID own = platform::makeGuid("11111111-2222-3333-4444-555555555555");
  CBoConInstCont cont;
  CBoConProps found;
  EXPECT_TRUE(cont.getConnectorIds().empty());  // no table bound: no connectors
  EXPECT_FALSE(cont.getConProps(own, ESConID{own, 7, 0}, found));

  CBoConTypeCont table;
  CBoConProps in;
  in.name = "in";
  in.interfaceId = 7;
  table.addConnector(in);
  in.interfaceId = 2;
  table.addConnector(in);
  cont.setConTypeCont(&table);
  // Added as 7, then 2, yet listed as 2, 7: the order is by id.
  EXPECT_EQ(cont.getConnectorIds(), (std::vector<USHORT>{2, 7}));
  ASSERT_TRUE(cont.getConProps(own, ESConID{own, 7, 0}, found));
  EXPECT_EQ(found.interfaceId, 7);
  EXPECT_FALSE(cont.getConProps(own, ESConID{own, 3, 0}, found));
  // Id 7 is in the table; the last GUID digit alone makes this lookup fail.
  EXPECT_FALSE(cont.getConProps(own, ESConID{platform::makeGuid("11111111-2222-3333-4444-555555555556"), 7, 0}, found));
}

}  // namespace
