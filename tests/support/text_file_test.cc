/*
 * Checks how support::TextFile splits a file into lines, marks cut lines, rewinds and reports a
 * failed open. The tests write exact bytes into a fresh TempTree, then open the file by a DOS
 * name, which works because the tree is mapped as drive C. ReadAll carries the line-end table; the
 * other tests call the reader directly to look at its state between lines.
 */
#include "support/text_file.h"

#include <vector>

#include <gtest/gtest.h>

#include "support_files/test_tree.h"

namespace {

// Reads until ReadTextLine returns false and collects the lines. A failed open is reported with
// its error code.
std::vector<std::string> ReadAll(const TempTree& tree, std::string_view bytes) {
  tree.WriteFile("file.txt", bytes);
  support::TextFile file;
  int error = 0;
  EXPECT_TRUE(support::OpenTextFile("FILE.TXT", &file, &error)) << error;
  std::vector<std::string> lines;
  std::string line;
  while (support::ReadTextLine(&file, &line)) lines.push_back(line);
  // A second read after the end must fail too, so a caller may ask again without getting the last
  // line twice.
  EXPECT_FALSE(support::ReadTextLine(&file, &line)) << "the end stays the end";
  support::CloseTextFile(&file);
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
  // Ten-byte lines fit 409 times (4090 bytes), then five 'y' bytes fill up to 4095. That last
  // piece has no line end of its own; the caller adds it.
  std::string filler;
  while (filler.size() + 10 <= 4095) filler += "12345678\r\n";
  filler += std::string(4095 - filler.size(), 'y');
  return filler;
}

// One rule for every text file the program reads (configuration, templates,
// template lists), whichever system saved it.
TEST(TextFileTest, LineEnds) {
  // The literals with \x1A are split because a hex escape takes all hex digits after it: "\x1A"
  // directly followed by b or c would become one larger escape.
  const LineCase cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF alone", "a\nb\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"LF before CR LF is two ends", "a\n\r\nb", {"a", "", "b"}},
      {"mixed ends in one file", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"empty lines kept", "\r\n\n\rx\r\n", {"", "", "", "x"}},
      {"empty file", "", {}},
      {"Ctrl-Z ends the file within a line", "a\rb\x1A" "c\rd\r", {"a", "b"}},
      {"Ctrl-Z at a line start", "a\r\n\x1A\r\nb", {"a"}},
      {"Ctrl-Z after a lone LF", "a\n\x1A" "b\n", {"a"}},
      {"long line cut at 255, rest skipped", std::string(300, 'x') + "\nnext",
       {std::string(255, 'x'), "next"}},
  };
  for (const LineCase& c : cases) {
    TempTree tree;
    EXPECT_EQ(ReadAll(tree, c.bytes), c.lines) << c.name;
  }

  TempTree tree;
  const std::string filler = FillerUpToBlockEnd();
  const Lines lines = ReadAll(tree, filler + "\r\nlast\r\n");
  // Stops here on a short result, since size() - 2 below would wrap around for fewer than two
  // lines.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], std::string(4095 - (4095 / 10) * 10, 'y'));
  EXPECT_EQ(lines.back(), "last") << "CR LF across the read-ahead blocks is one end";
  // 409 short lines, the 'y' line and "last" make 411. Taking the split CR LF as two ends would
  // add an empty line and give 412.
  EXPECT_EQ(lines.size(), 4095 / 10 + 2);
}

TEST(TextFileTest, CutLineSaysSo) {
  TempTree tree;
  // 255 bytes are the longest line that is kept whole; the 256th sets lineCut. The third line
  // shows that the flag is cleared again.
  tree.WriteFile("file.txt", std::string(255, 'x') + "\r\n" + std::string(256, 'y') + "\nz");
  support::TextFile file;
  int error = 0;
  ASSERT_TRUE(support::OpenTextFile("FILE.TXT", &file, &error));
  std::string line;
  const bool cut[] = {false, true, false};
  for (bool expected : cut) {
    ASSERT_TRUE(support::ReadTextLine(&file, &line));
    EXPECT_EQ(file.lineCut, expected) << line.substr(0, 1);
  }
  support::CloseTextFile(&file);
}

TEST(TextFileTest, RewindStartsAgain) {
  TempTree tree;
  tree.WriteFile("cfg.txt", "one\r\ntwo\r\n");
  support::TextFile file;
  int error = 0;
  ASSERT_TRUE(support::OpenTextFile("C:\\CFG.TXT", &file, &error));
  std::string line;
  ASSERT_TRUE(support::ReadTextLine(&file, &line));
  ASSERT_TRUE(support::ReadTextLine(&file, &line));
  ASSERT_FALSE(support::ReadTextLine(&file, &line));
  // Rewinding after a failed read checks that the end state is dropped as well as the position.
  support::RewindTextFile(&file);
  ASSERT_TRUE(support::ReadTextLine(&file, &line));
  EXPECT_EQ(line, "one");
  support::CloseTextFile(&file);
}

TEST(TextFileTest, MissingFileGivesItsErrorCode) {
  TempTree tree;
  support::TextFile file;
  int error = 0;
  EXPECT_FALSE(support::OpenTextFile("NOFILE.CFG", &file, &error));
  EXPECT_EQ(error, 2);
  // DOS tells the two failures apart: 2 for a missing file in an existing folder, 3 for a missing
  // folder.
  EXPECT_FALSE(support::OpenTextFile("C:\\NODIR\\NOFILE.CFG", &file, &error));
  EXPECT_EQ(error, 3);
}

}  // namespace
