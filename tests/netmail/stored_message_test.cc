/*
 * Checks how netmail messages are kept as numbered files: how they are named, written, opened and
 * read back, and what happens with taken names, short files, long texts and missing files. Header
 * and text travel through the globals `MsgHeader` and `MessageText`: `WriteNewMessage` stores what
 * they hold, and the read functions fill them again. Reading goes through one handle in a fixed
 * order: open, header, then text.
 */
#include "netmail/send_job.h"
#include "mailer/mailer_state.h"
#include "netmail/netmail_state.h"
#include "netmail/stored_message.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/files.h"
#include "support/run_settings.h"
#include "support/support_state.h"
#include "support_files/test_tree.h"

namespace {

// The modules keep their state in globals that outlive a test, so each test starts with all three
// reset and a temporary tree of its own.
class StoredMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    tree_.MakeDir("netmail");
    support::settings.netmailDir = "C:\\NETMAIL\\";
  }
  TempTree tree_;
};

TEST_F(StoredMessageTest, NameIsNumberAndCapitalExtension) {
  EXPECT_EQ(netmail::MessageFileName(17), "C:\\NETMAIL\\17.MSG");
  EXPECT_EQ(netmail::MessageFileName(65535), "C:\\NETMAIL\\65535.MSG");
}

TEST_F(StoredMessageTest, WrittenMessageReadsBack) {
  netmail::MsgHeader = netmail::MsgHeaderRecord{};
  netmail::MsgHeader.fromUserName = "NetAttach-FA";
  netmail::MsgHeader.subject = "C:\\FILES\\A.ZIP";
  netmail::MsgHeader.attribute = netmail::OwnAttributes;
  netmail::clearText();
  ASSERT_TRUE(netmail::appendText("\x01PID: x\rline\r"));
  ASSERT_TRUE(netmail::WriteNewMessage(7));
  platform::FileHandle handle = -1;
  const std::string file = tree_.ReadFile("netmail/7.msg");
  // 13 is the stored text byte for byte: the \x01, "PID: x" (6), CR, "line" (4) and CR. The exact
  // size also shows that no terminator follows the text.
  ASSERT_EQ(file.size(), netmail::kMsgHeaderSize + 13);
  EXPECT_EQ(file.substr(netmail::kMsgHeaderSize), "\x01PID: x\rline\r");

  // Emptied so that the values checked below can only come from the file, not from what was set
  // for writing.
  netmail::MsgHeader = netmail::MsgHeaderRecord{};
  netmail::clearText();
  int error = 0;
  ASSERT_TRUE(netmail::OpenMessageFile(7, &handle, &error));
  ASSERT_TRUE(netmail::ReadMessageHeader(handle, &error));
  EXPECT_EQ(netmail::MsgHeader.fromUserName, "NetAttach-FA");
  EXPECT_EQ(netmail::MsgHeader.subject, "C:\\FILES\\A.ZIP");
  EXPECT_EQ(netmail::MsgHeader.attribute, netmail::OwnAttributes);
  ASSERT_TRUE(netmail::ReadMessageText(handle, &error));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(netmail::MessageText.bytes),
                        netmail::MessageText.used),
            "\x01PID: x\rline\r");
  platform::DosClose(handle, &error);
}

TEST_F(StoredMessageTest, TakenNameIsLeftAsItIs) {
  tree_.WriteFile("netmail/8.MSG", "the mailer's");
  // A folder takes the name just as a file does.
  tree_.MakeDir("netmail/9.msg");
  netmail::MsgHeader = netmail::MsgHeaderRecord{};
  netmail::clearText();
  ASSERT_TRUE(netmail::appendText("text\r"));
  EXPECT_FALSE(netmail::WriteNewMessage(8));
  EXPECT_FALSE(netmail::WriteNewMessage(9));
  EXPECT_EQ(tree_.ReadFile("netmail/8.MSG"), "the mailer's");
  // Found here, a lower-case twin would mean that 8.MSG had not counted as taken.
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
    ASSERT_TRUE(netmail::OpenMessageFile(3, &handle, &error)) << c.name;
    netmail::MsgHeader = netmail::MsgHeaderRecord{};
    // Preset to a value other than 0, so the check below shows that `ReadMessageHeader` itself
    // sets 0 for a short file.
    error = -1;
    EXPECT_EQ(netmail::ReadMessageHeader(handle, &error), c.readable) << c.name;
    if (!c.readable) {
      EXPECT_EQ(error, 0) << c.name << ": a short file is no read failure";
    }
    // The file holds no zero byte, so the name fills its whole field of 36; a short file leaves
    // the header empty.
    EXPECT_EQ(netmail::MsgHeader.fromUserName, c.readable ? std::string(36, 'F') : "") << c.name;
    if (c.readable) {
      EXPECT_TRUE(netmail::ReadMessageText(handle, &error)) << c.name;
      EXPECT_EQ(netmail::MessageText.used, 0u) << c.name;
    }
    platform::DosClose(handle, &error);
  }
}

TEST_F(StoredMessageTest, TextIsReadUpToTheCapacity) {
  std::string text(40000, 'x');
  // 'L' marks the last byte that fits and 'N' the first that does not. Reading still succeeds, and
  // the rest is dropped.
  text[netmail::MessageTextCapacity - 1] = 'L';
  text[netmail::MessageTextCapacity] = 'N';
  tree_.WriteFile("netmail/4.msg", std::string(netmail::kMsgHeaderSize, '\0') + text);
  platform::FileHandle handle = -1;
  int error = 0;
  ASSERT_TRUE(netmail::OpenMessageFile(4, &handle, &error));
  ASSERT_TRUE(netmail::ReadMessageHeader(handle, &error));
  ASSERT_TRUE(netmail::ReadMessageText(handle, &error));
  EXPECT_EQ(netmail::MessageText.used, netmail::MessageTextCapacity);
  EXPECT_EQ(netmail::MessageText.bytes[netmail::MessageTextCapacity - 1], 'L');
  platform::DosClose(handle, &error);
}

TEST_F(StoredMessageTest, MissingFileIsNotOpened) {
  platform::FileHandle handle = -1;
  int error = 0;
  EXPECT_FALSE(netmail::OpenMessageFile(9, &handle, &error));
  EXPECT_EQ(error, platform::kDosFileNotFound);
}

}  // namespace
