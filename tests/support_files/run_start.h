// The start of a run over a test tree, as the main sequence leaves it before
// the configuration's third pass: language file loaded, the run state of
// every layer below the run reset,
// status screen drawn, netmail folder C:\NETMAIL\ made and set, and the log
// bound to `logFile`.
#pragma once

#include <string>

#include "support_files/test_tree.h"

void StartRun(const TempTree& tree, const std::string& logFile);
