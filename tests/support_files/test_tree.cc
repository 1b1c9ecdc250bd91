/*
 * Builds and removes the temporary folder a test runs in. The constructor creates it, enters it,
 * maps it as drive C and resets the platform state; the destructor goes back to the old working
 * directory and deletes the tree. The file helpers take paths relative to the root and work on the
 * host directly, past the drive mapping.
 */
#include "support_files/test_tree.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/platform_state.h"
#include "platform/screen.h"
#include "support/hidden_text.h"
#include "support/language.h"

namespace fs = std::filesystem;

std::string BuiltLanguageFile() { return std::string(NETATTACH_BINARY_DIR) + "/TQSTR.DAT"; }

std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

TempTree::TempTree() {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char pattern[] = "/tmp/netattach-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  if (made == nullptr) std::abort();
  root_ = made;
  // Has to be read before the change of directory, since the destructor returns there.
  oldCwd_ = fs::current_path().string();
  fs::current_path(root_);
  std::string error;
  if (!platform::InitDrivesFrom("C=" + root_, root_, &error)) {
    // An ASSERT macro cannot be used in a constructor because it returns a value-less result, so
    // the failure is recorded and the setup goes on.
    ADD_FAILURE() << error;
  }
  platform::ResetScreen();
  platform::ResetState();
  support::InstallProgramKey(support::ProgramKey);
}

TempTree::~TempTree() {
  // The error code forms keep the file system calls from throwing, which would end the program
  // inside a destructor.
  std::error_code ignored;
  fs::current_path(oldCwd_, ignored);
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto& entry : fs::recursive_directory_iterator(root_, ignored)) {
    // A test may have taken rights away. The owner's are restored before the iterator steps into
    // the entry, as a folder without them could be neither listed nor emptied.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

std::string TempTree::Host(std::string_view relative) const {
  if (relative.empty()) return root_;
  return root_ + "/" + std::string(relative);
}

void TempTree::MakeDir(std::string_view relative) const { fs::create_directories(Host(relative)); }

void TempTree::WriteFile(std::string_view relative, std::string_view bytes) const {
  fs::path path = Host(relative);
  // Missing parent folders are made on the way, so a test can write "a/b.txt" without calling
  // MakeDir.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, the same as an empty file; Exists tells them
// apart.
std::string TempTree::ReadFile(std::string_view relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool TempTree::Exists(std::string_view relative) const { return fs::exists(Host(relative)); }

void TempTree::UseLanguageFile() const {
  // Overwriting lets a test call this again on the same tree.
  fs::copy_file(BuiltLanguageFile(), Host("TQSTR.DAT"), fs::copy_options::overwrite_existing);
  // The keys are set before the index is loaded from the copied file.
  support::SetStringKeys(support::RevealHiddenText(support::FirstStringKey),
                         support::RevealHiddenText(support::SecondStringKey));
  if (!support::LoadStringIndex("TQSTR.DAT")) ADD_FAILURE() << "language file not loaded";
}
