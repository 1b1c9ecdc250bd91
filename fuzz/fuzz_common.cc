#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "platform/drives.h"
#include "platform/screen.h"
#include "run/run_state.h"
#include "support/hidden_text.h"
#include "support/language.h"

const std::string& FuzzRoot() {
  static const std::string root = [] {
    // Memory-backed when the host has it: every input writes files.
    const bool shm = std::filesystem::is_directory("/dev/shm");
    char pattern[] = "/dev/shm/netattach-fuzz-XXXXXX";
    char fallback[] = "/tmp/netattach-fuzz-XXXXXX";
    const char* made = mkdtemp(shm ? pattern : fallback);
    if (made == nullptr) std::abort();
    std::filesystem::current_path(made);
    std::string error;
    if (!platform::InitDrivesFrom(std::string("C=") + made, made, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    support::InstallProgramKey(support::ProgramKey);
    // A configuration may make the mailer look busy; its bounded wait then
    // advances a virtual clock instead of sleeping 30 seconds.
    platform::UseVirtualClock(2026, 12, 20, 12, 0, 0);
    // The built language file, so that messages have their texts (a missing
    // file would report itself on every lookup).
    std::filesystem::copy_file(NETATTACH_BINARY_DIR "/TQSTR.DAT", std::string(made) + "/TQSTR.DAT");
    support::SetStringKeys(support::RevealHiddenText(support::FirstStringKey),
                           support::RevealHiddenText(support::SecondStringKey));
    support::LoadStringIndex("TQSTR.DAT");
    return std::string(made);
  }();
  return root;
}

void FuzzWriteFile(const std::string& relative, std::string_view bytes) {
  std::filesystem::path path = FuzzRoot() + "/" + relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void FuzzResetRun() {
  // Nothing of one input may reach the next: empty the folder.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(FuzzRoot(), ignored)) {
    if (entry.path().filename() == "TQSTR.DAT") continue;
    std::filesystem::remove_all(entry.path(), ignored);
  }
  platform::ResetScreen();
  run::ResetRunState();
}
