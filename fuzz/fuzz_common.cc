#include "fuzz_common.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/drives.h"
#include "platform/screen.h"
#include "run/run_state.h"
#include "support/hidden_text.h"

const std::string& FuzzRoot() {
  static const std::string root = [] {
    char pattern[] = "/tmp/netattach-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    std::filesystem::current_path(made);
    std::string error;
    if (!platform::InitDrivesFrom(std::string("C=") + made, made, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::abort();
    }
    InstallProgramKey(ProgramKey);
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
    std::filesystem::remove_all(entry.path(), ignored);
  }
  platform::ResetScreen();
  ResetRunState();
}
