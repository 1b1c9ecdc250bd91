// netattach: writes file-attach netmail messages for the files of the
// configuration's SEND directories. Without arguments it does one run; the
// options only print texts.
#include "run/options.h"
#include "run/startup.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  if (!run::HandleCommandLine(argc, argv, &exitCode)) return exitCode;
  return run::RunProgram();
}
