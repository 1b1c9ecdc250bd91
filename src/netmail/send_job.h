// The send job: one SEND line's files, each not already attached by an own
// pending message, become file-attach messages numbered above the highest.
#pragma once

#include <string_view>

void RunSendJob(std::string_view directory, std::string_view origin,
                std::string_view destination, std::string_view flavourWord,
                std::string_view domainSuffix, std::string_view templateArgument);
