// The program's I/O check for file operations that their caller does not
// handle: a failure ends the run with the DOS error code (the fatal stop).
#pragma once

// Returns when `ok`; otherwise a fatal stop with `error`.
void CheckIo(bool ok, int error);
