#include "support/text_file.h"

#include <vector>

#include <gtest/gtest.h>

#include "support_files/test_tree.h"

namespace {

std::vector<std::string> ReadAll(const TempTree& tree, std::string_view bytes, LineEnds ends) {
  tree.WriteFile("file.txt", bytes);
  TextFile file;
  int error = 0;
  EXPECT_TRUE(OpenTextFile("FILE.TXT", ends, &file, &error)) << error;
  std::vector<std::string> lines;
  std::string line;
  while (ReadTextLine(&file, &line)) lines.push_back(line);
  EXPECT_FALSE(ReadTextLine(&file, &line)) << "the end stays the end";
  CloseTextFile(&file);
  return lines;
}

using Lines = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

// 4095 bytes of short lines, so that the next CR is the last byte of the
// first read-ahead block and its LF the first byte of the second.
std::string FillerUpToBlockEnd() {
  std::string filler;
  while (filler.size() + 10 <= 4095) filler += "12345678\r\n";
  filler += std::string(4095 - filler.size(), 'y');
  return filler;
}

TEST(TextFileTest, DosLineEnds) {
  const std::string filler = FillerUpToBlockEnd();
  const LineCase cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"empty lines kept", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"empty file", "", {}},
      {"Ctrl-Z is a character", "a\x1A\r\nb", {"a\x1A", "b"}},
      {"long line cut at 255, rest skipped", std::string(300, 'x') + "\r\nnext",
       {std::string(255, 'x'), "next"}},
  };
  for (const LineCase& c : cases) {
    TempTree tree;
    EXPECT_EQ(ReadAll(tree, c.bytes, LineEnds::kDos), c.lines) << c.name;
  }

  TempTree tree;
  const Lines lines = ReadAll(tree, filler + "\r\nlast\r\n", LineEnds::kDos);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], std::string(4095 - (4095 / 10) * 10, 'y'));
  EXPECT_EQ(lines.back(), "last") << "CR LF across the read-ahead blocks is one end";
  EXPECT_EQ(lines.size(), 4095 / 10 + 2);
}

TEST(TextFileTest, TemplateLineEnds) {
  const LineCase cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR alone", "a\rb", {"a", "b"}},
      {"LF alone belongs to the line", "a\nb\rc", {"a\nb", "c"}},
      {"LF before CR LF", "a\n\r\nb", {"a\n", "b"}},
      {"Ctrl-Z ends the file", "a\rb\x1A" "c\rd\r", {"a", "b"}},
      {"Ctrl-Z at a line start", "a\r\n\x1A\r\nb", {"a"}},
      {"long line cut at 255", std::string(256, 'x') + "\ry", {std::string(255, 'x'), "y"}},
  };
  for (const LineCase& c : cases) {
    TempTree tree;
    EXPECT_EQ(ReadAll(tree, c.bytes, LineEnds::kCrOnly), c.lines) << c.name;
  }
}

TEST(TextFileTest, RewindStartsAgain) {
  TempTree tree;
  tree.WriteFile("cfg.txt", "one\r\ntwo\r\n");
  TextFile file;
  int error = 0;
  ASSERT_TRUE(OpenTextFile("C:\\CFG.TXT", LineEnds::kDos, &file, &error));
  std::string line;
  ASSERT_TRUE(ReadTextLine(&file, &line));
  ASSERT_TRUE(ReadTextLine(&file, &line));
  ASSERT_FALSE(ReadTextLine(&file, &line));
  RewindTextFile(&file);
  ASSERT_TRUE(ReadTextLine(&file, &line));
  EXPECT_EQ(line, "one");
  CloseTextFile(&file);
}

TEST(TextFileTest, MissingFileGivesItsErrorCode) {
  TempTree tree;
  TextFile file;
  int error = 0;
  EXPECT_FALSE(OpenTextFile("NOFILE.CFG", LineEnds::kDos, &file, &error));
  EXPECT_EQ(error, 2);
  EXPECT_FALSE(OpenTextFile("C:\\NODIR\\NOFILE.CFG", LineEnds::kDos, &file, &error));
  EXPECT_EQ(error, 3);
}

}  // namespace
