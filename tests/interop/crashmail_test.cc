// A real tosser reads what netattach writes: the built program sends files
// with every flavour, to a node, to a point, from a point, with a domain and
// with a template; crashmail then scans the netmail folder, and the test
// reads crashmail's log, flow files and packets (decoded here) to check that
// each message arrived as it was meant.
//
// Set-up that makes crashmail find the attached files: drive C of netattach
// is a folder whose names are upper case (as the subjects are), and
// crashmail runs in a folder holding a symbolic link "C:" to that drive's
// root, so the subject C:\OUT\CRASH\CRASH.TXT, which crashmail reads as
// C:/OUT/CRASH/CRASH.TXT, names the file.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_order.h"
#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;

// One message of a type 2 packet (the packed message form).
struct PackedMessage {
  uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0, attribute = 0;
  std::string dateTime, toName, fromName, subject, text;
};

// A NUL-terminated text starting at `*offset`; `*offset` moves past the NUL.
std::string Asciiz(const std::string& bytes, size_t* offset) {
  const size_t end = bytes.find('\0', *offset);
  std::string text = bytes.substr(*offset, end - *offset);
  *offset = end == std::string::npos ? bytes.size() : end + 1;
  return text;
}

// Packet header: 58 bytes; then packed messages, each starting with the
// word 2, ending with the word 0.
std::vector<PackedMessage> DecodePacket(const std::string& bytes, std::string* error) {
  std::vector<PackedMessage> messages;
  if (bytes.size() < 60 || support::GetLe16(bytes, 18) != 2) {
    *error = "not a type 2 packet";
    return messages;
  }
  size_t at = 58;
  while (at + 2 <= bytes.size() && support::GetLe16(bytes, at) == 2) {
    PackedMessage m;
    m.origNode = support::GetLe16(bytes, at + 2);
    m.destNode = support::GetLe16(bytes, at + 4);
    m.origNet = support::GetLe16(bytes, at + 6);
    m.destNet = support::GetLe16(bytes, at + 8);
    m.attribute = support::GetLe16(bytes, at + 10);
    m.dateTime = bytes.substr(at + 14, 19);
    at += 34;
    m.toName = Asciiz(bytes, &at);
    m.fromName = Asciiz(bytes, &at);
    m.subject = Asciiz(bytes, &at);
    m.text = Asciiz(bytes, &at);
    messages.push_back(m);
  }
  if (at + 2 > bytes.size() || support::GetLe16(bytes, at) != 0)
    *error = "packet does not end with 0";
  return messages;
}

// What one SEND line sends and how crashmail must see it.
struct Case {
  const char* name;         // folder and file name below C:\OUT
  const char* sendLine;     // the rest of the SEND line after the folder
  const char* flowFile;     // outbound file the attach must appear in
  const char* packetFile;   // outbound packet holding the message
  const char* logAddress;   // destination crashmail logs
  const char* intlLine;     // INTL kludge as written (with points when either has one)
  const char* pointLines;   // TOPT/FMPT lines the text must hold ("" for none)
  const char* fromName;
  const char* toName;
  const char* msgidOrigin;  // origin text of the MSGID line
  const char* bodyLine;     // a body line the text must hold ("" for none)
};

const Case kCases[] = {
    {"CRASH", "2:2/1 2:2/3 CRASH", "00020003.clo", "00020003.cut", "2:2/3",
     "\x01INTL 2:2/3 2:2/1\r", "", "NetAttach-FA", "NetAttach-FA Sysop", "2:2/1 ", ""},
    {"HOLD", "2:2/1 2:2/4 HOLD", "00020004.hlo", "00020004.hut", "2:2/4",
     "\x01INTL 2:2/4 2:2/1\r", "", "NetAttach-FA", "NetAttach-FA Sysop", "2:2/1 ", ""},
    {"NORMAL", "2:2/1 2:2/5 NORMAL @fidonet", "00020005.dlo", "00020005.dut", "2:2/5",
     "\x01INTL 2:2/5 2:2/1\r", "", "NetAttach-FA", "NetAttach-FA Sysop", "2:2/1@fidonet ",
     ""},
    {"DIRECT", "2:2/1 2:2/6 DIRECT", "00020006.dlo", "00020006.dut", "2:2/6",
     "\x01INTL 2:2/6 2:2/1\r", "", "NetAttach-FA", "NetAttach-FA Sysop", "2:2/1 ", ""},
    {"IMM", "2:2/1 2:2/7 IMMEDIATE", "00020007.dlo", "00020007.dut", "2:2/7",
     "\x01INTL 2:2/7 2:2/1\r", "", "NetAttach-FA", "NetAttach-FA Sysop", "2:2/1 ", ""},
    {"TOPOINT", "2:2/1 2:2/3.7 NORMAL", "00020003.dlo", "00020003.dut", "2:2/3.7",
     "\x01INTL 2:2/3.7 2:2/1.0\r", "\x01TOPT 7\r", "NetAttach-FA", "NetAttach-FA Sysop",
     "2:2/1.0 ", ""},
    {"FROMPNT", "2:2/1.5 2:2/8 CRASH", "00020008.clo", "00020008.cut", "2:2/8",
     "\x01INTL 2:2/8.0 2:2/1.5\r", "\x01" "FMPT 5\r", "NetAttach-FA", "NetAttach-FA Sysop",
     "2:2/1.5 ", ""},
    {"TPL", "2:2/1 2:2/9 NORMAL @fidonet C:\\HELLO.TPL", "00020009.dlo", "00020009.dut",
     "2:2/9", "\x01INTL 2:2/9 2:2/1\r", "", "File Robot@NA", "Peter Miller",
     "2:2/1@fidonet ", "Hello Peter,\r"},
};

TEST(Crashmail, ReadsEveryMessageAsItWasMeant) {
  if (system("command -v crashmail >/dev/null 2>&1") != 0) GTEST_SKIP() << "crashmail missing";
  TempTree tree;
  const fs::path drive = tree.Host("drive");
  const fs::path cm = tree.Host("cm");

  // Drive C: the netmail folder, one folder a SEND line, a template. A
  // foreign 1.msg stands first: crashmail takes 1.msg as its high-water mark
  // and never exports it.
  std::string config = "NETMAIL C:\\NETMAIL\r\n";
  for (const Case& c : kCases) {
    const std::string folder = std::string("drive/OUT/") + c.name;
    tree.WriteFile(folder + "/" + c.name + ".TXT", std::string("content of ") + c.name);
    config += std::string("SEND C:\\OUT\\") + c.name + " " + c.sendLine + "\r\n";
  }
  std::string placeholder(190, '\0');
  placeholder.replace(0, 5, "Sysop");
  placeholder.replace(36, 8, "Somebody");
  tree.WriteFile("drive/NETMAIL/1.msg", placeholder + "high water\r");
  tree.WriteFile("drive/HELLO.TPL", "$FROM$=File Robot\r$TO$=Peter Miller\rHello %TOFIRST%,\r"
                                    "here is %FILE%.\r");
  tree.WriteFile("drive/NETATTCH.CFG", config);
  fs::copy_file(BuiltLanguageFile(), drive / "TQSTR.DAT");

  const std::string drives = "NETATTACH_DRIVES=C=" + drive.string();
  ProcessResult run = RunProcess({BuiltProgram("netattach")}, drive, {drives});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

  for (const char* folder : {"outb", "pkt", "tmp", "inb"}) fs::create_directories(cm / folder);
  fs::create_directory_symlink(drive, cm / "C:");
  const std::string prefs =
      "SYSOP \"Test Sysop\"\nLOGFILE \"" + (cm / "crashmail.log").string() +
      "\"\nLOGLEVEL 6\nDEFAULTZONE 2\nINBOUND \"" + (cm / "inb").string() +
      "\"\nOUTBOUND \"" + (cm / "outb").string() + "\"\nTEMPDIR \"" + (cm / "tmp").string() +
      "\"\nCREATEPKTDIR \"" + (cm / "tmp").string() + "\"\nPACKETDIR \"" +
      (cm / "pkt").string() + "\"\nSTATSFILE \"" + (cm / "stats").string() +
      "\"\nDUPEFILE \"" + (cm / "dupes").string() +
      "\" 200\nAKA 2:2/1.0\nDOMAIN \"FidoNet\"\nROUTE \"*:*/*.*\" \"*:*/*.*\" 2:2/1.0\n"
      "NETMAIL \"NETMAIL\" 2:2/1.0 MSG \"" + (drive / "NETMAIL").string() + "\"\n";
  tree.WriteFile("cm/prefs", prefs);
  ProcessResult scan = RunProcess({"crashmail", "SETTINGS", (cm / "prefs").string(), "SCAN"},
                                  cm, {});
  ASSERT_EQ(scan.exitCode, 0) << scan.output << scan.errors;
  const std::string log = ReadHostFile(cm / "crashmail.log");

  std::map<std::string, std::vector<PackedMessage>> packets;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".TXT";

    // The log: exported from and to the names, at the destination.
    EXPECT_TRUE(Contains(log, std::string("from \"") + c.fromName + "\" to \"" + c.toName +
                                  "\" at " + c.logAddress))
        << log;

    // The flow file of the flavour names the copy crashmail made of the file.
    const std::string flow = ReadHostFile(cm / "outb" / c.flowFile);
    EXPECT_TRUE(Contains(flow, (cm / "pkt" / file).string())) << c.flowFile << ": " << flow;
    EXPECT_EQ(ReadHostFile(cm / "pkt" / file), std::string("content of ") + c.name);

    // The packet: names, subject, addresses and kludges as written.
    if (packets.find(c.packetFile) == packets.end()) {
      std::string error;
      packets[c.packetFile] = DecodePacket(ReadHostFile(cm / "outb" / c.packetFile), &error);
      EXPECT_EQ(error, "") << c.packetFile;
    }
    const PackedMessage* found = nullptr;
    for (const PackedMessage& m : packets[c.packetFile]) {
      if (m.subject == file) found = &m;
    }
    ASSERT_NE(found, nullptr) << "no message attaching " << file << " in " << c.packetFile;
    EXPECT_EQ(found->fromName, c.fromName);
    EXPECT_EQ(found->toName, c.toName);
    EXPECT_EQ(found->origNet, 2);
    EXPECT_EQ(found->origNode, 1);
    EXPECT_EQ(found->destNet, 2);
    EXPECT_TRUE(Contains(found->text, c.intlLine)) << found->text;
    EXPECT_TRUE(Contains(found->text, std::string("\x01MSGID: ") + c.msgidOrigin))
        << found->text;
    if (*c.pointLines) {
      EXPECT_TRUE(Contains(found->text, c.pointLines)) << found->text;
    }
    if (*c.bodyLine) {
      EXPECT_TRUE(Contains(found->text, c.bodyLine)) << found->text;
    }
    EXPECT_TRUE(Contains(found->text, "\x01PID: NetAttach-FA ")) << found->text;
  }

  // crashmail marked the messages sent; they still attach existing files, so
  // a second run of netattach attaches nothing again.
  ProcessResult again = RunProcess({BuiltProgram("netattach")}, drive, {drives});
  ASSERT_EQ(again.exitCode, 0);
  EXPECT_FALSE(fs::exists(drive / "NETMAIL" / "10.msg")) << again.output;
}

}  // namespace
