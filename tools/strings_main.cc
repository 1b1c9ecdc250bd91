// netattach-strings: compiles and dumps the language file.
#include "language_compiler.h"

int main(int argc, char** argv) { return RunStringsTool(argc, argv); }
