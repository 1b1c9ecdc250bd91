// Shared set-up of the fuzz targets: a private temporary folder mapped as
// drive C and made current, the program key installed, the run state reset.
#pragma once

#include <string>
#include <string_view>

// Creates the folder once per process; returns its host path.
const std::string& FuzzRoot();

// Writes `bytes` to `relative` below the root (replacing the file).
void FuzzWriteFile(const std::string& relative, std::string_view bytes);

// Resets the run state and the screen model before one input.
void FuzzResetRun();
