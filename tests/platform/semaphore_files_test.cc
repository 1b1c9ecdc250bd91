// Looking at semaphore files of every kind without following or blocking,
// and the removal's way of giving an entry caught by its move its name back
// on file systems that lack the host calls it prefers.
#include "platform/fault_plans.h"
#include "platform/semaphore_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support_files/test_tree.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary tree, which the code under test sees as drive C. The fault
// plans are shared by the whole process, so they are cleared after each test; a plan left armed
// would disturb the next one.
class SemaphoreFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::PlannedIoFault() = platform::PlannedFault();
    platform::PlannedSemaphoreIoFault() = platform::PlannedSemaphoreFault();
  }
  TempTree tree;
};

TEST_F(SemaphoreFiles, LookTellsPlainFilesFromWhatOnlyBearsTheName) {
  tree.MakeDir("sem");
  tree.WriteFile("sem/plain", "machine=1\r\n");
  // One byte more than a semaphore may hold, which is the smallest size that has to be reported as
  // cut short.
  tree.WriteFile("sem/long", std::string(platform::kSemaphoreContentMax + 1, 'x'));
  tree.WriteFile("target", "machine=1\r\n");
  fs::create_symlink(tree.Host("target"), tree.Host("sem/link"));
  ASSERT_EQ(mkfifo(tree.Host("sem/pipe").c_str(), 0666), 0);  // no writer: an open would wait
  tree.MakeDir("sem/dir");
  // The target was written a moment ago and has a current time, so an old, fixed stamp on the link
  // shows whose stamp the look returns. AT_SYMLINK_NOFOLLOW puts it on the link itself.
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Host("sem/link").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  const struct {
    const char* name;
    const char* dosPath;
    bool plainFile;
    // A nullptr leaves the content unchecked; for the overlong file cutShort is what counts.
    const char* content;
    bool cutShort;
  } cases[] = {
      {"a plain file", "C:\\SEM\\PLAIN", true, "machine=1\r\n", false},
      {"a file longer than any semaphore", "C:\\SEM\\LONG", true, nullptr, true},
      {"a link to a plain file", "C:\\SEM\\LINK", false, "", false},
      {"a pipe", "C:\\SEM\\PIPE", false, "", false},
      {"a folder", "C:\\SEM\\DIR", false, "", false},
  };
  for (const auto& c : cases) {
    platform::SemaphoreFileLook look;
    int error = 0;
    // Finding an entry that is no plain file is still a successful look: the call returns true and
    // plainFile tells the difference.
    ASSERT_TRUE(platform::LookAtSemaphoreFile(c.dosPath, &look, &error)) << c.name << error;
    EXPECT_EQ(look.plainFile, c.plainFile) << c.name;
    if (c.content != nullptr) {
      EXPECT_EQ(look.content, c.content) << c.name;
    }
    EXPECT_EQ(look.cutShort, c.cutShort) << c.name;
    EXPECT_TRUE(look.stampKnown) << c.name;
  }
  platform::SemaphoreFileLook link;
  int error = 0;
  ASSERT_TRUE(platform::LookAtSemaphoreFile("C:\\SEM\\LINK", &link, &error));
  EXPECT_EQ(link.stampSeconds, 1000000000) << "the link's own stamp, not its target's";
  // A name with no entry is the failing case, told by the return value and a DOS error code.
  EXPECT_FALSE(platform::LookAtSemaphoreFile("C:\\SEM\\NONE", &link, &error));
  EXPECT_EQ(error, platform::kDosFileNotFound);
}

TEST_F(SemaphoreFiles, EntryCaughtByTheMoveGetsItsNameBackWhereTheHostLacksNoReplace) {
  const struct {
    const char* name;
    unsigned lacked;  // kLack* bits of PlannedFault
  } cases[] = {
      {"renameat2 without replacing", 0},
      {"no RENAME_NOREPLACE (NFS): a hard link", platform::kLackNoReplaceRename},
      {"no hard links either (vfat): a rename to the free name",
       platform::kLackNoReplaceRename | platform::kLackHardLinks},
  };
  for (const auto& c : cases) {
    // The previous case leaves the mailer's entry under the semaphore's name, so the folder is
    // built afresh.
    fs::remove_all(tree.Host("sem"));
    tree.MakeDir("sem");
    tree.WriteFile("sem/fdscan.0", "own\r\n");
    // Lies outside the semaphore folder, so it does not count among the entries there until it is
    // planted.
    tree.WriteFile("mailer.sem", "mailer");
    platform::SemaphoreFileLook look;
    int error = 0;
    // The look comes before the plant, so its key and content describe the run's own file and not
    // the mailer's.
    ASSERT_TRUE(platform::LookAtSemaphoreFile("C:\\SEM\\FDSCAN.0", &look, &error)) << c.name;
    platform::PlannedIoFault().lackedSteps = c.lacked;
    // The mailer's file takes the semaphore's name just before the removal moves it, so the move
    // catches an entry that the look did not describe.
    platform::PlannedSemaphoreIoFault().plantBeforeMove = tree.Host("mailer.sem");

    // The caught entry fails the comparison with the look, so the removal reports a change instead
    // of deleting the file.
    EXPECT_EQ(platform::RemoveSemaphoreFile("C:\\SEM\\FDSCAN.0", look.key, look.content, &error),
              platform::SemaphoreRemoval::kChanged)
        << c.name;

    EXPECT_EQ(tree.ReadFile("sem/fdscan.0"), "mailer") << c.name;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(tree.Host("sem"))) {
      (void)entry;
      ++entries;
    }
    // The mailer's file under its old name is the one entry expected; a private name left over
    // from the move would make two.
    EXPECT_EQ(entries, 1u) << c.name << ": no private name is left";
  }
}

TEST_F(SemaphoreFiles, FileOfAReusedInodeOrOtherBytesIsNotRemoved) {
  tree.MakeDir("sem");
  tree.WriteFile("sem/fdscan.0", "own\r\n");
  platform::SemaphoreFileLook look;
  int error = 0;
  // Both refused attempts below and the successful removal use this one look. The refusals come
  // first, since the removal takes the file away.
  ASSERT_TRUE(platform::LookAtSemaphoreFile("C:\\SEM\\FDSCAN.0", &look, &error));
  // The same inode with other bytes: a rewrite in place, or an inode number
  // that the file system gave again to a new file.
  EXPECT_EQ(platform::RemoveSemaphoreFile("C:\\SEM\\FDSCAN.0", look.key, "own\r\nmore", &error),
            platform::SemaphoreRemoval::kChanged);
  // The content still matches, but an inode number one higher belongs to another file, so matching
  // bytes alone must not be enough.
  platform::SemaphoreFileKey other = look.key;
  ++other.inode;
  EXPECT_EQ(platform::RemoveSemaphoreFile("C:\\SEM\\FDSCAN.0", other, look.content, &error),
            platform::SemaphoreRemoval::kChanged);
  EXPECT_TRUE(tree.Exists("sem/fdscan.0"));
  // With key and content both as they were seen, the same call removes the file, which shows that
  // the refusals came from the differences.
  EXPECT_EQ(platform::RemoveSemaphoreFile("C:\\SEM\\FDSCAN.0", look.key, look.content, &error),
            platform::SemaphoreRemoval::kRemoved);
  EXPECT_FALSE(tree.Exists("sem/fdscan.0"));
  // A repeated removal finds no entry and has its own result, distinct from a changed file.
  EXPECT_EQ(platform::RemoveSemaphoreFile("C:\\SEM\\FDSCAN.0", look.key, look.content, &error),
            platform::SemaphoreRemoval::kNotThere);
}

}  // namespace
