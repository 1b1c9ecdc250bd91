#include "platform/drives.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support_files/test_tree.h"

namespace {

using platform::FullPath;
using platform::IsFullDosPath;

void InitOrFail(std::string_view map, std::string_view cwd) {
  std::string error;
  ASSERT_TRUE(platform::InitDrivesFrom(map, cwd, &error)) << error;
}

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
    std::string dir;
    ASSERT_TRUE(platform::CurrentDirectory(c.drive, &dir)) << c.name;
    EXPECT_EQ(dir, c.dir) << c.name;
  }
}

TEST(Drives, OtherDrivesStartAtTheirRoot) {
  InitOrFail("C=/srv/fido;D=/mnt/files", "/srv/fido/work");
  std::string dir = "unset";
  ASSERT_TRUE(platform::CurrentDirectory('d', &dir));
  EXPECT_EQ(dir, "");
  EXPECT_TRUE(platform::DriveMapped('d'));
  EXPECT_FALSE(platform::DriveMapped('E'));
  EXPECT_FALSE(platform::CurrentDirectory('E', &dir));
}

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
  std::string error;
  EXPECT_FALSE(platform::InitDrivesFrom("D=/srv", "/home/sysop", &error));
  EXPECT_EQ(error,
            "NETATTACH_DRIVES: the working directory lies outside every mapped drive; map a "
            "drive whose folder holds it (map 'D=/srv', working directory /home/sysop)");
}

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
    if (IsFullDosPath(c.path)) {
      EXPECT_EQ(FullPath(c.path), c.path) << c.path;
    }
  }
}

TEST(Drives, HostPathsUnderTheDefaultMap) {
  InitOrFail("", "/");
  EXPECT_EQ(FullPath("/srv/fido/netmail"), "C:\\SRV\\FIDO\\NETMAIL");
}

// What a tool that knows the map but not DOS's case rules opens: each
// component as spelt, nothing looked up.
TEST(Drives, LiteralHostPathKeepsTheSubjectsSpelling) {
  InitOrFail("C=/srv/fido;D=/", "/srv/fido");
  const struct {
    const char* name;
    const char* dosPath;
    const char* hostPath;  // nullptr: refused
  } cases[] = {
      {"upper case stays upper", "C:\\OUT\\NODE3\\NODES.ZIP", "/srv/fido/OUT/NODE3/NODES.ZIP"},
      {"a root drive", "D:\\TMP\\A.TXT", "/TMP/A.TXT"},
      {"the drive root", "C:\\", "/srv/fido"},
      {"code page 437 letters become UTF-8", "C:\\\x8eRGER\\A.TXT", "/srv/fido/\xc3\x84RGER/A.TXT"},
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
