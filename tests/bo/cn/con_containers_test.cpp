#include <gtest/gtest.h>

#include "bo/cn/con_containers.h"

namespace {

TEST(ConTypeContTest, ConnectorsAreKeptByInterfaceIdAndReplaced) {
  CBoConTypeCont table;
  CBoConProps in;
  in.name = "in";
  in.interfaceId = 7;
  in.incoming = true;
  table.addConnector(in);
  CBoConProps again = in;
  again.name = "in2";
  table.addConnector(again);

  ASSERT_NE(table.findConnector(7), nullptr);
  EXPECT_STREQ(table.findConnector(7)->name.chars(), "in2");
  EXPECT_EQ(table.connectors().size(), 1u);
  EXPECT_EQ(table.findConnector(8), nullptr);

  table.clearConnectors();
  EXPECT_EQ(table.findConnector(7), nullptr);
}

}  // namespace
