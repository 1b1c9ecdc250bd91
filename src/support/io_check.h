// The program's I/O check for file operations that their caller does not
// handle: a failure ends the run with the DOS error code (the fatal stop).
#pragma once

namespace support {

// Returns when `ok`; otherwise a fatal stop with `error`.
// `error` is taken by reference and read only here, so that a call such as
// CheckIo(DosSeek(handle, 0, &error), error) sees the code the operation
// stored: the order in which arguments are evaluated is unspecified.
void CheckIo(bool ok, const int& error);

}  // namespace support
