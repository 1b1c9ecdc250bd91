// A SEND line that names the netmail folder or the semaphore folder, under
// its own name, another spelling or a symbolic link, is refused by the built
// program: the previous run's messages and the mailer's semaphores are never
// attached, while the other SEND lines are sent as usual.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

// The subjects of the messages in the tree's netmail folder.
std::set<std::string> Subjects(const TempTree& tree) {
  std::set<std::string> subjects;
  for (const auto& entry : fs::directory_iterator(tree.Host("netmail"))) {
    const std::string bytes = tree.ReadFile("netmail/" + entry.path().filename().string());
    if (bytes.size() > 144) subjects.insert(std::string(bytes.c_str() + 72));
  }
  return subjects;
}

TEST(MailerFolderSend, NetmailAndSemaphoreFoldersAreNeverSent) {
  TempTree tree;
  tree.UseLanguageFile();
  for (const char* dir : {"netmail", "sema", "out"}) tree.MakeDir(dir);
  fs::create_directory_symlink(tree.Host("netmail"), tree.Host("nmlink"));
  tree.WriteFile("out/a.txt", "first file");
  const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + tree.Host()};
  const std::string head =
      "FRONTDOOR\r\nCREATESEM\r\nSEMAPHORE C:\\SEMA\r\nLOGFILE C:\\NETATTCH.LOG\r\n"
      "NETMAIL C:\\NETMAIL\r\n";

  // The first run leaves its message in the netmail folder and the rescan
  // semaphores in the semaphore folder.
  tree.WriteFile("NETATTCH.CFG", head + "SEND C:\\OUT 2:2/1 2:2/3\r\n");
  const ProcessResult first = RunProcess({BuiltProgram("netattach")}, tree.Host(), env);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  ASSERT_EQ(Subjects(tree), (std::set<std::string>{"C:\\OUT\\A.TXT"}));
  ASSERT_TRUE(tree.Exists("sema/fdrescan.now"));

  tree.WriteFile("out/b.txt", "second file");
  tree.WriteFile("NETATTCH.CFG", head +
                                     "SEND C:\\NETMAIL 2:2/1 2:2/3\r\n"
                                     "SEND C:\\NMLINK 2:2/1 2:2/3\r\n"
                                     "SEND C:\\OUT\\..\\SEMA 2:2/1 2:2/3\r\n"
                                     "SEND C:\\OUT 2:2/1 2:2/3\r\n");
  const ProcessResult second = RunProcess({BuiltProgram("netattach")}, tree.Host(), env);
  ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
  EXPECT_EQ(Subjects(tree), (std::set<std::string>{"C:\\OUT\\A.TXT", "C:\\OUT\\B.TXT"}))
      << second.output;

  const std::string log = tree.ReadFile("netattch.log");
  for (const char* dir : {"C:\\NETMAIL\\", "C:\\NMLINK\\", "C:\\SEMA\\"}) {
    const std::string refusal =
        support::LanguageString(support::kLangSendFolderRefused) + " \"" + dir + "\"";
    EXPECT_NE(second.output.find(platform::Cp437ToUtf8(refusal)), std::string::npos)
        << dir << "\n" << second.output;
    const size_t at = log.find("  " + refusal + "\r\n");
    ASSERT_NE(at, std::string::npos) << dir << "\n" << log;
    const size_t lineStart = log.rfind('\n', at) + 1;  // npos + 1 is 0
    EXPECT_EQ(log[lineStart], '!') << dir << "\n" << log;
  }
}

}  // namespace
