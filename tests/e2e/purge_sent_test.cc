// `netattach --purge-sent` as a node runs it after its tosser: a run
// attaches a file, the tosser marks the message sent, --check lists what a
// purge would delete, the purge deletes the file and the message and asks
// the mailer for a rescan, and the next run attaches a new file of the same
// name. A purge with nothing to delete leaves the mailer alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "netmail/msg_header.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

class PurgeSentRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.MakeDir("NETMAIL");
    tree_.MakeDir("SEMA");
    tree_.WriteFile("OUT/NODE3/NODES.ZIP", "first version");
    fs::copy_file(BuiltLanguageFile(), tree_.Host("TQSTR.DAT"));
    tree_.WriteFile("NETATTCH.CFG",
                    DosText({"LOGFILE C:\\NA.LOG", "FRONTDOOR", "CREATESEM", "SEMAPHORE C:\\SEMA",
                             "NETMAIL C:\\NETMAIL", "SEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH"}));
  }

  ProcessResult Run(const std::string& option = "") const {
    std::vector<std::string> argv = {BuiltProgram("netattach")};
    if (!option.empty()) argv.push_back(option);
    return RunProcess(argv, tree_.Host(), {"NETATTACH_DRIVES=C=" + tree_.Host()});
  }

  // What the tosser does once it has copied the file: sets the Sent bit of
  // the message in place.
  void MarkSent(const std::string& message) const {
    std::string bytes = tree_.ReadFile(message);
    ASSERT_GE(bytes.size(), netmail::kMsgHeaderSize);
    bytes[netmail::kAttributeOffset] =
        static_cast<char>(bytes[netmail::kAttributeOffset] | netmail::kMsgSent);
    tree_.WriteFile(message, bytes);
  }

  TempTree tree_;
};

TEST_F(PurgeSentRunTest, SentFileLeavesTheQueueAndItsSuccessorIsAttached) {
  ASSERT_EQ(Run().exitCode, 0);
  ASSERT_TRUE(tree_.Exists("NETMAIL/1.msg"));
  fs::remove(tree_.Host("SEMA/fdrescan.now"));

  // Not sent yet: a purge deletes nothing and asks for no rescan.
  ProcessResult idle = Run("--purge-sent");
  EXPECT_EQ(idle.exitCode, 0) << idle.output << idle.errors;
  EXPECT_TRUE(tree_.Exists("OUT/NODE3/NODES.ZIP"));
  EXPECT_TRUE(tree_.Exists("NETMAIL/1.msg"));
  EXPECT_FALSE(tree_.Exists("SEMA/fdrescan.now"));

  MarkSent("NETMAIL/1.msg");
  const ProcessResult check = Run("--check");
  EXPECT_NE(check.output.find("would delete C:\\OUT\\NODE3\\NODES.ZIP, sent by 1.MSG"),
            std::string::npos)
      << check.output;
  EXPECT_NE(check.output.find("would delete 1.MSG, sent"), std::string::npos) << check.output;
  EXPECT_TRUE(tree_.Exists("OUT/NODE3/NODES.ZIP"));

  const ProcessResult purge = Run("--purge-sent");
  EXPECT_EQ(purge.exitCode, 0) << purge.output << purge.errors;
  EXPECT_FALSE(tree_.Exists("OUT/NODE3/NODES.ZIP"));
  EXPECT_FALSE(tree_.Exists("NETMAIL/1.msg"));
  EXPECT_TRUE(tree_.Exists("SEMA/fdrescan.now"));
  EXPECT_TRUE(tree_.Exists("SEMA/fmrescan.now"));
  EXPECT_FALSE(tree_.Exists("SEMA/fdnoscan.now"));
  EXPECT_FALSE(tree_.Exists("SEMA/fdscan.0"));
  const std::string log = tree_.ReadFile("na.log");
  EXPECT_NE(log.find("Sent file deleted \"C:\\OUT\\NODE3\\NODES.ZIP\""), std::string::npos) << log;
  EXPECT_NE(log.find("Sent message deleted \"C:\\NETMAIL\\1.MSG\""), std::string::npos) << log;

  // The weekly file replaced in place goes out again.
  tree_.WriteFile("OUT/NODE3/NODES.ZIP", "second version");
  ASSERT_EQ(Run().exitCode, 0);
  const std::string next = tree_.ReadFile("NETMAIL/1.msg");
  EXPECT_NE(next.find("C:\\OUT\\NODE3\\NODES.ZIP"), std::string::npos);
}

}  // namespace
