// The bundled example tree, run by the built program as the README's first
// command runs it: the example folder is drive C. The first run writes one
// message a file, each with a text, the second run none.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

// The text field at `offset` of a message header, up to its NUL.
std::string HeaderText(const std::string& message, size_t offset) {
  return message.substr(offset, message.find('\0', offset) - offset);
}

TEST(ExampleRun, WritesOneMessageAFileAndNothingTheSecondTime) {
  TempTree tree;
  const fs::path root = tree.Host("example");
  fs::copy(std::string(NETATTACH_SOURCE_DIR) + "/example", root, fs::copy_options::recursive);
  fs::remove(root / "run.sh");
  fs::copy_file(BuiltLanguageFile(), root / "TQSTR.DAT");
  const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + root.string()};

  const ProcessResult first = RunProcess({BuiltProgram("netattach")}, root, env);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  ASSERT_EQ(MessageNames(root / "netmail"),
            (std::set<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}))
      << first.output;

  // Each file of the two SEND folders is attached once; the template list
  // chose the template for the node's files, and the point's files carry
  // the point in their addresses.
  std::set<std::string> subjects;
  for (const std::string& name : MessageNames(root / "netmail")) {
    const std::string message = tree.ReadFile("example/netmail/" + name);
    ASSERT_GT(message.size(), 190u) << name;
    const std::string subject = HeaderText(message, 72);
    subjects.insert(subject);
    if (subject.rfind("C:\\OUTBOUND\\NODE3\\", 0) == 0) {
      EXPECT_EQ(HeaderText(message, 0), "File Robot@NA") << name;
      EXPECT_EQ(HeaderText(message, 36), "Peter Miller") << name;
      EXPECT_NE(message.find("\rHello Peter,\r"), std::string::npos) << name;
    } else {
      EXPECT_NE(message.find("\x01INTL 2:2/1.7 2:2/1.0\r"), std::string::npos) << name;
      EXPECT_NE(message.find("\x01TOPT 7\r"), std::string::npos) << name;
      EXPECT_NE(message.find("\rAttached: " + subject.substr(subject.rfind('\\') + 1) +
                             ", from 2:2/1.0 to 2:2/1.7.\r"),
                std::string::npos)
          << name;
    }
    // No message is empty: some tossers kill empty netmail, so every SEND
    // line of the example has a template and every text its closing lines.
    EXPECT_NE(message.find("\r--- NetAttach-FA 1.00\r"), std::string::npos) << name;
  }
  EXPECT_EQ(subjects, (std::set<std::string>{
                          "C:\\OUTBOUND\\NODE3\\FILES.LST", "C:\\OUTBOUND\\NODE3\\NODESEG.051",
                          "C:\\OUTBOUND\\POINT7\\README.TXT", "C:\\OUTBOUND\\POINT7\\NOTES."}));

  // The run raised and lowered its semaphores and asked for a rescan.
  EXPECT_TRUE(fs::exists(root / "sema" / "fdrescan.now"));
  EXPECT_TRUE(fs::exists(root / "sema" / "fmrescan.now"));
  EXPECT_FALSE(fs::exists(root / "sema" / "fdnoscan.now"));
  EXPECT_FALSE(fs::exists(root / "sema" / "fdscan.0"));

  const ProcessResult second = RunProcess({BuiltProgram("netattach")}, root, env);
  ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
  EXPECT_EQ(MessageNames(root / "netmail").size(), 4u) << second.output;
}

}  // namespace
