#include "netmail/send_job.h"
#include "mailer/mailer_state.h"
#include "netmail/netmail_state.h"
#include "netmail/templates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "netmail/folder_scan.h"
#include "netmail/message_text.h"
#include "netmail/msg_header.h"
#include "platform/fault_plans.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "support/activity_log.h"
#include "support/hidden_text.h"
#include "support/language.h"
#include "support/link_refusals.h"
#include "support/paths.h"
#include "support/run_settings.h"
#include "support/string_numbers.h"
#include "support/support_state.h"
#include "support/text.h"
#include "support/unreadable.h"
#include "support_files/log_lines.h"
#include "support_files/run_start.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

std::string Tag() { return support::RevealHiddenText(support::SenderTag); }
std::string Tagged(const std::string& value) { return value + "@" + Tag(); }

std::string TextInBuffer() {
  return std::string(reinterpret_cast<const char*>(netmail::MessageText.bytes),
                     netmail::MessageText.used);
}

// Lines of the log that carry `mark` and `text`.
int LogLinesWith(const std::string& log, char mark, const std::string& text) {
  int count = 0;
  for (const std::string& line : SplitLogLines(log)) {
    if (!line.empty() && line[0] == mark && line.find(text) != std::string::npos) ++count;
  }
  return count;
}

class TemplatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.UseLanguageFile();
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    netmail::clearText();
  }

  // Values as the composer passes them for a message to 2:2/3 from 2:2/1,
  // sent on Thursday, 5 March 2024 at 09:03:07.
  static netmail::MacroValues Values() {
    netmail::MacroValues values;
    values.customFrom = Tagged("File Robot");
    values.customTo = "Peter Miller";
    values.destAddress = "2:2/3";
    values.origAddress = "2:2/1";
    values.filePath = "C:\\OUT\\README.TXT";
    values.dayName = "Thu";
    values.monthName = "Mar";
    values.day = 5;
    values.year = 2024;
    values.hour = 9;
    values.minute = 3;
    values.second = 7;
    return values;
  }

  static void UseLog() {
    support::settings.logFile = "C:\\RUN.LOG";
    support::settings.logEnabled = true;
    support::OpenLog(support::settings.logFile);
  }

  TempTree tree_;
};

TEST_F(TemplatesTest, IllustrationGivesNamesAndBody) {
  tree_.WriteFile("TPL/ROBOT.TPL",
                  "$FROM$=File Robot\r\n"
                  "$IFTOAKA$=2:2/3 THEN $TO$=Peter Miller\r\n"
                  "Hello %TOFIRST%,\r\n"
                  "Here is %FILE% of %DAYNUM% %MONTH% %YEAR%.\r\n");
  std::string from = "old", to = "old";
  netmail::ReadTemplateDirectives("C:\\TPL\\ROBOT.TPL", "2:2/3", &from, &to);
  EXPECT_EQ(from, Tagged("File Robot"));
  EXPECT_EQ(to, "Peter Miller");

  netmail::MacroValues values = Values();
  values.customFrom = from;
  values.customTo = to;
  netmail::AppendTemplateBody("C:\\TPL\\ROBOT.TPL", values, 0);
  EXPECT_EQ(TextInBuffer(), "Hello Peter,\rHere is README.TXT of 05 Mar 2024.\r");
}

struct DirectiveCase {
  const char* name;
  const char* text;      // the template file
  const char* dest;      // DestAddressText
  bool fromSet;
  const char* from;      // value before "@" and the tag, when fromSet
  const char* to;
};

TEST_F(TemplatesTest, DirectivesSetTheNames) {
  const DirectiveCase cases[] = {
      {"lower case keeps value case and leading blanks",
       "$from$=  Mixed Case\r\n$to$= Jane Doe\r\n", "2:2/3", true, "  Mixed Case", " Jane Doe"},
      {"To value of 36 keeps 35", "$TO$=123456789012345678901234567890123456\r\n", "2:2/3",
       false, "", "12345678901234567890123456789012345"},
      {"later directive overrides", "$TO$=First\r\n$TO$=Second\r\n", "2:2/3", false, "",
       "Second"},
      {"other $ lines and body lines set nothing", "$TOO=X\r\n$FROM=Y\r\nHello\r\n", "2:2/3",
       false, "", ""},
      {"conditional for the destination", "$IFTOAKA$=2:2/3 then $to$=Peter\r\n", "2:2/3",
       false, "", "Peter"},
      {"conditional From", "$IFTOAKA$=2:2/3 THEN $FROM$=Robot\r\n", "2:2/3", true, "Robot",
       ""},
      {"conditional for another destination", "$IFTOAKA$=2:2/4 THEN $TO$=Peter\r\n", "2:2/3",
       false, "", ""},
      {"two blanks before THEN set nothing", "$IFTOAKA$=2:2/3  THEN $TO$=Peter\r\n", "2:2/3",
       false, "", ""},
      {"point destination in four-part form", "$IFTOAKA$=2:2/3.1 THEN $TO$=Point\r\n",
       "2:2/3.1", false, "", "Point"},
      {"point destination in three-part form", "$IFTOAKA$=2:2/3 THEN $TO$=Point\r\n",
       "2:2/3.1", false, "", ""},
      {"origin point: destination written with .0", "$IFTOAKA$=2:2/3.0 THEN $TO$=Node\r\n",
       "2:2/3.0", false, "", "Node"},
      {"origin point: three-part form misses", "$IFTOAKA$=2:2/3 THEN $TO$=Node\r\n",
       "2:2/3.0", false, "", ""},
      {"no address sets for one destination", "$IFTOAKA$=THEN $TO$=Everyone\r\n", "2:2/3",
       false, "", "Everyone"},
      {"no address sets for another", "$IFTOAKA$=THEN $TO$=Everyone\r\n", "1:5/7.2", false, "",
       "Everyone"},
      {"empty template", "", "2:2/3", false, "", ""},
  };
  int index = 0;
  for (const DirectiveCase& c : cases) {
    const std::string file = "T" + std::to_string(index++) + ".TPL";
    tree_.WriteFile(file, c.text);
    std::string from = "stale", to = "stale";
    netmail::ReadTemplateDirectives(file, c.dest, &from, &to);
    EXPECT_EQ(from, c.fromSet ? Tagged(c.from) : "") << c.name;
    EXPECT_EQ(to, c.to) << c.name;
  }
}

// A 33-character From value would make a name of 36 whose tag the 35-character
// header field cuts; the value gives way so that the tag survives.
TEST_F(TemplatesTest, LongFromValueKeepsTheTag) {
  const std::string value33 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456";
  ASSERT_EQ(value33.size(), 33u);
  const std::string lines[] = {"$FROM$=" + value33, "$IFTOAKA$=2:2/3 THEN $FROM$=" + value33};
  for (const std::string& line : lines) {
    tree_.WriteFile("LONG.TPL", line + "\r\n");
    std::string from, to;
    netmail::ReadTemplateDirectives("LONG.TPL", "2:2/3", &from, &to);
    EXPECT_EQ(from.size(), 35u) << line;
    EXPECT_EQ(from, Tagged(value33.substr(0, 32))) << line;
  }
}

TEST_F(TemplatesTest, BodyLinesGetTheirMacros) {
  struct Case {
    const char* name;
    const char* text;
    const char* from;  // customFrom as the composer passes it
    const char* body;
  };
  const std::string robot = Tagged("Robot");
  const std::string fileRobot = Tagged("File Robot");
  const Case cases[] = {
      {"From without tag, FRFIRST empty without blank", "[%FROM%|%FRFIRST%]\r\n", robot.c_str(),
       "[Robot|]\r"},
      {"FRFIRST up to the first blank", "[%FRFIRST%|%TOFIRST%|%TO%]\r\n", fileRobot.c_str(),
       "[File|Peter|Peter Miller]\r"},
      {"FROM empty without directive", "From: %FROM%.\r\n", "", "From: .\r"},
      {"addresses and file", "%TOAKA% %FRAKA% %FILE%\r\n", "", "2:2/3 2:2/1 README.TXT\r"},
      {"every date macro", "%DAYNAME% %MONTH% %DAYNUM% %YEAR% %HOUR%:%MIN%:%SEC%\r\n", "",
       "Thu Mar 05 2024 09:03:07\r"},
      {"every occurrence", "%FILE%,%FILE%,%FILE%\r\n", "", "README.TXT,README.TXT,README.TXT\r"},
      {"3 characters stay, 4 are replaced", "%TO\r\n%TO%\r\n", "", "%TO\rPeter Miller\r"},
      {"empty lines kept", "A\r\n\r\nB\r\n", "", "A\r\rB\r"},
      {"$ lines skipped, blank before $ is body",
       "$FROM$=X\r\n$COMMENT\r\n $TO$=Y\r\nEnd\r\n", "", " $TO$=Y\rEnd\r"},
      {"LF alone ends a line", "One\nTwo\nThree\r\n", "", "One\rTwo\rThree\r"},
      {"Ctrl-Z ends the template", "Before\r\n\x1A" "After\r\n", "", "Before\r"},
      {"last line without line end", "Last", "", "Last\r"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string file = "B" + std::to_string(index++) + ".TPL";
    tree_.WriteFile(file, c.text);
    netmail::MacroValues values = Values();
    values.customFrom = c.from;
    netmail::clearText();
    netmail::AppendTemplateBody(file, values, 0);
    EXPECT_EQ(TextInBuffer(), c.body) << c.name;
  }
}

TEST_F(TemplatesTest, DateValuesAreCutToThreeCharacters) {
  tree_.WriteFile("D.TPL", "%DAYNAME%/%MONTH%/%DAYNUM%\r\n");
  netmail::MacroValues values = Values();
  values.dayName = "Thursday";
  values.monthName = "March";
  values.day = 31;
  netmail::AppendTemplateBody("D.TPL", values, 0);
  EXPECT_EQ(TextInBuffer(), "Thu/Mar/31\r");
}

TEST_F(TemplatesTest, LongLinesKeep255CharactersAndTheirCr) {
  const std::string longLine(300, 'x');
  tree_.WriteFile("L.TPL", longLine + "\r\nNext %FILE%\r\n" + std::string(250, 'y') +
                               "%TO%\r\n");
  netmail::AppendTemplateBody("L.TPL", Values(), 0);
  EXPECT_EQ(TextInBuffer(), std::string(255, 'x') + "\rNext README.TXT\r" +
                                std::string(250, 'y') + "Peter\r");
}

TEST(ReplaceMacroTest, ReplacesOutsideInsertedValues) {
  struct Case {
    const char* name;
    std::string line, macro, value, result;
  };
  support::InstallProgramKey(support::ProgramKey);
  const std::string tag = support::RevealHiddenText(support::SenderTag);
  const Case cases[] = {
      {"value holding the macro", "a %TO% b %TO%", "%TO%", "<%TO%>", "a <%TO%> b <%TO%>"},
      {"value holding the macro twice", "%TO%%TO%", "%TO%", "%TO%%TO%", "%TO%%TO%%TO%%TO%"},
      {"no occurrence", "plain text", "%TO%", "x", "plain text"},
      {"empty value", "[%TO%]", "%TO%", "", "[]"},
      {"tag at the end removed", "[%FROM%]", "%FROM%", "Robot@" + tag, "[Robot]"},
      {"tag alone removed", "[%FROM%]", "%FROM%", "@" + tag, "[]"},
      {"tag inside kept", "[%FROM%]", "%FROM%", "A@" + tag + "B", "[A@" + tag + "B]"},
      {"first tag not at the end kept", "[%FROM%]", "%FROM%", "X@" + tag + "@" + tag,
       "[X@" + tag + "@" + tag + "]"},
      {"case matters", "%to%", "%TO%", "x", "%to%"},
      {"cut at 255", "%M%%M%!", "%M%", std::string(200, 'v'), std::string(255, 'v')},
      {"cut inside the line", std::string(250, 'a') + "%M%", "%M%", "1234567890",
       std::string(250, 'a') + "12345"},
  };
  for (Case c : cases) {
    netmail::ReplaceMacro(c.line, c.macro, c.value);
    EXPECT_EQ(c.line, c.result) << c.name;
  }
}

struct ListCase {
  const char* name;
  const char* list;  // LIST.LST in the current directory
  const char* sent;  // the sent file's full path
  const char* result;
};

TEST_F(TemplatesTest, ListFileChoosesByTheSentFile) {
  const char* files[] = {"NODELIST.123", "NODELIST.7", "NODELIST.ZIP", "NODELIST",
                         "README.TXT",   ".SECRET.TXT"};
  for (const char* name : files) tree_.WriteFile(std::string("FILES/") + name, "x");

  const ListCase cases[] = {
      {"numeric pattern, three digits", "NODELIST.### NL.TPL\r\n", "C:\\FILES\\NODELIST.123",
       "NL.TPL"},
      {"numeric pattern, one digit", "NODELIST.### NL.TPL\r\n", "C:\\FILES\\NODELIST.7",
       "NL.TPL"},
      {"numeric pattern, letters", "NODELIST.### NL.TPL\r\n", "C:\\FILES\\NODELIST.ZIP", ""},
      {"numeric pattern, no extension", "NODELIST.### NL.TPL\r\n", "C:\\FILES\\NODELIST", ""},
      {"wildcards, case and blanks", "   readme.*    a.tpl  \r\n", "C:\\FILES\\README.TXT",
       "a.tpl"},
      {"pattern without template name", "README.TXT\r\n", "C:\\FILES\\README.TXT", ""},
      {"later empty name wins", "*.TXT A.TPL\r\nREADME.TXT   \r\n", "C:\\FILES\\README.TXT",
       ""},
      {"two matching lines, later wins", "*.TXT A.TPL\r\nREADME.* B.TPL\r\n",
       "C:\\FILES\\README.TXT", "B.TPL"},
      {"match kept over later miss", "*.TXT A.TPL\r\n*.ZIP C.TPL\r\n", "C:\\FILES\\README.TXT",
       "A.TPL"},
      {"no matching line", "*.ZIP C.TPL\r\n", "C:\\FILES\\README.TXT", ""},
      {"list naming itself", "*.TXT LIST.LST\r\n", "C:\\FILES\\README.TXT", ""},
      {"hidden file not found", "SECRET.TXT S.TPL\r\n", "C:\\FILES\\SECRET.TXT", ""},
      {"sent file in another directory", "README.TXT A.TPL\r\n", "C:\\ELSE\\README.TXT", ""},
      {"empty list", "", "C:\\FILES\\README.TXT", ""},
  };
  for (const ListCase& c : cases) {
    tree_.WriteFile("LIST.LST", c.list);
    EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", c.sent), c.result) << c.name;
  }
}

// The answer a folder search gives for one list line: the files a search
// for the line's pattern, made in the sent file's folder, lists under the
// sent file's name (numeric patterns: with an extension 0..999).
bool SearchedAnswer(const std::string& directory, std::string_view pattern,
                    std::string_view fileName) {
  if (pattern.empty()) return false;
  const bool numeric = support::ExtensionPart(pattern) == "###";
  const std::string search =
      directory + (numeric ? support::BaseNamePart(pattern) + ".*" : std::string(pattern));
  const std::string wanted = support::UpperCase(support::TrimBlanks(fileName));
  platform::DosSearch dosSearch;
  platform::DosDirEntry entry;
  int error = 0;
  bool matched = false;
  for (bool more = platform::DosFindFirst(search, platform::kSearchOrdinaryFiles, &dosSearch,
                                          &entry, &error);
       more; more = platform::DosFindNext(&dosSearch, &entry, &error)) {
    uint16_t number = 0;
    if (support::UpperCase(support::TrimBlanks(entry.name)) == wanted &&
        (!numeric ||
         (support::ParseWordHex(support::ExtensionPart(entry.name), &number) && number <= 999))) {
      matched = true;
    }
  }
  return matched;
}

// Every pattern against every sent file: the list gives its template
// exactly when the folder search would have found the sent file.
TEST_F(TemplatesTest, ListLinesAnswerAsTheFolderSearchDid) {
  for (const char* name : {"NODELIST.123", "NODELIST.7", "NODELIST.3E7", "NODELIST.ZIP", "NODELIST",
                           "README.TXT", "ReadMe.Doc", ".SECRET.TXT", "LONGNAME.TEXT",
                           "caf\xc3\xa9.zip", "SUB/README.TXT", "SUB/ONLY.TXT"}) {
    tree_.WriteFile(std::string("FILES/") + name, "x");
  }
  tree_.MakeDir("FILES/DIR.TXT");
  const char* sentFiles[] = {
      "C:\\FILES\\NODELIST.123", "C:\\FILES\\NODELIST.7",  "C:\\FILES\\NODELIST.3E7",
      "C:\\FILES\\NODELIST.ZIP", "C:\\FILES\\NODELIST",    "C:\\FILES\\NODELIST.",
      "C:\\FILES\\README.TXT",   "C:\\FILES\\readme.txt",  "C:\\FILES\\README.DOC",
      "C:\\FILES\\SECRET.TXT",   "C:\\FILES\\LONGNAME.TEXT", "C:\\FILES\\CAF\x82.ZIP",
      "C:\\FILES\\caf\x82.zip",  "C:\\FILES\\MISSING.TXT", "C:\\FILES\\DIR.TXT",
      "C:\\FILES\\ONLY.TXT",     "C:\\FILES\\SUB\\README.TXT", "C:\\FILES\\..\\FILES\\README.TXT",
      "C:\\ELSE\\README.TXT",
  };
  const char* patterns[] = {
      "*.*",          "*",           "*.",         "README.*",      "README.TXT",  "readme.txt",
      "README.",      "README",      "R*.T?T",     "?????.TXT",     "??????.???",  "NODELIST.###",
      "NODE*.###",    "NODELIST.*",  "NODELIST.",  "NODELIST.7",    "*.ZIP",       "CAF\x82.ZIP",
      "caf\x82.zip",  "SECRET.TXT",  "*.DOC",      "LONGNAME.TEXT", "LONGNAME.*",  "DIR.TXT",
      "SUB\\README.TXT", "SUB\\*.*", "SUB\\ONLY.TXT", "..\\FILES\\README.TXT", ".", "..",
      "C:README.TXT", "\\FILES\\README.TXT", "ONLY.TXT",
  };
  for (const char* sent : sentFiles) {
    const std::string path = sent;
    const std::string directory =
        support::EnsureBackslash(support::ExpandPath(support::DirectoryPart(path)));
    for (const char* pattern : patterns) {
      tree_.WriteFile("LIST.LST", std::string(pattern) + " T.TPL\r\n");
      const bool searched = SearchedAnswer(directory, pattern, support::FileNamePart(path));
      EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", path), searched ? "T.TPL" : "")
          << sent << " against " << pattern;
      // The same answer where the send job has just found the file there.
      if (platform::DosIsOrdinaryFile(path)) {
        netmail::sentFileThere = path;
        EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", path), searched ? "T.TPL" : "")
            << sent << " against " << pattern << ", found by the send job";
        netmail::sentFileThere.clear();
      }
    }
  }
  // The quirks the search gave, kept: a name without extension written
  // with its dot matches nothing; a backslash names a subfolder.
  tree_.WriteFile("LIST.LST", "*.* T.TPL\r\n");
  EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", "C:\\FILES\\NODELIST."), "");
  EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", "C:\\FILES\\NODELIST"), "T.TPL");
  tree_.WriteFile("LIST.LST", "SUB\\*.TXT T.TPL\r\n");
  EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", "C:\\FILES\\README.TXT"), "T.TPL");
  EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", "C:\\FILES\\ONLY.TXT"), "T.TPL");
}

// A list line longer than 255 characters loses its end, and with it the
// end of its template name: it selects nothing, and a match is reported.
TEST_F(TemplatesTest, CutListLineIsRefused) {
  UseLog();
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.WriteFile("FILES/OTHER.TXT", "x");
  tree_.WriteFile("LONGN", "$TO$=Wrong Name\r\n");
  const std::string cutLine = "README.TXT" + std::string(240, ' ') + "LONGNAME.TPL";
  tree_.WriteFile("LIST.LST", "*.TXT A.TPL\r\n" + cutLine + "\r\n*.ZIP B.TPL\r\n");
  EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", "C:\\FILES\\README.TXT"), "A.TPL");
  ASSERT_FALSE(support::LanguageString(support::kLangLineTooLong).empty());
  EXPECT_EQ(LogLinesWith(tree_.ReadFile("run.log"), '!',
                         support::LanguageString(support::kLangLineTooLong) + " \"LONGN\""),
            1);

  // A cut line whose pattern does not match the sent file is no concern.
  EXPECT_EQ(netmail::SelectTemplate("@LIST.LST", "C:\\FILES\\OTHER.TXT"), "A.TPL");
  EXPECT_EQ(LogLinesWith(tree_.ReadFile("run.log"), '!',
                         support::LanguageString(support::kLangLineTooLong)),
            1);
}

TEST_F(TemplatesTest, MissingListFileGivesItsName) {
  tree_.WriteFile("FILES/README.TXT", "x");
  EXPECT_EQ(netmail::SelectTemplate("@MISSING.LST", "C:\\FILES\\README.TXT"), "MISSING.LST");
}

// The body stops at the first line that would leave less than `reserve`
// bytes free; the cut is reported once.
TEST_F(TemplatesTest, BodyStopsBeforeTheReserve) {
  UseLog();

  std::string body;
  const std::string line(99, 'z');
  for (int i = 0; i < 400; ++i) body += line + "\r\n";  // 40000 bytes of text
  tree_.WriteFile("BIG.TPL", body);

  const uint32_t reserve = 100;
  netmail::AppendTemplateBody("C:\\BIG.TPL", Values(), reserve);
  // 100 bytes a line: 326 lines leave 168 bytes, a 327th would leave 68.
  EXPECT_EQ(netmail::MessageText.used, 32600u);
  EXPECT_GE(netmail::MessageTextCapacity - netmail::MessageText.used, reserve);
  std::string expected;
  for (int i = 0; i < 326; ++i) expected += line + "\r";
  EXPECT_TRUE(TextInBuffer() == expected);
  EXPECT_TRUE(netmail::appendText(std::string(reserve, 'c')));

  ASSERT_FALSE(support::LanguageString(support::kLangBodyCut).empty());
  const std::string report = support::LanguageString(support::kLangBodyCut) + " \"C:\\BIG.TPL\"";
  EXPECT_EQ(LogLinesWith(tree_.ReadFile("run.log"), '!', report), 1);
  EXPECT_NE(platform::ScreenRowText(13).find(support::LanguageString(support::kLangBodyCut)),
            std::string::npos);
}

TEST_F(TemplatesTest, BodyLineThatJustFitsIsKept) {
  UseLog();
  const uint32_t reserve = 40;
  // Fill so that exactly "Hello\r" plus the reserve is left.
  const std::string chunk(200, 'f');
  while (netmail::TextRoom() > reserve + 6 + chunk.size()) netmail::appendText(chunk);
  netmail::appendText(std::string(netmail::TextRoom() - reserve - 6, 'f'));
  const uint32_t before = netmail::MessageText.used;

  tree_.WriteFile("FIT.TPL", "Hello\r\nX\r\n");
  netmail::AppendTemplateBody("FIT.TPL", Values(), reserve);
  EXPECT_EQ(netmail::MessageText.used, before + 6);
  EXPECT_EQ(netmail::TextRoom(), reserve);
  EXPECT_EQ(TextInBuffer().substr(before), "Hello\r");
  EXPECT_EQ(
      LogLinesWith(tree_.ReadFile("run.log"), '!', support::LanguageString(support::kLangBodyCut)),
      1);
}

// A folder or a pattern where a template or list is named counts as a
// missing template: nothing opens it, so nothing stops the run.
TEST_F(TemplatesTest, FoldersAndPatternsAreNoTemplates) {
  tree_.MakeDir("TPLDIR");
  tree_.WriteFile("A.TPL", "$TO$=Sysop\r\n");
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.WriteFile("TODIR.LST", "*.TXT C:\\TPLDIR\r\n");
  tree_.WriteFile("TOPAT.LST", "*.TXT C:\\*.TPL\r\n");
  tree_.WriteFile("GOOD.LST", "*.TXT C:\\A.TPL\r\n");
  const struct {
    const char* argument;
    const char* chosen;  // the template a message uses
  } cases[] = {
      {"C:\\A.TPL", "C:\\A.TPL"},
      {"C:\\TPLDIR", ""},
      {"C:\\*.TPL", ""},
      {"C:\\A.T?L", ""},
      {"@GOOD.LST", "C:\\A.TPL"},
      {"@TODIR.LST", ""},
      {"@TOPAT.LST", ""},
      {"@TPLDIR", ""},  // the list itself is a folder
      {"@*.LST", ""},
  };
  for (const auto& c : cases) {
    netmail::templateUnreadable = false;
    EXPECT_EQ(netmail::TemplateForFile(c.argument, "C:\\FILES\\README.TXT"), c.chosen)
        << c.argument;
    EXPECT_FALSE(netmail::templateUnreadable) << c.argument;
  }
}

// A template or list that is there but cannot be read (an open or a read
// that fails, a folder that cannot be listed) stops nothing: it is reported
// once a run with its path and reason, and every message that would use it
// is marked unreadable.
TEST_F(TemplatesTest, UnreadableTemplateOrListIsReportedOnce) {
  using platform::PlannedReadFault;
  using platform::ReadFaultPlace;
  tree_.MakeDir("TPLDIR");
  tree_.WriteFile("FILES/README.TXT", "x");
  tree_.WriteFile("TPL/T.TPL", "$TO$=Peter\r\nHello\r\n");
  tree_.WriteFile("TPL/L.LST", "*.TXT C:\\TPL\\T.TPL\r\n");
  tree_.WriteFile("LOCKED/T.TPL", "Hello\r\n");
  struct Case {
    const char* name;
    const char* argument;
    const char* path;  // the file reported
    PlannedReadFault fault;
    int reason;
  };
  const Case cases[] = {
      {"template open refused", "C:\\TPL\\T.TPL", "C:\\TPL\\T.TPL", {"T.TPL", EACCES, -1},
       platform::kDosAccessDenied},
      {"template read fails", "C:\\TPL\\T.TPL", "C:\\TPL\\T.TPL", {"T.TPL", EIO, 0},
       platform::kDosDiskReadError},
      {"template folder unlistable", "C:\\LOCKED\\T.TPL", "C:\\LOCKED\\T.TPL",
       {"LOCKED", EIO, -1, ReadFaultPlace::kListing}, platform::kDosDiskReadError},
      {"list open refused", "@C:\\TPL\\L.LST", "C:\\TPL\\L.LST", {"L.LST", EACCES, -1},
       platform::kDosAccessDenied},
      {"list read fails", "@C:\\TPL\\L.LST", "C:\\TPL\\L.LST", {"L.LST", EIO, 0},
       platform::kDosDiskReadError},
  };
  for (const Case& c : cases) {
    support::ResetState();
    mailer::ResetState();
    netmail::ResetState();
    tree_.WriteFile("RUN.LOG", "");
    UseLog();
    platform::PlannedReadIoFault() = c.fault;
    for (int message = 1; message <= 2; ++message) {
      netmail::clearText();
      netmail::templateUnreadable = false;
      const std::string chosen = netmail::TemplateForFile(c.argument, "C:\\FILES\\README.TXT");
      if (!chosen.empty()) {
        std::string from, to;
        netmail::ReadTemplateDirectives(chosen, "2:2/3", &from, &to);
        netmail::AppendTemplateBody(chosen, Values(), 0);
      }
      EXPECT_TRUE(netmail::templateUnreadable) << c.name << ", message " << message;
    }
    platform::PlannedReadIoFault() = PlannedReadFault();
    EXPECT_EQ(
        LogLinesWith(tree_.ReadFile("RUN.LOG"), '!', support::CannotReadText(c.path, c.reason)), 1)
        << c.name << "\n"
        << tree_.ReadFile("RUN.LOG");
  }
}

// Send jobs of one run over a template list: each job writes one message
// for OUT/A.TXT through @C:\TPL\L.LST.
class TemplateJobsTest : public ::testing::Test {
 protected:
  void SetUp() override { StartCase(); }

  // A run of its own, with an empty netmail folder and log.
  void StartCase() {
    fs::remove_all(tree_.Host("netmail"));
    fs::remove(tree_.Host("run.log"));
    StartRun(tree_, "C:\\RUN.LOG");
    tree_.WriteFile("OUT/A.TXT", "x");
    netmail::ScanNetmailFolder();
    messages_ = 0;
  }

  // Lets the files written settle: a file read within the kernel clock's
  // tick of its last change is read again by the next job whatever its
  // stamps say, and these tests are about the stamps.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

  // Runs one job and gives the To name and the text of the message it wrote.
  std::string Job(const std::string& argument = "@C:\\TPL\\L.LST") {
    ++messages_;
    netmail::RunSendJob("C:\\OUT", "2:2/1", "2:2/3", "", "", argument);
    const std::string name = "netmail/" + std::to_string(messages_) + ".msg";
    if (!tree_.Exists(name)) return "no message";
    const std::string bytes = tree_.ReadFile(name);
    netmail::MsgHeaderRecord header;
    netmail::DecodeMsgHeader(reinterpret_cast<const uint8_t*>(bytes.data()), &header);
    const std::string text = bytes.substr(netmail::kMsgHeaderSize);
    const size_t body = text.find("Body ");
    return header.toUserName + "|" +
           (body == std::string::npos ? "" : text.substr(body, text.find('\r', body) - body));
  }

  int messages_ = 0;
  TempTree tree_;
};

// Sets the modification time of the tree's `relative` to `seconds` since 1970.
void SetModified(const TempTree& tree, const std::string& relative, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Host(relative).c_str(), times, 0), 0) << relative;
}

// A list and a template changed between two jobs of a run: the next job's
// message uses the new contents, however the file was changed, and also
// where the file system gives no folder handles (the check goes by path).
TEST_F(TemplateJobsTest, ChangedListOrTemplateIsReadAgainByTheNextJob) {
  enum Change { kSameSizeNewTime, kRenamedOver, kNewSize };
  const struct {
    const char* name;
    Change change;
  } cases[] = {
      {"same size, new modification time", kSameSizeNewTime},
      {"replaced by rename, times kept", kRenamedOver},
      {"new size, times kept", kNewSize},
  };
  constexpr time_t kWritten = 1700000000;
  for (unsigned lacked : {0u, unsigned{platform::kLackFolderHandles}})
  for (const auto& c : cases) {
    StartCase();
    platform::PlannedIoFault().lackedSteps = lacked;
    const std::string name = std::string(c.name) + (lacked != 0 ? ", no folder handles" : "");
    // Rewrites `relative` with `bytes` the case's way.
    auto change = [&](const std::string& relative, std::string bytes) {
      if (c.change == kNewSize) bytes += "\r\n";
      if (c.change == kRenamedOver) {
        tree_.WriteFile(relative + ".NEW", bytes);
        ASSERT_EQ(std::rename(tree_.Host(relative + ".NEW").c_str(), tree_.Host(relative).c_str()),
                  0);
      } else {
        tree_.WriteFile(relative, bytes);
      }
      SetModified(tree_, relative, c.change == kSameSizeNewTime ? kWritten + 60 : kWritten);
    };
    tree_.WriteFile("TPL/L.LST", "*.TXT C:\\TPL\\ONE.TPL\r\n");
    tree_.WriteFile("TPL/ONE.TPL", "$TO$=Old One\r\nBody old\r\n");
    tree_.WriteFile("TPL/TWO.TPL", "$TO$=Two\r\nBody two\r\n");
    for (const char* file : {"TPL/L.LST", "TPL/ONE.TPL", "TPL/TWO.TPL"}) {
      SetModified(tree_, file, kWritten);
    }
    Settle();
    EXPECT_EQ(Job(), "Old One|Body old") << name;
    EXPECT_EQ(Job(), "Old One|Body old") << name;

    change("TPL/ONE.TPL", "$TO$=New One\r\nBody new\r\n");
    Settle();
    EXPECT_EQ(Job(), "New One|Body new") << name << ": template changed";

    change("TPL/L.LST", "*.TXT C:\\TPL\\TWO.TPL\r\n");
    Settle();
    EXPECT_EQ(Job(), "Two|Body two") << name << ": list changed";
    platform::PlannedIoFault() = platform::PlannedFault();
  }
}

// A folder on the template's path renamed away and made anew between two
// jobs: the next job reads the template the path now names.
TEST_F(TemplateJobsTest, FolderMadeAnewUnderTheSamePathIsSeenByTheNextJob) {
  for (unsigned lacked : {0u, unsigned{platform::kLackFolderHandles}}) {
    StartCase();
    platform::PlannedIoFault().lackedSteps = lacked;
    fs::remove_all(tree_.Host("TPL"));
    fs::remove_all(tree_.Host("TPL.OLD"));
    tree_.WriteFile("TPL/L.LST", "*.TXT C:\\TPL\\ONE.TPL\r\n");
    tree_.WriteFile("TPL/ONE.TPL", "$TO$=Old One\r\nBody old\r\n");
    Settle();
    EXPECT_EQ(Job(), "Old One|Body old") << lacked;
    fs::rename(tree_.Host("TPL"), tree_.Host("TPL.OLD"));
    tree_.WriteFile("TPL/L.LST", "*.TXT C:\\TPL\\ONE.TPL\r\n");
    tree_.WriteFile("TPL/ONE.TPL", "$TO$=New One\r\nBody new\r\n");
    Settle();
    EXPECT_EQ(Job(), "New One|Body new") << lacked;
    platform::PlannedIoFault() = platform::PlannedFault();
  }
}

// What becomes of a list or template between two jobs is met as if it had
// never been read: another user's link in its place is refused, a file gone
// gives no template, a file that can no longer be read holds the message back.
TEST_F(TemplateJobsTest, ListOrTemplateReplacedBetweenJobsIsJudgedAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  constexpr uid_t kOtherUser = 12345;
  const std::string defaultTo = support::RevealHiddenText(support::ProgramName) + " " +
                                support::LanguageString(support::kLangDefaultToName);
  enum Fate { kOthersLink, kRemoved, kUnreadable };
  const struct {
    const char* name;
    const char* file;  // under TPL/
    Fate fate;
    std::string second;  // the second job's message
    char mark;           // the report's mark, 0 for none
  } cases[] = {
      {"template made another user's link", "ONE.TPL", kOthersLink, "|", '?'},
      {"list made another user's link", "L.LST", kOthersLink, "|", '?'},
      {"template removed", "ONE.TPL", kRemoved, "|", 0},
      {"template unreadable", "ONE.TPL", kUnreadable, "no message", '!'},
      {"list unreadable", "L.LST", kUnreadable, "no message", '!'},
  };
  for (const auto& c : cases) {
    StartCase();
    // The other user may write in TPL/, so a link of theirs there steers nothing.
    fs::remove_all(tree_.Host("TPL"));
    tree_.MakeDir("TPL");
    ASSERT_EQ(chown(tree_.Host("TPL").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    tree_.WriteFile("TPL/L.LST", "*.TXT C:\\TPL\\ONE.TPL\r\n");
    tree_.WriteFile("TPL/ONE.TPL", "$TO$=One\r\nBody one\r\n");
    tree_.WriteFile("THEIRS.TPL", "$TO$=Theirs\r\nBody theirs\r\n");
    tree_.WriteFile("THEIRS.LST", "*.TXT C:\\THEIRS.TPL\r\n");
    Settle();
    EXPECT_EQ(Job(), "One|Body one") << c.name;

    const std::string file = std::string("TPL/") + c.file;
    const std::string path = std::string("C:\\TPL\\") + c.file;
    switch (c.fate) {
      case kOthersLink:
        fs::remove(tree_.Host(file));
        fs::create_symlink(std::string(c.file) == "L.LST" ? "../THEIRS.LST" : "../THEIRS.TPL",
                           tree_.Host(file));
        ASSERT_EQ(lchown(tree_.Host(file).c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
        break;
      case kRemoved:
        fs::remove(tree_.Host(file));
        break;
      case kUnreadable:
        // A change of its mode moves the file's change time; the open then fails.
        fs::permissions(tree_.Host(file), fs::perms::none);
        platform::PlannedReadIoFault() = {c.file, EACCES, -1};
        break;
    }
    Settle();
    const std::string second = Job();
    platform::PlannedReadIoFault() = platform::PlannedReadFault();
    EXPECT_EQ(second, c.second == "|" ? defaultTo + "|" : c.second) << c.name;
    const std::string log = tree_.ReadFile("run.log");
    if (c.mark == '?') {
      EXPECT_EQ(LogLinesWith(log, '?', support::LinkRefusedText(path)), 1) << c.name << "\n" << log;
    } else if (c.mark == '!') {
      EXPECT_EQ(LogLinesWith(log, '!', support::CannotReadText(path, platform::kDosAccessDenied)), 1)
          << c.name << "\n" << log;
    } else {
      EXPECT_EQ(LogLinesWith(log, '!', path) + LogLinesWith(log, '?', path), 0) << c.name << "\n"
                                                                                << log;
    }
  }
}

}  // namespace
