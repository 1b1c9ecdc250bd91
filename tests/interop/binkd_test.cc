// A file travels from end to end: the built program writes the file-attach
// message, crashmail packs it for a binkley-style outbound, and binkd sends
// it over loopback to a second binkd playing the destination node, whose
// inbound must then hold the file byte for byte and the packed message.
//
// Both binkd run in temporary folders on ports the kernel hands out on
// 127.0.0.1; the calling binkd is bounded by `timeout`, the answering one is
// stopped by its process id, and every wait is bounded. Outside CI a missing
// binkd or crashmail skips the test; with CI set it fails it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support_files/host_files.h"
#include "support_files/process.h"
#include "support_files/test_tree.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::string(ci) != "false";
}

// The full path of `name` on PATH or in the system folders (binkd lives in
// /usr/sbin), empty when it is nowhere.
std::string FindProgram(const std::string& name) {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/local/sbin:/usr/sbin:/sbin:/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return "";
}

// A TCP port on 127.0.0.1 that nothing listens on now: the kernel's choice
// for a socket bound to port 0 (from its high ephemeral range).
int FreeLoopbackPort() {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (sock >= 0 && bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (sock >= 0) close(sock);
  return port;
}

// Whether something accepts connections on 127.0.0.1:`port`.
bool Listening(int port) {
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected =
      sock >= 0 && connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (sock >= 0) close(sock);
  return connected;
}

// The answering binkd: started in the background, stopped by its pid when
// the test ends, whatever happened.
struct Server {
  pid_t pid = -1;
  ~Server() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// Starts `argv` with standard output and error appended to `logPath`.
pid_t StartInBackground(const std::vector<std::string>& argv, const fs::path& logPath) {
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* log = std::fopen(logPath.c_str(), "ab");
    if (log == nullptr) _exit(126);
    dup2(fileno(log), 1);
    dup2(fileno(log), 2);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// A binkd configuration for one node of domain fidonet (zone 2) below `home`.
std::string BinkdConfig(const fs::path& home, const std::string& address, int port,
                        const std::string& nodeLine) {
  return "domain fidonet " + (home / "outb").string() + " 2\naddress " + address +
         "@fidonet\nsysname \"test\"\nsysop \"test\"\nlocation \"test\"\n"
         "nodeinfo 115200,TCP,BINKP\nlog " +
         (home / "binkd.log").string() + "\nloglevel 6\nconlog 0\nbindaddr 127.0.0.1\niport " +
         std::to_string(port) + "\noport " + std::to_string(port) + "\ninbound " +
         (home / "inb").string() + "\ninbound-nonsecure " + (home / "inb-insecure").string() +
         "\ntemp-inbound " + (home / "tmp").string() + "\npid-file " +
         (home / "binkd.pid").string() + "\n" + nodeLine + "\n";
}

TEST(Binkd, CarriesTheAttachedFileToTheDestinationsInbound) {
  const std::string binkd = FindProgram("binkd");
  const std::string crashmail = FindProgram("crashmail");
  const std::string timeout = FindProgram("timeout");
  const struct {
    const char* name;
    const std::string& path;
  } kNeeded[] = {{"binkd", binkd}, {"crashmail", crashmail}, {"timeout", timeout}};
  for (const auto& needed : kNeeded) {
    if (!needed.path.empty()) continue;
    if (InCi()) FAIL() << needed.name << " is not installed, and CI must run this test";
    GTEST_SKIP() << needed.name << " is not installed (scripts/install-deps.sh installs it)";
  }

  TempTree tree;
  const fs::path drive = tree.Host("drive");
  const fs::path cm = tree.Host("cm");
  const fs::path sender = tree.Host("node1");
  const fs::path receiver = tree.Host("node3");

  // Drive C: a file of every byte value, a plain template, a placeholder
  // 1.msg (crashmail never exports 1.msg) and the configuration.
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>((i * 7 + i / 256) & 0xFF);
  tree.WriteFile("drive/OUT/NODE3/NODES.ZIP", content);
  std::string placeholder(190, '\0');
  placeholder.replace(0, 5, "Sysop");
  placeholder.replace(36, 8, "Somebody");
  tree.WriteFile("drive/NETMAIL/1.msg", placeholder + "high water\r");
  tree.WriteFile("drive/PLAIN.TPL", "This file was sent automatically.\r");
  tree.WriteFile("drive/NETATTCH.CFG",
                 "NETMAIL C:\\NETMAIL\r\nSEND C:\\OUT\\NODE3 2:2/1 2:2/3 CRASH @fidonet "
                 "C:\\PLAIN.TPL\r\n");
  fs::copy_file(BuiltLanguageFile(), drive / "TQSTR.DAT");
  const ProcessResult run = RunProcess({BuiltProgram("netattach")}, drive.string(),
                                       {"NETATTACH_DRIVES=C=" + drive.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
  ASSERT_TRUE(fs::exists(drive / "NETMAIL" / "2.msg")) << run.output;

  // crashmail packs it into the outbound that the calling binkd serves.
  for (const char* folder : {"pkt", "tmp", "inb"}) fs::create_directories(cm / folder);
  for (const fs::path& home : {sender, receiver}) {
    for (const char* folder : {"outb", "inb", "inb-insecure", "tmp"}) {
      fs::create_directories(home / folder);
    }
  }
  fs::create_directory_symlink(drive, cm / "C:");
  tree.WriteFile("cm/prefs",
                 "SYSOP \"Test Sysop\"\nLOGFILE \"" + (cm / "crashmail.log").string() +
                     "\"\nLOGLEVEL 6\nDEFAULTZONE 2\nINBOUND \"" + (cm / "inb").string() +
                     "\"\nOUTBOUND \"" + (sender / "outb").string() + "\"\nTEMPDIR \"" +
                     (cm / "tmp").string() + "\"\nCREATEPKTDIR \"" + (cm / "tmp").string() +
                     "\"\nPACKETDIR \"" + (cm / "pkt").string() + "\"\nSTATSFILE \"" +
                     (cm / "stats").string() + "\"\nDUPEFILE \"" + (cm / "dupes").string() +
                     "\" 200\nAKA 2:2/1.0\nDOMAIN \"FidoNet\"\n"
                     "ROUTE \"*:*/*.*\" \"*:*/*.*\" 2:2/1.0\nNETMAIL \"NETMAIL\" 2:2/1.0 MSG \"" +
                     (drive / "NETMAIL").string() + "\"\n");
  const ProcessResult scan =
      RunProcess({crashmail, "SETTINGS", (cm / "prefs").string(), "SCAN"}, cm.string(), {});
  ASSERT_EQ(scan.exitCode, 0) << scan.output << scan.errors;
  ASSERT_TRUE(fs::exists(sender / "outb" / "00020003.clo")) << ReadHostFile(cm / "crashmail.log");

  // The destination node answers on one port; the origin knows it there.
  const int receiverPort = FreeLoopbackPort();
  int senderPort = FreeLoopbackPort();
  for (int i = 0; i < 10 && senderPort == receiverPort; ++i) senderPort = FreeLoopbackPort();
  ASSERT_GT(receiverPort, 1023);
  ASSERT_GT(senderPort, 1023);
  tree.WriteFile("node3/binkd.cfg",
                 BinkdConfig(receiver, "2:2/3", receiverPort, "node 2:2/1@fidonet - secret"));
  tree.WriteFile(
      "node1/binkd.cfg",
      BinkdConfig(sender, "2:2/1", senderPort,
                  "node 2:2/3@fidonet 127.0.0.1:" + std::to_string(receiverPort) + " secret"));
  Server server;
  server.pid =
      StartInBackground({binkd, "-s", (receiver / "binkd.cfg").string()}, receiver / "console.txt");
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    if (waitpid(server.pid, nullptr, WNOHANG) == server.pid) {
      server.pid = -1;
      break;
    }
    up = Listening(receiverPort);
    if (!up) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(up) << "the answering binkd did not listen\n"
                  << ReadHostFile(receiver / "console.txt") << ReadHostFile(receiver / "binkd.log");

  // One call from the origin: poll, send what the outbound holds, quit.
  const ProcessResult call = RunProcess(
      {timeout, "60", binkd, "-p", (sender / "binkd.cfg").string()}, sender.string(), {});
  const std::string logs = "origin:\n" + ReadHostFile(sender / "binkd.log") + "\ndestination:\n" +
                           ReadHostFile(receiver / "binkd.log");
  ASSERT_EQ(call.exitCode, 0) << call.output << call.errors << logs;

  // The file in the destination's protected inbound, byte for byte, and the
  // packet with its message.
  const fs::path arrived = receiver / "inb" / "NODES.ZIP";
  for (int i = 0; i < 100 && !fs::exists(arrived); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(fs::exists(arrived)) << logs;
  EXPECT_EQ(ReadHostFile(arrived), content);
  std::string packets;
  for (const auto& entry : fs::directory_iterator(receiver / "inb")) {
    if (entry.path().extension() == ".pkt") packets += ReadHostFile(entry.path());
  }
  EXPECT_TRUE(Contains(packets, std::string("NODES.ZIP\0", 10))) << logs;
  EXPECT_TRUE(Contains(packets, "\x01INTL 2:2/3 2:2/1\r")) << logs;
  EXPECT_TRUE(Contains(packets, "This file was sent automatically.\r")) << logs;
  EXPECT_TRUE(fs::is_empty(receiver / "inb-insecure")) << logs;
  // The outbound is empty once the call is done: nothing is left to send.
  EXPECT_FALSE(fs::exists(sender / "outb" / "00020003.clo")) << logs;
}

}  // namespace
