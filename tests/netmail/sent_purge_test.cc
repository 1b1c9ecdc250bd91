// The purge of sent messages over a real netmail folder and SEND folders:
// which messages it acts on, which files it deletes or keeps and why, and
// which messages go with them; by folder handle and by path alike.
#include "netmail/sent_purge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netmail/msg_header.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support_files/log_lines.h"
#include "support_files/run_start.h"
#include "support_files/test_tree.h"

namespace {

constexpr uint16_t kSent = netmail::kMsgSent;
constexpr uint16_t kOwnSent = netmail::OwnAttributes | netmail::kMsgSent;
constexpr uint16_t kOwnSentNoKill =
    (netmail::OwnAttributes & ~netmail::kMsgKillSent) | netmail::kMsgSent;
const support::FidoAddress kPeer{2, 2, 3, 0};
const support::FidoAddress kOtherPeer{2, 2, 9, 0};

std::string MessageBytes(const std::string& subject, uint16_t attribute,
                         const support::FidoAddress& dest, const std::string& flags, bool idLine) {
  netmail::MsgHeaderRecord header;
  header.fromUserName = support::RevealHiddenText(support::ProgramName);
  header.toUserName = "Sysop";
  header.subject = subject;
  header.dateTime = "5 Dec 26  09:03:07";
  header.attribute = attribute;
  header.destZone = dest.zone;
  header.destNet = dest.net;
  header.destNode = dest.node;
  header.destPoint = dest.point;
  uint8_t bytes[netmail::kMsgHeaderSize];
  netmail::EncodeMsgHeader(header, bytes);
  std::string text = "\x01INTL 2:2/3 2:2/1\r";
  if (idLine)
    text += "\x01" + support::RevealHiddenText(support::ProgramIdText) + " " +
            support::RevealHiddenText(support::VersionText) + "\r";
  text += "\x01" "FLAGS  " + flags + "\r";
  return std::string(reinterpret_cast<const char*>(bytes), netmail::kMsgHeaderSize) + text;
}

// Sets the modification time of `path` (a link itself, not its target)
// `seconds` from now; the change time becomes now.
void SetModified(const std::string& path, long seconds) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool HostEntryThere(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// What happens to the file after the message was marked sent.
enum class Touch { kNone, kModified, kMovedIn };
// What the SEND folder's entry is.
enum class Entry { kFile, kNone, kAllowedLink, kRefusedLink, kFolder };

struct PurgeCase {
  const char* name;
  uint16_t attribute;         // message 2's attributes
  const char* flags = "FIL KFS PVT K/S";
  bool idLine = true;         // the program's identifier line is in its text
  support::FidoAddress dest = kPeer;
  const char* hostName = "NODES.ZIP";       // the entry's host name in its folder
  const char* folder = "OUT";               // that folder below the root
  const char* subject = "C:\\OUT\\NODES.ZIP";
  Entry entry = Entry::kFile;
  Touch touch = Touch::kNone;
  bool unsentTwin = false;    // own message 3, not sent, attaches the same file
  bool unreadable = false;    // message 2 is shorter than a header
  // The subject reaches the folder through PUB/LINK, a link to OUT: with
  // `foreignLink` another user's, in a folder anyone may write.
  bool throughLink = false;
  bool foreignLink = false;
  bool fileStays, messageStays;
  char mark = 0;              // the log line the case gives, when one: its mark (0: no line)
  const char* logged = "";    // and how it ends
};

bool LoggedIn(const TempTree& tree, char mark, const std::string& text) {
  for (const std::string& line : SplitLogLines(tree.ReadFile("purge.log"))) {
    if (!line.empty() && line[0] == mark && line.ends_with(text)) return true;
  }
  return false;
}

// A run's start over `tree` with the SEND folders OUT and else (which is
// ELSE by the DOS rules of case only) and a folder STORE outside them.
void StartTree(const TempTree& tree) {
  StartRun(tree, "C:\\PURGE.LOG");
  tree.MakeDir("OUT");
  tree.MakeDir("else");
  tree.MakeDir("STORE");
  tree.WriteFile("STORE/TARGET.ZIP", "stored");
  SetModified(tree.Host("STORE/TARGET.ZIP"), -1000);
}

// Lays out `c` in `tree`: the SEND folder's entry (older than the message),
// then the message, then what happens to the file since.
void LayOut(const TempTree& tree, const PurgeCase& c) {
  const std::string folder = std::string(c.folder) + "/";
  const std::string entry = tree.Host(folder + c.hostName);
  switch (c.entry) {
    case Entry::kFile:
      tree.WriteFile(folder + c.hostName, "nodelist");
      SetModified(entry, -1000);
      break;
    case Entry::kAllowedLink:
    case Entry::kRefusedLink:
      ASSERT_EQ(symlink(tree.Host("STORE/TARGET.ZIP").c_str(), entry.c_str()), 0);
      if (c.entry == Entry::kRefusedLink) {
        // Another user's link in a folder anyone may write.
        ASSERT_EQ(lchown(entry.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(tree.Host(c.folder).c_str(), 0777), 0);
      }
      SetModified(entry, -1000);
      break;
    case Entry::kFolder:
      tree.MakeDir(folder + c.hostName);
      break;
    case Entry::kNone:
      break;
  }
  if (c.throughLink) {
    tree.MakeDir("PUB");
    const std::string link = tree.Host("PUB/LINK");
    ASSERT_EQ(symlink(tree.Host("OUT").c_str(), link.c_str()), 0);
    if (c.foreignLink) {
      ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);
      ASSERT_EQ(chmod(tree.Host("PUB").c_str(), 0777), 0);
    }
  }
  tree.WriteFile("netmail/2.msg",
                 c.unreadable ? std::string(100, 'x')
                              : MessageBytes(c.subject, c.attribute, c.dest, c.flags, c.idLine));
  if (c.unsentTwin) {
    tree.WriteFile("netmail/3.msg", MessageBytes(c.subject, netmail::OwnAttributes, kOtherPeer,
                                                 "FIL KFS PVT K/S", true));
  }
  if (c.touch == Touch::kModified) SetModified(entry, 60);
  if (c.touch == Touch::kMovedIn) {
    // The message was marked a while ago; the file, with its old
    // modification time, was moved in since (a move sets the change time).
    SetModified(tree.Host("netmail/2.msg"), -100);
    const std::string aside = tree.Host("STORE/moving");
    ASSERT_EQ(rename(entry.c_str(), aside.c_str()), 0);
    ASSERT_EQ(rename(aside.c_str(), entry.c_str()), 0);
  }
}

const PurgeCase kCases[] = {
    {.name = "sent, own, KFS and K/S: file and message go",
     .attribute = kOwnSent,
     .fileStays = false,
     .messageStays = false,
     .mark = '+',
     .logged = "Sent file deleted \"C:\\OUT\\NODES.ZIP\""},
    {.name = "not sent: nothing",
     .attribute = netmail::OwnAttributes,
     .fileStays = true,
     .messageStays = true},
    {.name = "inbound (no Local bit), sent: nothing",
     .attribute = static_cast<uint16_t>((netmail::OwnAttributes & ~netmail::kMsgLocal) | kSent),
     .fileStays = true,
     .messageStays = true},
    {.name = "no identifier line, sent: nothing",
     .attribute = kOwnSent,
     .idLine = false,
     .fileStays = true,
     .messageStays = true},
    {.name = "K/S without KFS: the message goes, the file stays",
     .attribute = kOwnSent,
     .flags = "FIL PVT K/S",
     .fileStays = true,
     .messageStays = false,
     .mark = '+',
     .logged = "Sent message deleted \"C:\\NETMAIL\\2.MSG\""},
    {.name = "KFS without Kill/Sent: the file goes, the message stays",
     .attribute = kOwnSentNoKill,
     .fileStays = false,
     .messageStays = true,
     .mark = '+',
     .logged = "Sent file deleted \"C:\\OUT\\NODES.ZIP\""},
    {.name = "neither KFS nor Kill/Sent: nothing",
     .attribute = kOwnSentNoKill,
     .flags = "FIL PVT",
     .fileStays = true,
     .messageStays = true},
    {.name = "modified since it was marked sent: kept, the message goes",
     .attribute = kOwnSent,
     .touch = Touch::kModified,
     .fileStays = true,
     .messageStays = false,
     .mark = '+',
     .logged = "changed since the message was sent; it is attached again"},
    {.name = "moved in with an old modification time: kept, the message goes",
     .attribute = kOwnSent,
     .touch = Touch::kMovedIn,
     .fileStays = true,
     .messageStays = false,
     .mark = '+',
     .logged = "changed since the message was sent; it is attached again"},
    {.name = "subject not found with case respected: kept with its message",
     .attribute = kOwnSent,
     .hostName = "nodes.zip",
     .fileStays = true,
     .messageStays = true,
     .mark = '!',
     .logged = "a tosser cannot find this file by its subject"},
    {.name = "a national letter, which a tosser looks for as its byte: kept with its message",
     .attribute = kOwnSent,
     .hostName = "\xc3\x84RGER.ZIP",
     .subject = "C:\\OUT\\\x8eRGER.ZIP",
     .fileStays = true,
     .messageStays = true,
     .mark = '!',
     .logged = "a tosser cannot find this file by its subject"},
    {.name = "folder not found with case respected: kept with its message",
     .attribute = kOwnSent,
     .folder = "else",
     .subject = "C:\\ELSE\\NODES.ZIP",
     .fileStays = true,
     .messageStays = true,
     .mark = '!',
     .logged = "a tosser cannot find this file by its subject"},
    {.name = "another unsent own message attaches it: kept with its message",
     .attribute = kOwnSent,
     .unsentTwin = true,
     .fileStays = true,
     .messageStays = true,
     .mark = '!',
     .logged = "another message not yet sent attaches it"},
    {.name = "file gone already: the message goes",
     .attribute = kOwnSent,
     .entry = Entry::kNone,
     .fileStays = false,
     .messageStays = false,
     .mark = '+',
     .logged = "Sent message deleted \"C:\\NETMAIL\\2.MSG\""},
    {.name = "an allowed link goes itself, its target stays",
     .attribute = kOwnSent,
     .entry = Entry::kAllowedLink,
     .fileStays = false,
     .messageStays = false,
     .mark = '+',
     .logged = "Sent file deleted \"C:\\OUT\\NODES.ZIP\""},
    {.name = "a refused link is kept with its message",
     .attribute = kOwnSent,
     .entry = Entry::kRefusedLink,
     .fileStays = true,
     .messageStays = true,
     .mark = '?',
     .logged = "not a plain file, or a link of another user"},
    {.name = "a folder of the file's name is kept with its message",
     .attribute = kOwnSent,
     .entry = Entry::kFolder,
     .fileStays = true,
     .messageStays = true,
     .mark = '?',
     .logged = "not a plain file, or a link of another user"},
    {.name = "outside the SEND folders: nothing",
     .attribute = kOwnSent,
     .folder = "STORE",
     .subject = "C:\\STORE\\NODES.ZIP",
     .fileStays = true,
     .messageStays = true},
    {.name = "its folder reached through an allowed link: file and message go",
     .attribute = kOwnSent,
     .subject = "C:\\PUB\\LINK\\NODES.ZIP",
     .throughLink = true,
     .fileStays = false,
     .messageStays = false,
     .mark = '+',
     .logged = "Sent file deleted \"C:\\PUB\\LINK\\NODES.ZIP\""},
    {.name = "its folder reached through another user's link: nothing",
     .attribute = kOwnSent,
     .subject = "C:\\PUB\\LINK\\NODES.ZIP",
     .throughLink = true,
     .foreignLink = true,
     .fileStays = true,
     .messageStays = true},
    {.name = "another destination: nothing",
     .attribute = kOwnSent,
     .dest = kOtherPeer,
     .fileStays = true,
     .messageStays = true},
    {.name = "a message that cannot be read: nothing",
     .attribute = kOwnSent,
     .unreadable = true,
     .fileStays = true,
     .messageStays = true,
     .mark = '?',
     .logged = "\"C:\\NETMAIL\\2.MSG\""},
};

const std::vector<netmail::PurgeTarget> kTargets = {{kPeer, "C:\\OUT\\"}, {kPeer, "C:\\ELSE\\"}};

// Each case by folder handles, and again by paths where the file system
// gives no handles.
TEST(SentPurgeTest, ActsOnlyOnOwnSentMessagesOfASendLine) {
  ASSERT_EQ(geteuid(), 0u) << "the refused link is another user's: run as root";
  for (unsigned lacked : {0u, static_cast<unsigned>(platform::kLackFolderHandles)}) {
    for (const PurgeCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (lacked != 0 ? " (by path)" : ""));
      TempTree tree;
      StartTree(tree);
      LayOut(tree, c);
      platform::PlannedIoFault().lackedSteps = lacked;

      const netmail::SentPurgeResult result = netmail::PurgeSentMessages(kTargets, true);
      platform::PlannedIoFault() = platform::PlannedFault();

      if (c.entry != Entry::kNone) {
        EXPECT_EQ(HostEntryThere(tree.Host(std::string(c.folder) + "/" + c.hostName)),
                  c.fileStays);
      }
      EXPECT_EQ(tree.Exists("netmail/2.msg"), c.messageStays);
      EXPECT_TRUE(tree.Exists("STORE/TARGET.ZIP"));
      if (c.unsentTwin) {
        EXPECT_TRUE(tree.Exists("netmail/3.msg"));
      }
      if (c.mark != 0) {
        EXPECT_TRUE(LoggedIn(tree, c.mark, c.logged)) << tree.ReadFile("purge.log");
      } else {
        EXPECT_FALSE(LoggedIn(tree, '+', "") || LoggedIn(tree, '!', "") || LoggedIn(tree, '?', ""))
            << tree.ReadFile("purge.log");
      }
      const bool fileDeleted = !c.fileStays && c.entry != Entry::kNone;
      EXPECT_EQ(result.filesDeleted, fileDeleted ? 1u : 0u);
      EXPECT_EQ(result.messagesDeleted, c.messageStays ? 0u : 1u);
      chmod(tree.Host(c.folder).c_str(), 0755);
    }
  }
}

// A purge that ended after the file's delete and before the message's
// leaves a sent message whose file is gone; the next purge deletes it.
TEST(SentPurgeTest, NextPurgeFinishesOneEndedBetweenTheDeletes) {
  TempTree tree;
  StartTree(tree);
  PurgeCase c{.name = "", .attribute = kOwnSent, .fileStays = false, .messageStays = false};
  LayOut(tree, c);
  // A message that may not be written cannot be deleted: the first purge
  // stops between the two deletes.
  ASSERT_EQ(chmod(tree.Host("netmail/2.msg").c_str(), 0444), 0);
  netmail::SentPurgeResult first = netmail::PurgeSentMessages(kTargets, true);
  EXPECT_FALSE(tree.Exists("OUT/NODES.ZIP"));
  EXPECT_TRUE(tree.Exists("netmail/2.msg"));
  EXPECT_EQ(first.messagesDeleted, 0u);
  EXPECT_TRUE(LoggedIn(tree, '!', "Sent file kept \"C:\\NETMAIL\\2.MSG\": file access denied (5)"))
      << tree.ReadFile("purge.log");

  ASSERT_EQ(chmod(tree.Host("netmail/2.msg").c_str(), 0644), 0);
  netmail::SentPurgeResult second = netmail::PurgeSentMessages(kTargets, true);
  EXPECT_FALSE(tree.Exists("netmail/2.msg"));
  EXPECT_EQ(second.filesDeleted, 0u);
  EXPECT_EQ(second.messagesDeleted, 1u);
}

// Without `act` the purge only tells: the same decisions, nothing deleted.
TEST(SentPurgeTest, WithoutActItDecidesAndDeletesNothing) {
  TempTree tree;
  StartTree(tree);
  LayOut(tree, {.name = "", .attribute = kOwnSent, .fileStays = false, .messageStays = false});
  const netmail::SentPurgeResult result = netmail::PurgeSentMessages(kTargets, false);
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0].file, netmail::SentFileFate::kDelete);
  EXPECT_TRUE(netmail::MessageMayGo(result.items[0]));
  EXPECT_TRUE(tree.Exists("OUT/NODES.ZIP"));
  EXPECT_TRUE(tree.Exists("netmail/2.msg"));
}

}  // namespace
