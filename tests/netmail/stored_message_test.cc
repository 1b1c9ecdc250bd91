#include "netmail/send_job.h"
#include "netmail/stored_message.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/files.h"
#include "support/run_settings.h"
#include "support_files/test_tree.h"

namespace {

class StoredMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMessageBase();
    tree_.MakeDir("netmail");
    settings.netmailDir = "C:\\NETMAIL\\";
  }
  TempTree tree_;
};

TEST_F(StoredMessageTest, NameIsNumberAndCapitalExtension) {
  EXPECT_EQ(MessageFileName(17), "C:\\NETMAIL\\17.MSG");
  EXPECT_EQ(MessageFileName(65535), "C:\\NETMAIL\\65535.MSG");
}

TEST_F(StoredMessageTest, WrittenMessageReadsBack) {
  MsgHeader = MsgHeaderRecord{};
  MsgHeader.fromUserName = "NetAttach-FA";
  MsgHeader.subject = "C:\\FILES\\A.ZIP";
  MsgHeader.attribute = OwnAttributes;
  clearText();
  ASSERT_TRUE(appendText("\x01PID: x\rline\r"));
  ASSERT_TRUE(WriteNewMessage(7));
  platform::FileHandle handle = -1;
  const std::string file = tree_.ReadFile("netmail/7.msg");
  ASSERT_EQ(file.size(), kMsgHeaderSize + 13);
  EXPECT_EQ(file.substr(kMsgHeaderSize), "\x01PID: x\rline\r");

  MsgHeader = MsgHeaderRecord{};
  clearText();
  int error = 0;
  ASSERT_TRUE(OpenMessageFile(7, &handle, &error));
  ASSERT_TRUE(ReadMessageHeader(handle, &error));
  EXPECT_EQ(MsgHeader.fromUserName, "NetAttach-FA");
  EXPECT_EQ(MsgHeader.subject, "C:\\FILES\\A.ZIP");
  EXPECT_EQ(MsgHeader.attribute, OwnAttributes);
  ASSERT_TRUE(ReadMessageText(handle, &error));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(MessageText.bytes), MessageText.used),
            "\x01PID: x\rline\r");
  platform::DosClose(handle, &error);
}

TEST_F(StoredMessageTest, TakenNameIsLeftAsItIs) {
  tree_.WriteFile("netmail/8.MSG", "the mailer's");
  tree_.MakeDir("netmail/9.msg");
  MsgHeader = MsgHeaderRecord{};
  clearText();
  ASSERT_TRUE(appendText("text\r"));
  EXPECT_FALSE(WriteNewMessage(8));
  EXPECT_FALSE(WriteNewMessage(9));
  EXPECT_EQ(tree_.ReadFile("netmail/8.MSG"), "the mailer's");
  EXPECT_FALSE(tree_.Exists("netmail/8.msg"));
  EXPECT_TRUE(std::filesystem::is_directory(tree_.Host("netmail/9.msg")));
}

TEST_F(StoredMessageTest, ShortFileHasNoHeader) {
  const struct {
    const char* name;
    size_t size;
    bool readable;
  } cases[] = {{"empty", 0, false}, {"189 bytes", 189, false}, {"190 bytes", 190, true}};
  for (const auto& c : cases) {
    tree_.WriteFile("netmail/3.msg", std::string(c.size, 'F'));
    platform::FileHandle handle = -1;
    int error = 0;
    ASSERT_TRUE(OpenMessageFile(3, &handle, &error)) << c.name;
    MsgHeader = MsgHeaderRecord{};
    error = -1;
    EXPECT_EQ(ReadMessageHeader(handle, &error), c.readable) << c.name;
    if (!c.readable) {
      EXPECT_EQ(error, 0) << c.name << ": a short file is no read failure";
    }
    EXPECT_EQ(MsgHeader.fromUserName, c.readable ? std::string(36, 'F') : "") << c.name;
    if (c.readable) {
      EXPECT_TRUE(ReadMessageText(handle, &error)) << c.name;
      EXPECT_EQ(MessageText.used, 0u) << c.name;
    }
    platform::DosClose(handle, &error);
  }
}

TEST_F(StoredMessageTest, TextIsReadUpToTheCapacity) {
  std::string text(40000, 'x');
  text[MessageTextCapacity - 1] = 'L';
  text[MessageTextCapacity] = 'N';
  tree_.WriteFile("netmail/4.msg", std::string(kMsgHeaderSize, '\0') + text);
  platform::FileHandle handle = -1;
  int error = 0;
  ASSERT_TRUE(OpenMessageFile(4, &handle, &error));
  ASSERT_TRUE(ReadMessageHeader(handle, &error));
  ASSERT_TRUE(ReadMessageText(handle, &error));
  EXPECT_EQ(MessageText.used, MessageTextCapacity);
  EXPECT_EQ(MessageText.bytes[MessageTextCapacity - 1], 'L');
  platform::DosClose(handle, &error);
}

TEST_F(StoredMessageTest, MissingFileIsNotOpened) {
  platform::FileHandle handle = -1;
  int error = 0;
  EXPECT_FALSE(OpenMessageFile(9, &handle, &error));
  EXPECT_EQ(error, platform::kDosFileNotFound);
}

}  // namespace
