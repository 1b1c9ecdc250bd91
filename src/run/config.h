// The configuration file: its three passes over one open text file.
#pragma once

#include "support/text_file.h"

// Pass 1: RunSettings (log, mailer, semaphores).
void ReadSettingsPass(TextFile* file);
// Pass 2: workFound.
void FindWorkPass(TextFile* file);
// Pass 3: netmail folder and scan, time zone, send jobs. May end the run by
// exit path C.
void SendPass(TextFile* file);
