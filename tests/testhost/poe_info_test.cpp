// The host's program-unit information answers the units a test set up and records every call.
#include <gtest/gtest.h>

#include <string>

#include "platform/taskmem.h"
#include "platform/wintime.h"
#include "testhost/objects.h"
#include "testhost/poe_info.h"

namespace {

using testhost::CHostPOEInfo;

// A record as the caller passes it in; the poison shows what the host did not touch.
ESPOEInfo poisoned() {
  ESPOEInfo info{};
  info.startLine = -7;
  return info;
}

TEST(TesthostPOEInfo, AKnownUnitAnswersItsLineAndTextsAnUnknownOneTheResultWordAlone) {
  CComPtr<CHostPOEInfo> host = testhost::make<CHostPOEInfo>();
  ASSERT_TRUE(host);
  host->addUnit("motor", {42, "motor.st", "ST"});
  CComQIPtr<IMC_POEInfo> info(static_cast<IMC_POEInfo*>(host.p));
  ASSERT_TRUE(info);

  ESPOEInfo record = poisoned();
  DWORD ret = 0xAA;
  ASSERT_EQ(info->getStartLineOfPOE("motor", &record, &ret), S_OK);
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(record.startLine, 42);
  ASSERT_NE(record.sourceName, nullptr);
  ASSERT_NE(record.languageName, nullptr);
  EXPECT_EQ(std::string(record.sourceName), "motor.st");
  EXPECT_EQ(std::string(record.languageName), "ST");
  CoTaskMemFree(record.sourceName);
  CoTaskMemFree(record.languageName);

  // Names are the host's as given: another case is another unit.
  for (const char* name : {"pump", "MOTOR"}) {
    SCOPED_TRACE(name);
    record = poisoned();
    ret = 0;
    ASSERT_EQ(info->getStartLineOfPOE(name, &record, &ret), S_OK);
    EXPECT_EQ(ret, CHostPOEInfo::kUnknownPOE);
    EXPECT_EQ(record.startLine, -7);
    EXPECT_EQ(record.sourceName, nullptr);
    EXPECT_EQ(record.languageName, nullptr);
  }

  const auto calls = host->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].name, "motor");
  EXPECT_EQ(calls[1].name, "pump");
  EXPECT_EQ(calls[2].name, "MOTOR");
  EXPECT_EQ(calls[0].threadId, GetCurrentThreadId());
}

TEST(TesthostPOEInfo, AFailingHostFillsNothingAndMissingPointersAreRefused) {
  CComPtr<CHostPOEInfo> host = testhost::make<CHostPOEInfo>();
  ASSERT_TRUE(host);
  host->addUnit("motor", {42, "motor.st", "ST"});
  host->failWith(E_FAIL);
  ESPOEInfo record = poisoned();
  DWORD ret = 0xAA;
  EXPECT_EQ(host->getStartLineOfPOE("motor", &record, &ret), E_FAIL);
  EXPECT_EQ(record.startLine, -7);
  EXPECT_EQ(record.sourceName, nullptr);
  EXPECT_EQ(ret, 0xAAu);

  host->failWith(S_OK);
  EXPECT_EQ(host->getStartLineOfPOE(nullptr, &record, &ret), E_POINTER);
  EXPECT_EQ(host->getStartLineOfPOE("motor", nullptr, &ret), E_POINTER);
  EXPECT_EQ(host->getStartLineOfPOE("motor", &record, nullptr), E_POINTER);
  EXPECT_EQ(host->calls().size(), 1u);  // the refused calls never reached the host
}

}  // namespace
