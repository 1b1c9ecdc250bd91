// The Linux node kit of example/linux-node, end to end: its files, with their
// system paths replaced by temporary ones and the test peer's port by a free
// one, are the whole set-up. Its script node-run.sh runs the built netattach,
// crashmail SCAN and a binkd poll of a second binkd playing the destination
// node (the kit's binkd-peer.cfg), whose inbound must then hold the file byte
// for byte and the packed message. So the README's walk-through of the kit
// is what is tested here.
//
// The answering binkd runs on a port the kernel hands out on 127.0.0.1 and
// is stopped by its process id; the script is bounded by `timeout`, and every
// wait is bounded. Outside CI a missing binkd or crashmail skips the test;
// with CI set it fails it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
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

// The kit's folder in the source tree.
fs::path KitFile(const std::string& name) {
  return fs::path(NETATTACH_SOURCE_DIR) / "example" / "linux-node" / name;
}

// `text` with every `from` of `replacements` replaced by its `to`, in order.
std::string Replaced(std::string text,
                     const std::vector<std::pair<std::string, std::string>>& replacements) {
  for (const auto& [from, to] : replacements) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

// The system folders that a kit file names and the replacements do not
// cover: each of them would make the test use a path the sysop's machine
// has and this test does not set up.
std::string UncoveredPaths(const std::string& text,
                           const std::vector<std::pair<std::string, std::string>>& replacements) {
  std::string rest = text;
  for (const auto& replacement : replacements) rest = Replaced(rest, {{replacement.first, ""}});
  std::string uncovered;
  for (const char* root : {"/srv/", "/etc/", "/var/", "/usr/", "/run/", "/home/"}) {
    const size_t at = rest.find(root);
    if (at != std::string::npos) uncovered += rest.substr(at, rest.find_first_of(" \"'\n", at) - at) + " ";
  }
  return uncovered;
}

// The kit placed in a temporary tree, the destination's binkd answering.
// `outbox` is the SEND folder's host path below drive C: the kit's
// upper-case OUT/NODE3, or the lower-case one of the trap the README warns
// of.
class NodeKit : public ::testing::Test {
 protected:
  void Place(const std::string& outbox) {
    binkd_ = FindProgram("binkd");
    crashmail_ = FindProgram("crashmail");
    timeout_ = FindProgram("timeout");
    const struct {
      const char* name;
      const std::string& path;
    } kNeeded[] = {{"binkd", binkd_}, {"crashmail", crashmail_}, {"timeout", timeout_}};
    for (const auto& needed : kNeeded) {
      if (!needed.path.empty()) continue;
      if (InCi()) FAIL() << needed.name << " is not installed, and CI must run this test";
      GTEST_SKIP() << needed.name << " is not installed (scripts/install-deps.sh installs it)";
    }

    // The kit's system paths, each a folder of the temporary tree.
    drive_ = tree_.Host("fido");       // /srv/fido, drive C
    work_ = tree_.Host("netattach");   // /etc/netattach, drive E
    spool_ = tree_.Host("spool");      // /var/spool/ftn
    peer_ = tree_.Host("peer");        // /srv/peer
    log_ = tree_.Host("log");
    outbox_ = drive_ / outbox;
    const int peerPort = FreeLoopbackPort();
    ASSERT_GT(peerPort, 1023);
    const std::vector<std::pair<std::string, std::string>> replacements = {
        {"/usr/bin/netattach", BuiltProgram("netattach")},
        {"/usr/bin/crashmail", crashmail_},
        {"/usr/sbin/binkd", binkd_},
        {"/etc/default/netattach", tree_.Host("no-default")},
        {"/etc/netattach", work_.string()},
        {"/etc/crashmail", tree_.Host("crashmail-etc")},
        {"/etc/binkd", tree_.Host("binkd-etc")},
        {"/var/log/netattach", log_.string()},
        {"/var/log/binkd", log_.string()},
        {"/var/spool/ftn", spool_.string()},
        {"/srv/fido", drive_.string()},
        {"/srv/peer", peer_.string()},
        {"24555", std::to_string(peerPort)},
    };
    const struct {
      const char* kitName;
      const char* placed;  // in the tree
    } kFiles[] = {
        {"NETATTCH.CFG", "netattach/NETATTCH.CFG"},
        {"PLAIN.TPL", "netattach/PLAIN.TPL"},
        {"crashmail.prefs", "crashmail-etc/crashmail.prefs"},
        {"binkd.cfg", "binkd-etc/binkd.cfg"},
        {"binkd-peer.cfg", "peer/binkd-peer.cfg"},
        {"node-run.sh", "node-run.sh"},
    };
    for (const auto& file : kFiles) {
      const std::string text = ReadHostFile(KitFile(file.kitName));
      ASSERT_FALSE(text.empty()) << KitFile(file.kitName);
      EXPECT_EQ(UncoveredPaths(text, replacements), "") << file.kitName;
      tree_.WriteFile(file.placed, Replaced(text, replacements));
    }
    fs::copy_file(BuiltLanguageFile(), work_ / "TQSTR.DAT");

    // The folders the README's walk-through makes, the link C: beside
    // crashmail, and the peer's folders as binkd-peer.cfg says.
    for (const fs::path& folder :
         {drive_ / "NETMAIL", outbox_, log_, spool_ / "outb", spool_ / "inb",
          spool_ / "inb-insecure", spool_ / "tmp", spool_ / "crashmail" / "tmp",
          spool_ / "crashmail" / "pkt", peer_ / "outb", peer_ / "inb", peer_ / "inb-insecure",
          peer_ / "tmp"}) {
      fs::create_directories(folder);
    }
    fs::create_directory_symlink(drive_, spool_ / "crashmail" / "C:");

    // The destination node answers; the kit's node polls it.
    server_.pid = StartInBackground({binkd_, "-s", (peer_ / "binkd-peer.cfg").string()},
                                    peer_ / "console.txt");
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
      if (waitpid(server_.pid, nullptr, WNOHANG) == server_.pid) {
        server_.pid = -1;
        break;
      }
      up = Listening(peerPort);
      if (!up) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(up) << "the answering binkd did not listen\n"
                    << ReadHostFile(peer_ / "console.txt") << ReadHostFile(peer_ / "binkd.log");
  }

  // Writes `content` elsewhere and moves it into the outbox as NODES.ZIP,
  // as the README says to.
  void MoveIn(const std::string& content) const {
    tree_.WriteFile("fido/NODES.ZIP.part", content);
    fs::rename(drive_ / "NODES.ZIP.part", outbox_ / "NODES.ZIP");
  }

  ProcessResult RunPass() const {
    return RunProcess({timeout_, "120", "/bin/sh", tree_.Host("node-run.sh")}, tree_.Host(), {});
  }

  std::string Logs() const {
    return "crashmail:\n" + ReadHostFile(spool_ / "crashmail" / "crashmail.log") +
           "\norigin:\n" + ReadHostFile(log_ / "binkd.log") + "\ndestination:\n" +
           ReadHostFile(peer_ / "binkd.log") + "\nnetattach:\n" +
           ReadHostFile(log_ / "netattch.log");
  }

  // The contents of the files the destination received, under whatever
  // name its inbound gave a second file of one name.
  std::vector<std::string> Received() const {
    std::vector<std::string> contents;
    for (const auto& entry : fs::directory_iterator(peer_ / "inb")) {
      if (entry.path().extension() != ".pkt") contents.push_back(ReadHostFile(entry.path()));
    }
    return contents;
  }

  // Waits a little for the destination to have `count` files.
  void AwaitReceived(size_t count) const {
    for (int i = 0; i < 100 && Received().size() < count; ++i) {
      std::this_thread::sleep_for(100ms);
    }
  }

  TempTree tree_;
  std::string binkd_, crashmail_, timeout_;
  fs::path drive_, work_, spool_, peer_, log_, outbox_;
  Server server_;
};

// A file of every byte value.
std::string EveryByte(int shift) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += static_cast<char>((i * 7 + i / 256 + shift) & 0xFF);
  return content;
}

TEST_F(NodeKit, CarriesTheAttachedFileToTheDestinationsInbound) {
  Place("OUT/NODE3");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string content = EveryByte(0);
  MoveIn(content);

  const ProcessResult pass = RunPass();
  ASSERT_EQ(pass.exitCode, 0) << pass.output << pass.errors << Logs();
  // The placeholder stands first, so netattach's message was 2.msg; sent,
  // the purge took it and its file out of the queue. crashmail finds its
  // statistics file.
  EXPECT_TRUE(fs::exists(drive_ / "NETMAIL" / "1.msg"));
  EXPECT_FALSE(fs::exists(drive_ / "NETMAIL" / "2.msg")) << pass.output;
  EXPECT_FALSE(fs::exists(outbox_ / "NODES.ZIP")) << Logs();
  EXPECT_FALSE(Contains(pass.output + pass.errors, "Unable to open")) << pass.output << pass.errors;
  EXPECT_TRUE(Contains(ReadHostFile(log_ / "netattch.log"), "Sent file deleted")) << Logs();

  // The file in the destination's protected inbound, byte for byte, and the
  // packet with its message.
  const fs::path arrived = peer_ / "inb" / "NODES.ZIP";
  for (int i = 0; i < 100 && !fs::exists(arrived); ++i) std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(fs::exists(arrived)) << Logs();
  EXPECT_EQ(ReadHostFile(arrived), content);
  std::string packets;
  for (const auto& entry : fs::directory_iterator(peer_ / "inb")) {
    if (entry.path().extension() == ".pkt") packets += ReadHostFile(entry.path());
  }
  EXPECT_TRUE(Contains(packets, std::string("NODES.ZIP\0", 10))) << Logs();
  EXPECT_TRUE(Contains(packets, "\x01INTL 2:2/3 2:2/1\r")) << Logs();
  EXPECT_TRUE(Contains(packets, "This file was sent automatically.\r")) << Logs();
  EXPECT_TRUE(fs::is_empty(peer_ / "inb-insecure")) << Logs();
  // The outbound is empty once the call is done: nothing is left to send.
  EXPECT_FALSE(fs::exists(spool_ / "outb" / "00020003.clo")) << Logs();
}

// A weekly file replaced in the outbox goes out again: the purge took the
// first one and its message out of the queue, so the next pass attaches
// the second, and the destination holds both.
TEST_F(NodeKit, AReplacedFileIsSentAgain) {
  Place("OUT/NODE3");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string first = EveryByte(0);
  const std::string second = EveryByte(1) + "the second week";
  MoveIn(first);
  ProcessResult pass = RunPass();
  ASSERT_EQ(pass.exitCode, 0) << pass.output << pass.errors << Logs();
  AwaitReceived(1);
  MoveIn(second);
  pass = RunPass();
  ASSERT_EQ(pass.exitCode, 0) << pass.output << pass.errors << Logs();
  AwaitReceived(2);

  const std::vector<std::string> received = Received();
  EXPECT_EQ(std::count(received.begin(), received.end(), first), 1) << Logs();
  EXPECT_EQ(std::count(received.begin(), received.end(), second), 1) << Logs();
  EXPECT_FALSE(fs::exists(outbox_ / "NODES.ZIP")) << Logs();
}

// The trap of lower-case folders: netattach finds out/node3 by the DOS
// rules, crashmail looks for OUT/NODE3 as the subject spells it, finds
// nothing and marks the message sent all the same. The purge keeps that
// file, which was never sent, and its message, and logs why.
TEST_F(NodeKit, TheLowerCaseTrapKeepsTheOriginal) {
  Place("out/node3");
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string content = EveryByte(0);
  MoveIn(content);
  const ProcessResult pass = RunPass();
  ASSERT_EQ(pass.exitCode, 0) << pass.output << pass.errors << Logs();

  EXPECT_EQ(ReadHostFile(outbox_ / "NODES.ZIP"), content) << Logs();
  EXPECT_TRUE(fs::exists(drive_ / "NETMAIL" / "2.msg")) << Logs();
  EXPECT_TRUE(Contains(ReadHostFile(log_ / "netattch.log"),
                       "a tosser cannot find this file by its subject"))
      << Logs();
  EXPECT_TRUE(Received().empty()) << Logs();
}

}  // namespace
