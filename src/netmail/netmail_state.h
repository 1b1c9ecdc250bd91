// Where the netmail layer's program-wide state lives, and its reset:
// - folderScan (folder_scan.h): NumberMap, PendingAttachList,
//   HighestMsgNumber and the scan's counts;
// - MsgHeader (msg_header.h) and MessageText (message_text.h), shared by the
//   scan and the composer, never at the same time;
// - templateUnreadable and sentFileThere (templates.h), and the copies of
//   templates and lists with their held folders and the send job running
//   (templates.cc);
// - the files reported as unnamed (send_job.cc), the zone variable
//   (composer.cc) and the new messages to flush (stored_message.cc), private
//   to their files. The composer's last date and address texts are memos of
//   their inputs, not state: a reset need not clear them.
#pragma once

namespace netmail {

// Puts the scan (its tables allocated again), the text buffer, the template
// flag and copies, the send jobs' reports, the composer's zone variable and the list of
// new messages back to their start values. MsgHeader is left: every reader
// fills it first.
void ResetState();

}  // namespace netmail
