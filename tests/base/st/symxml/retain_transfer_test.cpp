/*
 * Checks that retain blocks written to an object's address on the device double read back equal,
 * and what both transfers answer when they cannot run or finish. Each case prepares the double,
 * calls the helper with the fixture's address and message handler, then looks at the answer, the
 * blocks and requests held by the double, and the messages in the progress sink. An answer of 0
 * means success; blocks travel in a map from id to bytes.
 */
#include "base/st/symxml/retain_transfer.h"

#include <gtest/gtest.h>

#include "retain_fixture.h"

namespace {

using retain_test::kAddress;

class RetainTransferTest : public retain_test::RetainFixture {};

TEST_F(RetainTransferTest, WrittenBlocksReachTheDeviceAndReadBackEqual) {
  RetainBlockMap blocks{{7, std::vector<BYTE>(40, 0x5A)}, {1, {0x0F, 0xA5}}, {9, {}}};
  ASSERT_EQ(CRetainDataHelper::writeTORetainData(online(), kAddress, blocks, messageHandler()), 0u);
  EXPECT_EQ(device->retainBlocks(kAddress), blocks);
  // The address travels as part 1 (low word), then part 2, after the reserved byte.
  const std::vector<BYTE> request = device->ydbRequestBytes().back();
  // Guards the range below, which ends at offset 23. The address 0x001A0003 goes high byte first:
  // 00 03, then 00 1A.
  ASSERT_GE(request.size(), 23u);
  EXPECT_EQ(std::vector<BYTE>(request.begin() + 18, request.begin() + 23), (std::vector<BYTE>{0, 0, 3, 0, 0x1A}));

  RetainBlockMap read;
  EXPECT_EQ(CRetainDataHelper::readTORetainData(online(), kAddress, read, messageHandler()), 0u);
  EXPECT_EQ(read, blocks);
  EXPECT_TRUE(device->retainBlocks(kAddress + 1).empty());
  EXPECT_TRUE(progress->messages().empty());
}

TEST_F(RetainTransferTest, EmptyMapAndEmptyDeviceTransferNothing) {
  ASSERT_EQ(CRetainDataHelper::writeTORetainData(online(), kAddress, {}, messageHandler()), 0u);
  // Block 3 is there before the read and must survive it: an empty device does not clear the
  // caller's map.
  RetainBlockMap read{{3, {1}}};
  EXPECT_EQ(CRetainDataHelper::readTORetainData(online(), kAddress, read, messageHandler()), 0u);
  EXPECT_EQ(read, (RetainBlockMap{{3, {1}}}));
}

TEST_F(RetainTransferTest, WithoutOnlineInterfaceBothAnswer12) {
  RetainBlockMap blocks;
  EXPECT_EQ(CRetainDataHelper::readTORetainData(nullptr, kAddress, blocks, messageHandler()), CRetainDataHelper::kNoOnline);
  // The map has a block, so the answer cannot be the 0 that an empty map gets.
  EXPECT_EQ(CRetainDataHelper::writeTORetainData(nullptr, kAddress, {{1, {2}}}, messageHandler()),
            CRetainDataHelper::kNoOnline);
  EXPECT_TRUE(device->ydbRequestBytes().empty());
}

TEST_F(RetainTransferTest, DeviceRefusalIs48WithAMessageAndNothingStored) {
  device->setReplyCode(testhost::CHostDevice::kReplyBadRequest);
  RetainBlockMap read;
  EXPECT_EQ(CRetainDataHelper::readTORetainData(online(), kAddress, read, messageHandler()), CRetainDataHelper::kSendFailed);
  EXPECT_EQ(CRetainDataHelper::writeTORetainData(online(), kAddress, {{1, {2}}}, messageHandler()),
            CRetainDataHelper::kSendFailed);
  EXPECT_TRUE(read.empty());
  EXPECT_TRUE(device->retainBlocks(kAddress).empty());
  EXPECT_EQ(progress->messages().size(), 2u);
}

// The section length 32 is the 10-byte head, the 4-byte block count and two blocks of 9 bytes: 10
// + 4 + 18.
TEST_F(RetainTransferTest, ReplyListingAnIdTwiceAnswers4KeepingTheFirst) {
  // Section 0xD000 with value 1, reply head, two blocks of id 5.
  const std::vector<BYTE> reply{0xD0, 0, 0, 1, 0, 0, 0, 32,  //
                                0, 0, 0, 19, 0, 0, 0, 0, 0, 0,  //
                                0, 0, 0, 2,                     //
                                0, 0, 0, 5, 0, 0, 0, 1, 0xAA,   //
                                0, 0, 0, 5, 0, 0, 0, 1, 0xBB};
  device->answerNextWith(reply);
  RetainBlockMap read;
  EXPECT_EQ(CRetainDataHelper::readTORetainData(online(), kAddress, read, messageHandler()), CRetainDataHelper::kIdTwice);
  EXPECT_EQ(read, (RetainBlockMap{{5, {0xAA}}}));
}

}  // namespace
