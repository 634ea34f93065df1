#include "bo/alm/err_msg_cont.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fs/fs_mem.h"

namespace {

std::string contentOf(FsSecCl& s) {
  s.flush();
  std::string bytes(s.getSize(), '\0');
  s.seek(0, 0);
  if (!bytes.empty()) s.readBytes(bytes.data(), static_cast<DWORD>(bytes.size()));
  return bytes;
}

void fill(FsSecCl& s, const std::string& text) {
  s.setSize(0);
  s << text.c_str();
  s.seek(0, 0);
}

TEST(ErrMsgContTest, SectionRoundTripInAscendingIds) {
  CBoErrorMsgCont messages(String("x.dll"), true);
  EXPECT_FALSE(messages.isErrMsgLoaded());
  messages[0x8002] = -1;
  messages[0x8001] = 120;
  FsSecClMem s;
  fill(s, "old and longer content than the new one");
  ASSERT_TRUE(messages.saveErrMsg(s));
  EXPECT_EQ(contentOf(s), "2 32769 120 32770 -1 ");

  CBoErrorMsgCont read(String(), true);
  read[1] = 1;
  s.seek(0, 0);
  ASSERT_TRUE(read.loadErrMsg(s));
  EXPECT_EQ(static_cast<const CErrMsgIDCont&>(read), static_cast<const CErrMsgIDCont&>(messages));
  EXPECT_TRUE(read.isErrMsgLoaded());
}

TEST(ErrMsgContTest, DamagedSectionsFail) {
  struct Case {
    const char* name;
    const char* text;
    LONG error;
    size_t kept;
  };
  const Case cases[] = {
      {"repeated id", "2 5 1 5 2 ", FS_SEC_FORMAT, 1},
      {"short", "3 5 1 6 2 ", FS_SEC_END_OF_DATA, 2},
      {"no number", "1 5 x ", FS_SEC_NOT_SIGNED, 0},
      {"empty", "", FS_SEC_END_OF_DATA, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBoErrorMsgCont messages(String(), true);
    messages[99] = 1;
    FsSecClMem s;
    fill(s, c.text);
    EXPECT_FALSE(messages.loadErrMsg(s));
    EXPECT_EQ(s.getError(), c.error);
    EXPECT_EQ(messages.size(), c.kept);
    EXPECT_EQ(messages.count(99), 0u);
  }
}

TEST(ErrMsgContTest, WithoutIdMapTheMessagesCountAsLoaded) {
  CBoErrorMsgCont messages(String(), false);
  EXPECT_TRUE(messages.isErrMsgLoaded());
  EXPECT_FALSE(messages.usesIdMap());
}

TEST(ErrMsgContTest, TheBaseCannotLoad) {
  CBoErrorMsgCont messages(String(), true);
  EXPECT_EQ(messages.loadData(0x100000, 0), kErrMsgNoLoader);
}

TEST(ErrMsgContTest, TheHandlerStartsInMode2AndFollowsTheLentTable) {
  CBoErrorMsgCont messages(String("lib.dll"), true);
  ASSERT_NE(messages.getMsgHandler(), nullptr);
  EXPECT_EQ(messages.getMsgHandler()->getMsgMode(), 2);
  EXPECT_FALSE(messages.getMsgHandler()->extDisplay());
  EXPECT_EQ(messages.getMsgHandler()->getMsgTable(), nullptr);
  EXPECT_EQ(std::string(messages.getMsgLibName().chars()), "lib.dll");
  CmResourceTable table("missing.dll", nullptr, 0);
  messages.setMsgTab(&table);
  EXPECT_EQ(messages.getMsgTab(), &table);
  EXPECT_EQ(messages.getMsgHandler()->getMsgTable(), &table);
  messages.setMsgTab(nullptr);
  EXPECT_EQ(messages.getMsgTab(), nullptr);
  EXPECT_EQ(messages.getMsgHandler()->getMsgTable(), nullptr);
}

}  // namespace
