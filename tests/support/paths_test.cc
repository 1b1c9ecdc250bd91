/*
 * Checks how DOS paths are split, completed and looked up, and how environment values are read.
 * The splitting tests work on plain strings and need no drives. The lookup tests share a fixture
 * that builds a temporary host tree and maps drives C and D onto it, so upper-case DOS paths are
 * resolved against real files with lower-case names. The last test sets variables of its own
 * process and removes them again.
 */
#include "support/environment_value.h"
#include "support/paths.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "support_files/test_tree.h"

namespace {

// A path and its four expected parts. They are std::string because one row holds a code 0, at
// which a plain C string would end.
struct PartCase {
  const char* name;
  std::string path;
  std::string fileName, baseName, extension, directory;
};

// The base name ends at the first dot and the extension starts after the last, so A.B.C gives A
// and C, and the B is in neither. The directory loses its closing backslash except in a root:
// C:\A\B.TXT gives C:\A, but C:\NAME gives C:\. A code 0 parts the name from the directory like a
// colon does, and stays in the directory.
TEST(PathPartsTest, Table) {
  const PartCase cases[] = {
      {"full path", "C:\\A\\B.TXT", "B.TXT", "B", "TXT", "C:\\A"},
      {"drive only", "C:B.TXT", "B.TXT", "B", "TXT", "C:"},
      {"bare name", "B.TXT", "B.TXT", "B", "TXT", ""},
      {"file in the root", "C:\\NAME", "NAME", "NAME", "", "C:\\"},
      {"backslash first", "\\FILE", "FILE", "FILE", "", "\\"},
      {"several dots", "A.B.C", "A.B.C", "A", "C", ""},
      {"dot in a directory", "C:\\DIR.X\\FILE", "FILE", "FILE", "", "C:\\DIR.X"},
      {"long extension cut to 3", "FILE.TEXT", "FILE.TEXT", "FILE", "TEX", ""},
      {"trailing backslash", "C:\\OUT\\", "", "", "", "C:\\OUT"},
      {"drive root", "C:\\", "", "", "", "C:\\"},
      {"code 0 delimits", std::string("AB\0CD", 5), "CD", "CD", "", std::string("AB\0", 3)},
      {"empty", "", "", "", "", ""},
  };
  for (const PartCase& c : cases) {
    EXPECT_EQ(support::FileNamePart(c.path), c.fileName) << c.name;
    EXPECT_EQ(support::BaseNamePart(c.path), c.baseName) << c.name;
    EXPECT_EQ(support::ExtensionPart(c.path), c.extension) << c.name;
    EXPECT_EQ(support::DirectoryPart(c.path), c.directory) << c.name;
  }
  EXPECT_EQ(support::FileNamePart("C:\\" + std::string(70, 'N')), std::string(64, 'N'));
}

// An empty path and a bare drive stay as they are, since a backslash added to C: would turn the
// drive's current directory into its root.
TEST(PathPartsTest, EnsureBackslash) {
  EXPECT_EQ(support::EnsureBackslash(""), "");
  EXPECT_EQ(support::EnsureBackslash("C:"), "C:");
  EXPECT_EQ(support::EnsureBackslash("C:\\DIR"), "C:\\DIR\\");
  EXPECT_EQ(support::EnsureBackslash("C:\\DIR\\"), "C:\\DIR\\");
}

// Drive C over the tree with C:\WORK current, drive D over its folder d.
class DriveMapTest : public ::testing::Test {
 protected:
  // The folders are made before the drives are mapped onto them. Drive D lies inside the tree of
  // C, so D:\SUB and C:\D\SUB are the same host folder. A failed assertion here keeps the test
  // body from running.
  void SetUp() override {
    tree.MakeDir("work");
    tree.MakeDir("d/sub");
    std::string error;
    ASSERT_TRUE(platform::InitDrivesFrom("C=" + tree.Host() + ";D=" + tree.Host("d"),
                                         tree.Host("work"), &error))
        << error;
  }
  TempTree tree;
};

TEST_F(DriveMapTest, ExpandPath) {
  const struct {
    const char* name;
    std::string path;
    std::string expanded;
  } cases[] = {
      {"relative", "out", "C:\\WORK\\OUT"},
      {"parent with trailing backslash", "..\\in\\", "C:\\IN\\"},
      {"other drive, relative", "d:x", "D:\\X"},
      {"empty is the current directory", "", "C:\\WORK\\"},
      {"dots resolved", "c:\\a\\.\\b\\..\\c", "C:\\A\\C"},
      {"never above the root", "..\\..\\..\\x", "C:\\X"},
      {"bare drive", "D:", "D:\\"},
      {"slashes taken as backslashes", "/srv/fido", "C:\\SRV\\FIDO"},
      {"never cut", "C:\\" + std::string(100, 'a'), "C:\\" + std::string(100, 'A')},
      // Code page 437: 0x81 and 0x84 are small u and a with diaeresis, 0x9A
      // and 0x8E their capitals; 0xE1 (sharp s) has no capital.
      {"national letters upper-cased", "c:\\\x81" "ber\\\x84\xE1", "C:\\\x9A" "BER\\\x8E\xE1"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::ExpandPath(c.path), c.expanded) << c.name;
}

// Blanks around the path are ignored, and a path with nothing left counts as the current
// directory, which exists. A file or a pattern is no directory.
TEST_F(DriveMapTest, DirExistsNormalises) {
  tree.MakeDir("netmail");
  // The file really exists, so the false expected for C:\WORK\FILE.TXT comes from its being a
  // file.
  tree.WriteFile("work/file.txt", "x");
  const struct {
    const char* name;
    std::string path;
    bool exists;
  } cases[] = {
      {"lower case with trailing backslash", "c:\\netmail\\", true},
      {"surrounding blanks", " C:\\NETMAIL ", true},
      {"bare drive", "c:", true},
      {"drive root", "C:\\", true},
      {"other drive's folder", "d:\\sub\\", true},
      {"empty path", "", true},
      {"blanks only", "   ", true},
      {"lone backslash", "\\", true},
      {"relative to the current directory", "..\\netmail", true},
      {"missing", "C:\\NOPE", false},
      {"a file", "C:\\WORK\\FILE.TXT", false},
      {"a file pattern", "C:\\WORK\\*.TXT", false},
      {"unmapped drive", "Q:\\", false},
  };
  for (const auto& c : cases) EXPECT_EQ(support::DirExists(c.path), c.exists) << c.name;
  // The loop has asked about other folders and another drive; relative paths must still start at
  // C:\WORK afterwards.
  EXPECT_TRUE(support::IsDirectory(""));
  EXPECT_EQ(support::ExpandPath(""), "C:\\WORK\\") << "the current directory is unchanged";
}

// Directories and wildcard patterns count as well as plain files. The empty name is not found,
// unlike in DirExists, where it stands for the current directory.
TEST_F(DriveMapTest, FileExistsFindsEntriesOfEveryKind) {
  tree.MakeDir("netmail");
  tree.WriteFile("netmail/17.msg", "x");
  // A host name with a leading dot is reached from DOS as a hidden file without the dot, here as
  // SECRET.
  tree.WriteFile("netmail/.secret", "x");
  tree.MakeDir("netmail/sub");
  const struct {
    const char* name;
    std::string pattern;
    bool exists;
  } cases[] = {
      {"file in other case", "C:\\NETMAIL\\17.MSG", true},
      {"directory", "C:\\NETMAIL\\SUB", true},
      {"hidden file", "C:\\NETMAIL\\SECRET", true},
      {"wildcard", "C:\\NETMAIL\\*.MSG", true},
      {"wildcard without match", "C:\\NETMAIL\\*.PKT", false},
      {"missing", "C:\\NETMAIL\\18.MSG", false},
      {"missing folder", "C:\\NOPE\\17.MSG", false},
      {"empty name", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(support::FileExists(c.pattern), c.exists) << c.name;
}

// The scan tests the subjects of many messages in a few folders one after
// another; each test sees the folder as it is now, whatever the one before
// found: removed, renamed, made anew under the same name, in another case.
TEST_F(DriveMapTest, FileExistsFollowsTheFolderFromCallToCall) {
  namespace fs = std::filesystem;
  tree.MakeDir("pend");
  tree.WriteFile("pend/p1.zip", "x");
  tree.WriteFile("pend/p2.zip", "x");
  const auto exists = [](const char* path) { return support::FileExists(path); };
  // Both files are found first, so an answer remembered from here would show up as wrong in the
  // steps below.
  ASSERT_TRUE(exists("C:\\PEND\\P1.ZIP"));
  ASSERT_TRUE(exists("C:\\PEND\\P2.ZIP"));

  fs::rename(tree.Host("pend"), tree.Host("away"));
  EXPECT_FALSE(exists("C:\\PEND\\P1.ZIP")) << "renamed";
  EXPECT_TRUE(exists("C:\\AWAY\\P1.ZIP")) << "renamed";

  // The new folder differs from the first in case and holds only p2.zip. P1.ZIP must be missing
  // although the renamed folder still has it.
  tree.MakeDir("PEND");
  tree.WriteFile("PEND/p2.zip", "x");
  EXPECT_FALSE(exists("C:\\PEND\\P1.ZIP")) << "made anew in upper case";
  EXPECT_TRUE(exists("C:\\PEND\\P2.ZIP")) << "made anew in upper case";

  fs::remove_all(tree.Host("PEND"));
  EXPECT_FALSE(exists("C:\\PEND\\P2.ZIP")) << "removed";

  fs::rename(tree.Host("away"), tree.Host("pend"));
  EXPECT_TRUE(exists("C:\\PEND\\P1.ZIP")) << "back";
  // Now the folder stays and one file goes, so P1.ZIP must vanish while P2.ZIP is still found.
  fs::remove(tree.Host("pend/p1.zip"));
  EXPECT_FALSE(exists("C:\\PEND\\P1.ZIP")) << "file removed";
  EXPECT_TRUE(exists("C:\\PEND\\P2.ZIP")) << "file removed";
}

// The prefix has 15 characters and 16 letters follow, which makes a name of exactly 31. Names are
// upper-cased before the lookup, and values are cut to 255 characters, here from 300.
TEST(EnvValueTest, NameUpperCasedAndCut) {
  const std::string name31 = "NETATTACH_TEST_" + std::string(16, 'V');
  ASSERT_EQ(name31.size(), 31u);
  setenv(name31.c_str(), "found", 1);
  setenv("NETATTACH_TEST_LONG", std::string(300, 'x').c_str(), 1);
  setenv("NETATTACH_TEST_EMPTY", "", 1);
  // Makes sure the name is really unset, so that a missing variable is shown to read like an empty
  // one.
  unsetenv("NETATTACH_TEST_UNSET");

  EXPECT_EQ(support::EnvValue("netattach_test_" + std::string(16, 'v')), "found");
  // The 36 characters are cut to the first 31, which spell the variable set above.
  EXPECT_EQ(support::EnvValue(name31 + "EXTRA"), "found") << "only 31 characters of the name count";
  EXPECT_EQ(support::EnvValue("NETATTACH_TEST_LONG"), std::string(255, 'x'));
  EXPECT_EQ(support::EnvValue("NETATTACH_TEST_EMPTY"), "");
  EXPECT_EQ(support::EnvValue("NETATTACH_TEST_UNSET"), "");

  unsetenv(name31.c_str());
  unsetenv("NETATTACH_TEST_LONG");
  unsetenv("NETATTACH_TEST_EMPTY");
}

}  // namespace
