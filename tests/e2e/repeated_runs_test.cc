// Runs of the built program repeated over one real tree: a file is attached
// by the first run and then seen as pending by every later one, whatever its
// message number, the letters of its folder or the message's permissions,
// while a look-alike message that the program did not write blocks nothing;
// and text files saved with Linux line ends are read line by line.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

// Message file name to subject, for every message in the tree's netmail folder.
std::map<std::string, std::string> Subjects(const TempTree& tree) {
  std::map<std::string, std::string> subjects;
  for (const auto& entry : fs::directory_iterator(tree.Host("netmail"))) {
    const std::string name = entry.path().filename().string();
    const std::string message = tree.ReadFile("netmail/" + name);
    subjects[name] = message.size() >= 144 ? message.substr(72, message.find('\0', 72) - 72) : "";
  }
  return subjects;
}

// The text field at `offset` of a message header, up to its NUL.
std::string HeaderText(const std::string& message, size_t offset) {
  return message.substr(offset, message.find('\0', offset) - offset);
}

// A tree with the language file, an empty netmail folder and `config` as the
// configuration file (code page 437 bytes).
void PrepareTree(const TempTree& tree, const std::string& config) {
  fs::copy_file(BuiltLanguageFile(), tree.Host("TQSTR.DAT"));
  tree.MakeDir("netmail");
  tree.WriteFile("NETATTCH.CFG", config);
}

ProcessResult RunProgramIn(const TempTree& tree) {
  return RunProcess({BuiltProgram("netattach")}, tree.Host(),
                    {"NETATTACH_DRIVES=C=" + tree.Host()});
}

TEST(RepeatedRuns, NumbersAbove32000StayPendingOnLaterRuns) {
  TempTree tree;
  PrepareTree(tree, "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT 2:2/1 2:2/3 NORMAL @fidonet\r\n");
  tree.WriteFile("netmail/31999.msg", std::string(190, '\0') + "foreign\r");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    tree.WriteFile(std::string("out/") + name, "x");
  }

  // The folder search's order decides which file gets which number.
  const std::set<std::string> names = {"31999.msg", "32000.msg", "32001.msg", "32002.msg"};
  const std::multiset<std::string> subjects = {"", "C:\\OUT\\A.TXT", "C:\\OUT\\B.TXT",
                                               "C:\\OUT\\C.TXT"};
  for (int run = 1; run <= 3; ++run) {
    const ProcessResult result = RunProgramIn(tree);
    ASSERT_EQ(result.exitCode, 0) << "run " << run << result.output << result.errors;
    std::set<std::string> foundNames;
    std::multiset<std::string> foundSubjects;
    for (const auto& [name, subject] : Subjects(tree)) {
      foundNames.insert(name);
      foundSubjects.insert(subject);
    }
    EXPECT_EQ(foundNames, names) << "after run " << run << "\n" << result.output;
    EXPECT_EQ(foundSubjects, subjects) << "after run " << run;
  }
}

TEST(RepeatedRuns, TemplateWithLinuxLineEndsGivesNamesAndBody) {
  TempTree tree;
  PrepareTree(tree,
              "NETMAIL C:\\NETMAIL\r\n"
              "SEND C:\\OUT 2:2/1 2:2/3 NORMAL @fidonet C:\\TPL\\HELLO.TPL\r\n");
  tree.WriteFile("tpl/hello.tpl",
                 "$FROM$=File Robot\n$TO$=Peter Miller\nHello %TOFIRST%,\nhere is %FILE%.\n");
  tree.WriteFile("out/a.txt", "x");

  const ProcessResult result = RunProgramIn(tree);
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  ASSERT_TRUE(tree.Exists("netmail/1.msg")) << result.output;
  const std::string message = tree.ReadFile("netmail/1.msg");
  EXPECT_EQ(HeaderText(message, 0).substr(0, 11), "File Robot@");
  EXPECT_EQ(HeaderText(message, 36), "Peter Miller");
  EXPECT_EQ(message.find('\n'), std::string::npos) << "no LF byte anywhere in the message";
  EXPECT_NE(message.find("\rHello Peter,\rhere is A.TXT.\r"), std::string::npos) << message;
}

TEST(RepeatedRuns, FolderWithANationalLetterIsAttachedOnce) {
  TempTree tree;
  // 0x81 is the small u with diaeresis in code page 437; its capital is 0x9A.
  PrepareTree(tree,
              "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT\\\x81" "ber 2:2/1 2:2/3 NORMAL @fidonet\r\n");
  tree.WriteFile("out/\xC3\xBC" "ber/x.txt", "x");

  for (int run = 1; run <= 2; ++run) {
    const ProcessResult result = RunProgramIn(tree);
    ASSERT_EQ(result.exitCode, 0) << "run " << run << result.output << result.errors;
    EXPECT_EQ(Subjects(tree),
              (std::map<std::string, std::string>{{"1.msg", "C:\\OUT\\\x9A" "BER\\X.TXT"}}))
        << "after run " << run << "\n" << result.output;
  }
}

// The scan only reads, so a message that may not be written still counts.
TEST(RepeatedRuns, ReadOnlyOwnMessageStaysPending) {
  TempTree tree;
  PrepareTree(tree, "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT 2:2/1 2:2/3 NORMAL @fidonet\r\n");
  tree.WriteFile("out/a.txt", "x");
  const ProcessResult first = RunProgramIn(tree);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  ASSERT_EQ(Subjects(tree), (std::map<std::string, std::string>{{"1.msg", "C:\\OUT\\A.TXT"}}));
  fs::permissions(tree.Host("netmail/1.msg"), fs::perms::owner_read | fs::perms::group_read |
                                                  fs::perms::others_read);

  const ProcessResult second = RunProgramIn(tree);
  ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
  EXPECT_EQ(Subjects(tree), (std::map<std::string, std::string>{{"1.msg", "C:\\OUT\\A.TXT"}}))
      << second.output;
}

// An inbound message that copies the sender tag and the identifier line but
// lacks the Local attribute bit (byte 187, bit 0) is not the program's own.
TEST(RepeatedRuns, LookAlikeWithoutLocalBitBlocksNothing) {
  TempTree tree;
  PrepareTree(tree, "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT 2:2/1 2:2/3 NORMAL @fidonet\r\n");
  tree.WriteFile("out/a.txt", "x");
  const ProcessResult first = RunProgramIn(tree);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  std::string message = tree.ReadFile("netmail/1.msg");
  ASSERT_GT(message.size(), 190u);
  ASSERT_EQ(message[187] & 0x01, 0x01) << "the program's message is Local";
  message[187] = static_cast<char>(message[187] & ~0x01);
  tree.WriteFile("netmail/1.msg", message);

  const ProcessResult second = RunProgramIn(tree);
  ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
  EXPECT_EQ(Subjects(tree), (std::map<std::string, std::string>{{"1.msg", "C:\\OUT\\A.TXT"},
                                                                {"2.msg", "C:\\OUT\\A.TXT"}}))
      << second.output;
}

}  // namespace
