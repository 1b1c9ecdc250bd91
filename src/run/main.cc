// netattach: writes file-attach netmail messages for the files of the
// configuration's SEND directories. Without arguments it does one run; the
// options only print texts.
#include <new>

#include "run/options.h"
#include "run/startup.h"
#include "support/io_check.h"

int main(int argc, char** argv) {
  // Memory the run cannot get is a fatal stop with its clean-up, as a
  // failed file operation is, not an abort that leaves the semaphores up.
  try {
    int exitCode = 0;
    if (!run::HandleCommandLine(argc, argv, &exitCode)) return exitCode;
    return run::RunProgram();
  } catch (const std::bad_alloc&) {
    support::MemoryStop();
  }
}
