// netattach: writes file-attach netmail messages for the files of the
// configuration's SEND directories. Takes no arguments.
#include "run/startup.h"

int main() { return RunProgram(); }
