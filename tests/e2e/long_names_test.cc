// The built program over a tree whose configuration names files by long
// host names, as a Linux sysop writes them: the log, a template and a
// template list. Two runs: the first attaches each file once, the second
// nothing, and the log keeps both runs' lines.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_names.h"
#include "support/language.h"
#include "support/string_numbers.h"
#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

std::string HeaderText(const std::string& message, size_t offset) {
  return message.substr(offset, message.find('\0', offset) - offset);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(LongNamesRun, LogTemplateAndListFileResolveByTheirLongNames) {
  TempTree tree;
  tree.UseLanguageFile();
  tree.MakeDir("netmail");
  tree.WriteFile("out/a.txt", "a");
  tree.WriteFile("out/Release Notes.pdf", "not nameable");
  tree.WriteFile("points/b.txt", "b");
  tree.WriteFile(
      "hello.template",
      "$FROM$=File Robot\r\n$TO$=Peter Miller\r\nHello %TOFIRST%,\r\nhere is %FILE%.\r\n");
  tree.WriteFile("templates/select.list", "*.TXT C:\\hello.template\r\n");
  tree.WriteFile("NETATTCH.CFG",
                 "LOGFILE C:\\netattach.log\r\n"
                 "NETMAIL C:\\NETMAIL\r\n"
                 "SEND C:\\OUT 2:2/1 2:2/3 CRASH @fidonet C:\\hello.template\r\n"
                 "SEND C:\\POINTS 2:2/1 2:2/1.7 HOLD @fidonet @C:\\templates\\select.list\r\n");
  const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + tree.Host()};

  const ProcessResult first = RunProcess({BuiltProgram("netattach")}, tree.Host(), env);
  ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
  ASSERT_EQ(MessageNames(tree.Host("netmail")), (std::set<std::string>{"1.msg", "2.msg"}))
      << first.output;
  EXPECT_EQ(first.output.find(
                platform::Cp437ToUtf8(support::LanguageString(support::kLangTemplateMissing))),
            std::string::npos)
      << first.output;
  for (const auto& [name, subject] : {std::pair{"1.msg", "C:\\OUT\\A.TXT"},
                                      std::pair{"2.msg", "C:\\POINTS\\B.TXT"}}) {
    const std::string message = tree.ReadFile(std::string("netmail/") + name);
    ASSERT_GT(message.size(), 190u) << name;
    EXPECT_EQ(HeaderText(message, 72), subject) << name;
    EXPECT_EQ(HeaderText(message, 0), "File Robot@NA") << name;
    EXPECT_EQ(HeaderText(message, 36), "Peter Miller") << name;
    EXPECT_NE(message.find("\rHello Peter,\rhere is "), std::string::npos) << name;
  }
  const std::string firstLog = tree.ReadFile("netattach.log");

  const ProcessResult second = RunProcess({BuiltProgram("netattach")}, tree.Host(), env);
  ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
  EXPECT_EQ(MessageNames(tree.Host("netmail")).size(), 2u) << second.output;
  const std::string log = tree.ReadFile("netattach.log");
  // The first run's lines are all still there, the second run's follow.
  ASSERT_GT(log.size(), firstLog.size());
  EXPECT_EQ(log.substr(0, firstLog.size()), firstLog);
  EXPECT_EQ(Count(log, support::LanguageString(support::kLangScanAnnounced)), 2u) << log;
  EXPECT_EQ(Count(firstLog, support::LanguageString(support::kLangMessageWritten)), 2u) << firstLog;

  // The file DOS cannot name is reported once in each run and never sent.
  const std::string report =
      support::LanguageString(support::kLangUnnamedFile) + " \"C:\\OUT\\Release Notes.pdf\"";
  EXPECT_EQ(Count(first.output, platform::Cp437ToUtf8(report)), 1u) << first.output;
  EXPECT_EQ(Count(second.output, platform::Cp437ToUtf8(report)), 1u) << second.output;
  EXPECT_EQ(Count(log, report), 2u) << log;
  EXPECT_EQ(Count(log, "\n? "), 2u) << log;
}

// Host names with control characters, a C1 control, DEL and bytes that are
// no UTF-8 are shown with "?" for each: on the screen, in the log and in
// --check's lines. The name "x\nr2::0:0:::" never starts a line of its own.
TEST(LongNamesRun, ControlCharactersOfHostNamesAreShownAsQuestionMarks) {
  TempTree tree;
  tree.UseLanguageFile();
  tree.MakeDir("netmail");
  tree.WriteFile("out/a.txt", "a");
  tree.WriteFile("out/x\nr2::0:0:::", "line feed");
  tree.WriteFile("out/b\x1b[2Jc\x7f", "escape, delete");
  tree.WriteFile("out/d\xc2\x85" "e\xff", "C1 control, a byte that is no UTF-8");
  tree.WriteFile("NETATTCH.CFG",
                 "LOGFILE C:\\netattach.log\r\n"
                 "NETMAIL C:\\NETMAIL\r\n"
                 "SEND C:\\OUT 2:2/1 2:2/3 CRASH @fidonet\r\n");
  const std::vector<std::string> env = {"NETATTACH_DRIVES=C=" + tree.Host()};
  const ProcessResult run = RunProcess({BuiltProgram("netattach")}, tree.Host(), env);
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  const ProcessResult check =
      RunProcess({BuiltProgram("netattach"), "--check"}, tree.Host(), env);
  const std::string log = tree.ReadFile("netattach.log");

  for (const char* shown : {"C:\\OUT\\x?r2::0:0:::", "C:\\OUT\\b?[2Jc?", "C:\\OUT\\d?e?"}) {
    const std::string report =
        support::LanguageString(support::kLangUnnamedFile) + " \"" + shown + "\"";
    EXPECT_EQ(Count(run.output, platform::Cp437ToUtf8(report) + "\n"), 1u) << run.output;
    EXPECT_EQ(Count(log, report + "\"\r\n"), 0u) << log;
    EXPECT_EQ(Count(log, report + "\r\n"), 1u) << log;
    EXPECT_EQ(Count(check.output, std::string("DOS cannot name the file ") + shown + ";"), 1u)
        << check.output;
  }
  // Each log line is one line: no byte below 32 but its CR LF end.
  for (size_t i = 0; i < log.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(log[i]);
    const bool lineEnd = (c == '\r' && i + 1 < log.size() && log[i + 1] == '\n') ||
                         (c == '\n' && i > 0 && log[i - 1] == '\r');
    EXPECT_TRUE(c >= 32 || lineEnd) << "byte " << int(c) << " at " << i << ": " << log;
  }
  for (const std::string& output : {run.output, check.output}) {
    for (unsigned char c : output) EXPECT_TRUE(c >= 32 || c == '\n') << int(c) << ": " << output;
    EXPECT_EQ(output.find("\xc2\x85"), std::string::npos) << output;
  }
}

}  // namespace
