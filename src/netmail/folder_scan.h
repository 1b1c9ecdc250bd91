// The netmail folder scan: which message numbers are in use, and which files
// the program's own pending messages still attach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kHighestScannedNumber = 32000;

// One byte per message number 0..32000: 1 when a "*.MSG" entry reads as it.
extern std::vector<uint8_t> NumberMap;
// Upper-case subjects (at most 72) of the own pending file-attach messages.
extern std::vector<std::string> PendingAttachList;
// The highest recorded number; raised by each message the send jobs write.
extern uint16_t HighestMsgNumber;
// Entries the "*.MSG" search returned.
extern uint16_t MsgFileCount;
// Recorded numbers visited in the second phase.
extern uint16_t MsgNumbersDone;
// Whether the scan has run in this run (a second NETMAIL line starts none).
extern bool NetmailScanned;

// Allocates the tables with their start values (called by ResetRunState).
void ResetFolderScan();

// Waits for the mailer, raises the semaphores, surveys netmailDir.
void ScanNetmailFolder();
