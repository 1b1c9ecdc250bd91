/*
 * Checks how DOS drive letters and paths are tied to host folders. InitDrivesFrom takes a map such
 * as C=/srv/fido;D=/mnt/files and a working directory, and sets the drives that later path calls
 * use, so a map must be in place before paths are expanded. The first tests compare path text; the
 * later ones build real folders and links in a temporary tree. The last test checks which symbolic
 * links may be followed, and needs root to create links with different owners.
 */
#include "platform/drives.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

#include "platform/fault_plans.h"
#include "platform/files.h"
#include "support_files/test_tree.h"

namespace {

using platform::FullPath;
using platform::IsFullDosPath;

// ASSERT_TRUE needs a function returning void and leaves only this helper, so after a refused map
// the calling test still runs its remaining lines.
void InitOrFail(std::string_view map, std::string_view cwd) {
  std::string error;
  ASSERT_TRUE(platform::InitDrivesFrom(map, cwd, &error)) << error;
}

// The working directory picks the current drive, and its part below the drive's folder,
// upper-cased, becomes the current DOS folder. With C=/ and E=/srv/fido, /srv/fido/out lies under
// both; the longer prefix wins and gives E: with OUT. A prefix must end at a component boundary,
// so /srv/fidonet is not below /srv/fido.
TEST(Drives, CurrentDriveIsTheLongestMappedPrefix) {
  struct Case {
    const char* name;
    const char* map;
    const char* cwd;
    char drive;
    const char* dir;
  } cases[] = {
      {"default map", "", "/srv/fido/work", 'C', "SRV\\FIDO\\WORK"},
      {"blank map", "  ", "/", 'C', ""},
      {"root of a drive", "C=/srv/fido;D=/mnt/files", "/srv/fido", 'C', ""},
      {"below a drive", "C=/srv/fido;D=/mnt/files", "/mnt/files/in/Today", 'D', "IN\\TODAY"},
      {"longer prefix wins", "C=/;E=/srv/fido", "/srv/fido/out", 'E', "OUT"},
      {"lower-case letters", "c=/srv/fido;d=/mnt/files", "/mnt/files", 'D', ""},
      {"trailing slash and separator", "C=/srv/fido/;", "/srv/fido/x", 'C', "X"},
      {"prefix is whole folders", "C=/;D=/srv/fido", "/srv/fidonet", 'C', "SRV\\FIDONET"},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(platform::InitDrivesFrom(c.map, c.cwd, &error)) << c.name << ": " << error;
    EXPECT_EQ(platform::CurrentDrive(), c.drive) << c.name;
    // The root already ends in a backslash, so a second one is added only when there is a folder
    // after it.
    EXPECT_EQ(platform::FullPath(""), std::string(1, c.drive) + ":\\" + c.dir +
                                          (std::string_view(c.dir).empty() ? "" : "\\"))
        << c.name;
  }
}

TEST(Drives, OtherDrivesStartAtTheirRoot) {
  InitOrFail("C=/srv/fido;D=/mnt/files", "/srv/fido/work");
  EXPECT_EQ(platform::FullPath("d:"), "D:\\");
  EXPECT_EQ(platform::FullPath("d:x"), "D:\\X");
  EXPECT_TRUE(platform::DriveMapped('d'));
  EXPECT_FALSE(platform::DriveMapped('E'));
}

// Letters are compared without regard to case, so C and c clash. A blank map means the default
// one, but a map of separators alone is an error.
TEST(Drives, BadMapsAreRefusedNamingTheVariableTheMapAndTheWorkingDirectory) {
  struct Case {
    const char* name;
    const char* map;
    const char* cwd;
  } cases[] = {
      {"no equals sign", "C:/srv/fido", "/srv/fido"},
      {"no letter", "=/srv", "/srv"},
      {"digit for a letter", "1=/srv", "/srv"},
      {"relative folder", "C=srv/fido", "/srv/fido"},
      {"empty folder", "C=", "/srv"},
      {"letter twice", "C=/srv;c=/mnt", "/srv"},
      {"only separators", ";;", "/srv"},
      {"working directory outside", "C=/srv/fido;D=/mnt/files", "/home/sysop"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(platform::InitDrivesFrom(c.map, c.cwd, &error)) << c.name;
    EXPECT_NE(error.find("NETATTACH_DRIVES"), std::string::npos) << c.name << ": " << error;
    // The sysop sees what was tried: the map as given and where the run started.
    EXPECT_NE(error.find("(map '" + std::string(c.map) + "', working directory " + c.cwd + ")"),
              std::string::npos)
        << c.name << ": " << error;
  }
  // The loop above looks for fragments; this pins the full wording, so a change to the message has
  // to be made here as well.
  std::string error;
  EXPECT_FALSE(platform::InitDrivesFrom("D=/srv", "/home/sysop", &error));
  EXPECT_EQ(error,
            "NETATTACH_DRIVES: the working directory lies outside every mapped drive; map a "
            "drive whose folder holds it (map 'D=/srv', working directory /home/sysop)");
}

// Relative paths start from C:\WORK here: "..\in\" goes up to the root, then down to IN, and keeps
// its trailing backslash. An empty path or a bare drive names the current folder and gains a
// backslash. Surplus parent steps stop at the root. Unlike DosUpper, the expansion leaves \x82 as
// it is.
TEST(Drives, FullPathExpansion) {
  InitOrFail("C=/srv/fido;D=/mnt/files", "/srv/fido/work");
  struct Case {
    const char* name;
    const char* path;
    const char* full;
  } cases[] = {
      {"relative name", "out", "C:\\WORK\\OUT"},
      {"parent and trailing backslash", "..\\in\\", "C:\\IN\\"},
      {"other drive, relative", "d:x", "D:\\X"},
      {"empty path", "", "C:\\WORK\\"},
      {"drive alone", "c:", "C:\\WORK\\"},
      {"other drive alone", "D:", "D:\\"},
      {"absolute", "C:\\Netmail\\", "C:\\NETMAIL\\"},
      {"rooted without drive", "\\netmail", "C:\\NETMAIL"},
      {"slashes", "/netmail/out", "C:\\NETMAIL\\OUT"},
      {"dots", "C:\\a\\.\\b\\..\\c", "C:\\A\\C"},
      {"never above the root", "..\\..\\..\\x", "C:\\X"},
      {"parent to the root", "..", "C:\\"},
      {"only a..z are upper-cased", "caf\x82", "C:\\WORK\\CAF\x82"},
      {"unmapped drive gets only the root", "q:x", "Q:\\X"},
      {"no length limit",
       "a123456789\\b123456789\\c123456789\\d123456789\\e123456789\\f123456789\\g123456789\\h",
       "C:\\WORK\\A123456789\\B123456789\\C123456789\\D123456789\\E123456789\\F123456789\\"
       "G123456789\\H"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FullPath(c.path), c.full) << c.name;
    EXPECT_TRUE(IsFullDosPath(c.full)) << c.name;
  }
}

// A path taken as full without expansion must be exactly what the expansion
// gives; the near misses must be expanded.
TEST(Drives, FullPathsAreRecognisedWithoutExpansion) {
  InitOrFail("C=/srv/fido", "/srv/fido/work");
  // A component of three dots is an ordinary name, while "." and ".." must be resolved and so make
  // a path not full.
  struct Case {
    const char* path;
    bool full;
  } cases[] = {
      {"C:\\", true},          {"C:\\NETMAIL", true},     {"C:\\NETMAIL\\", true},
      {"C:\\A\\B.MSG", true},  {"C:\\CAF\x82", true},      {"C:\\\\", false},
      {"C:\\A\\\\B", false},   {"C:\\A\\.", false},       {"C:\\A\\..\\B", false},
      {"C:\\a", false},         {"C:/A", false},            {"C:A", false},
      {"c:\\A", false},         {"\\A", false},            {"", false},
      {"C:\\A\\...", true},     {"C:\\.", false},          {"C:\\A\\..", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFullDosPath(c.path), c.full) << c.path;
    // Tests the function's own answer, not the table's, so a wrong "true" is also compared with
    // the expansion.
    if (IsFullDosPath(c.path)) {
      EXPECT_EQ(FullPath(c.path), c.path) << c.path;
    }
  }
}

// The default map puts C: at the host root, and slashes count as backslashes, so a host path
// expands directly to its DOS form.
TEST(Drives, HostPathsUnderTheDefaultMap) {
  InitOrFail("", "/");
  EXPECT_EQ(FullPath("/srv/fido/netmail"), "C:\\SRV\\FIDO\\NETMAIL");
}

// What a tool that knows the map but not DOS's case rules opens: each
// component as spelt, nothing looked up.
TEST(Drives, LiteralHostPathKeepsTheSubjectsSpelling) {
  // D: is mapped to "/" to show that joining adds no second slash. Parent and empty components are
  // refused, not resolved, so callers must pass an expanded path.
  InitOrFail("C=/srv/fido;D=/", "/srv/fido");
  const struct {
    const char* name;
    const char* dosPath;
    const char* hostPath;  // nullptr: refused
  } cases[] = {
      {"upper case stays upper", "C:\\OUT\\NODE3\\NODES.ZIP", "/srv/fido/OUT/NODE3/NODES.ZIP"},
      {"a root drive", "D:\\TMP\\A.TXT", "/TMP/A.TXT"},
      {"the drive root", "C:\\", "/srv/fido"},
      {"code page 437 letters stay bytes", "C:\\\x8eRGER\\A.TXT", "/srv/fido/\x8eRGER/A.TXT"},
      {"an unmapped drive", "E:\\A.TXT", nullptr},
      {"no drive", "OUT\\A.TXT", nullptr},
      {"a parent component", "C:\\OUT\\..\\A.TXT", nullptr},
      {"an empty component", "C:\\OUT\\\\A.TXT", nullptr},
  };
  for (const auto& c : cases) {
    std::string host;
    const bool mapped = platform::LiteralHostPath(c.dosPath, &host);
    EXPECT_EQ(mapped, c.hostPath != nullptr) << c.name;
    if (mapped && c.hostPath != nullptr) {
      EXPECT_EQ(host, c.hostPath) << c.name;
    }
  }
}

// Both paths must lead to an existing folder: identical spellings of a missing folder or of a file
// still give false. The cases rely on C: being the root of the temporary tree and also the current
// folder.
TEST(Drives, SameHostFolderComparesTheFolderNotItsName) {
  TempTree tree;
  tree.MakeDir("NetMail");
  tree.MakeDir("Out");
  tree.WriteFile("Out/file.txt", "x");
  std::filesystem::create_directory_symlink(tree.Host("NetMail"), tree.Host("Link"));
  const struct {
    const char* name;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"one spelling", "C:\\NETMAIL\\", "C:\\NETMAIL\\", true},
      {"another spelling", "c:\\out\\..\\netmail", "C:\\NETMAIL\\", true},
      {"a link to it", "C:\\LINK\\", "C:\\NETMAIL", true},
      {"the current folder", "", "C:\\", true},
      {"two folders", "C:\\OUT\\", "C:\\NETMAIL\\", false},
      {"a missing folder", "C:\\GONE\\", "C:\\GONE\\", false},
      {"a file", "C:\\OUT\\FILE.TXT", "C:\\OUT\\FILE.TXT", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SameHostFolder(c.a, c.b), c.same) << c.name;
  }
}

}  // namespace

namespace linkrule {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// A symbolic link `relative` to `target`, owned by `owner`.
void PlantLink(const TempTree& tree, const std::string& relative, const std::string& target,
               uid_t owner) {
  // The target is stored as written, so a relative one is resolved from the folder holding the
  // link, not from the tree's root.
  fs::create_symlink(target, tree.Host(relative));
  // lchown changes the link itself, where chown would change its target; a group of -1 leaves the
  // group alone.
  ASSERT_EQ(lchown(tree.Host(relative).c_str(), owner, static_cast<gid_t>(-1)), 0);
}

void MakeOwnedDir(const TempTree& tree, const std::string& relative, uid_t owner, mode_t mode) {
  tree.MakeDir(relative);
  ASSERT_EQ(chown(tree.Host(relative).c_str(), owner, static_cast<gid_t>(-1)), 0);
  // Set explicitly because the umask could strip the group and other write bits that the cases
  // depend on.
  ASSERT_EQ(chmod(tree.Host(relative).c_str(), mode), 0);
}

// Whether an access list entry could be set on `hostPath` (setfacl is there
// and the file system keeps lists).
bool GrantWriteByAccessList(const std::string& hostPath) {
  // The path stands in single quotes for the shell, so it must not contain one. Adding the entry
  // raises the list's mask to rwx, which then appears as the group bits of the folder's mode.
  const std::string command = "setfacl -m u:nobody:rwx '" + hostPath + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// A link is followed if root, who runs the test, owns it, or if it lies in a root-owned folder
// that only its owner can write. Another user's link is refused in that user's own folder or in
// one open to group or others.
TEST(Drives, LinkRuleFollowsOnlyLinksNobodyElseCouldHavePlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "links of another user can only be made by root";
  TempTree tree;
  MakeOwnedDir(tree, "secret", 0, 0700);
  tree.WriteFile("secret/shadow.txt", "root only");
  MakeOwnedDir(tree, "theirs", kNobody, 0755);        // a user's own folder
  MakeOwnedDir(tree, "shared", 0, 0777);              // anyone may write
  MakeOwnedDir(tree, "group", 0, 0775);               // the group may write
  MakeOwnedDir(tree, "listed", 0, 0755);              // an access list may let write
  tree.MakeDir("data");
  PlantLink(tree, "theirs/LOGS", "../secret", kNobody);
  PlantLink(tree, "theirs/SHADOW.TXT", tree.Host("secret/shadow.txt"), kNobody);
  PlantLink(tree, "theirs/mine", "../secret", 0);
  PlantLink(tree, "shared/planted", "../secret", kNobody);
  PlantLink(tree, "group/planted", "../secret", kNobody);
  PlantLink(tree, "listed/planted", "../secret", kNobody);
  PlantLink(tree, "given", "secret", kNobody);          // in root's own folder
  PlantLink(tree, "srv", "data", 0);                    // root's /srv -> /data
  PlantLink(tree, "chain", "theirs/LOGS", 0);           // root's link to a planted one
  const bool aclSet = GrantWriteByAccessList(tree.Host("listed"));

  struct Case {
    const char* name;
    const char* path;
    const char* refused;  // the link refused, below the tree; "" when followed
  };
  // The rule applies to links met on the way, too: CHAIN is root's and is followed, but it leads
  // to theirs/LOGS, so the refusal names that inner link. A path that does not resolve counts as
  // following the rule.
  const Case cases[] = {
      {"a user's link in their folder", "C:\\THEIRS\\LOGS\\NA.LOG", "theirs/LOGS"},
      {"a user's link to a file", "C:\\THEIRS\\SHADOW.TXT", "theirs/SHADOW.TXT"},
      {"root's link in the user's folder", "C:\\THEIRS\\MINE\\NA.LOG", ""},
      {"a link in a folder anyone writes", "C:\\SHARED\\PLANTED\\X", "shared/planted"},
      {"a link in a folder the group writes", "C:\\GROUP\\PLANTED\\X", "group/planted"},
      {"another's link in root's closed folder", "C:\\GIVEN\\SHADOW.TXT", ""},
      {"root's link /srv -> /data", "C:\\SRV\\NETMAIL", ""},
      {"root's link to a planted one", "C:\\CHAIN\\SHADOW.TXT", "theirs/LOGS"},
      {"no link at all", "C:\\SECRET\\SHADOW.TXT", ""},
      {"a path that does not resolve", "C:\\MISSING\\X", ""},
  };
  // The second round makes the platform do without folder handles, and the fallback by path must
  // reach the same verdicts.
  for (unsigned lacked : {0u, unsigned{platform::kLackFolderHandles}}) {
    platform::PlannedIoFault().lackedSteps = lacked;
    const std::string mode = lacked == 0 ? " (by handles)" : " (by path)";
    for (const Case& c : cases) {
      platform::LinkRefusal refusal;
      const bool followed = platform::DosPathFollowsLinkRule(c.path, &refusal);
      EXPECT_EQ(followed, *c.refused == '\0') << c.name << mode;
      if (*c.refused != '\0') {
        EXPECT_EQ(refusal.link, tree.Host(c.refused)) << c.name << mode;
        EXPECT_EQ(refusal.owner, kNobody) << c.name << mode;
        EXPECT_EQ(platform::LinkRefusalText(refusal),
                  tree.Host(c.refused) + " (owner nobody, uid 65534)")
            << c.name << mode;
      }
    }
    platform::LinkRefusal refusal;
    if (aclSet) {
      EXPECT_FALSE(platform::DosPathFollowsLinkRule("C:\\LISTED\\PLANTED\\X", &refusal))
          << "an access list whose mask lets write counts as group write" << mode;
    }
  }
  // The fault plan outlives the loop; without this reset the checks below and later tests would
  // still run without folder handles.
  platform::PlannedIoFault() = platform::PlannedFault();
  if (!aclSet) std::cout << "setfacl is missing: the access list case was not run\n";

  // A drive mapped through the user's link is judged through it.
  std::string error;
  // The DOS path holds no link here, so the refusal can come only from the drive's own folder. The
  // working directory is the link's target, which lies inside the drive only once the mapped link
  // is resolved.
  ASSERT_TRUE(platform::InitDrivesFrom("C=" + tree.Host("theirs/LOGS"), tree.Host("secret"),
                                       &error))
      << error;
  platform::LinkRefusal refusal;
  EXPECT_FALSE(platform::DosPathFollowsLinkRule("C:\\SHADOW.TXT", &refusal));
  EXPECT_EQ(refusal.link, tree.Host("theirs/LOGS"));
  // Same target and same parent folder, but root owns this link, so the owner alone changes the
  // verdict.
  ASSERT_TRUE(platform::InitDrivesFrom("C=" + tree.Host("theirs/mine"), tree.Host("secret"),
                                       &error));
  EXPECT_TRUE(platform::DosPathFollowsLinkRule("C:\\SHADOW.TXT", &refusal));
}

}  // namespace linkrule
