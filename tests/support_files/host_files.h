// Small readers of host files for whole-program tests, which look at what a
// run left behind by host name.
#pragma once

#include <set>
#include <string>

// The whole content of the host file `path`; empty when it cannot be read.
std::string ReadHostFile(const std::string& path);

// The host names of the "*.msg" entries of the host folder `folder`.
std::set<std::string> MessageNames(const std::string& folder);

// The source of the machine id that the run of the tests without one
// expects ("host-name"; tests/extras/no_machine_id_test.sh sets it), empty
// in every other run.
std::string ExpectedIdSource();

// Whether `text` holds `part`.
bool Contains(const std::string& text, const std::string& part);
