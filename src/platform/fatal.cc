#include "platform/fatal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos_errors.h"
#include "platform/dos_names.h"
#include "platform/drives.h"
#include "platform/host_call.h"
#include "platform/screen.h"

namespace platform {

namespace {

constexpr size_t kMaxHostPath = 4096;  // bytes of a host path, its final zero included

// What a fatal stop or a signal removes. Host paths are resolved when they
// are marked and held in fixed buffers, so that the signal handler needs
// nothing but unlink; a count or flag is set only after its path is whole.
struct RaisedSemaphore {
  char hostPath[kMaxHostPath];     // its name
  char privatePath[kMaxHostPath];  // where the removal moves it before the unlink
  SemaphoreFileKey key;            // the file the program made under that name
  char content[kSemaphoreContentMax];  // the bytes it wrote into it
  size_t contentSize;              // bytes of `content` in use
};

struct CleanupRecord {
  RaisedSemaphore semaphores[kMaxRaisedSemaphores];  // semaphores the program raised
  volatile sig_atomic_t semaphoreCount;           // entries of `semaphores` in use
};

CleanupRecord cleanup;

// The run-time error texts of the codes the program can stop with.
struct ErrorText {
  int code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "file access denied"},
    {6, "invalid file handle"},
    {8, "not enough memory"},
    {12, "invalid file access code"},
    {18, "no more files"},
    {31, "general failure"},
    {32, "sharing violation"},
    {80, "file exists"},
    {100, "disk read error"},
    {101, "disk write error"},
};

const char* ErrorTextOf(int code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "input/output error";
}

bool CopyHostPath(const std::string& host, char* out) {
  if (host.size() >= kMaxHostPath) return false;
  std::memcpy(out, host.c_str(), host.size() + 1);
  return true;
}

// `*resolution` of a file the program has just created: the cached listings
// know its name.
bool ResolveOwnFile(std::string_view dosPath, HostResolution* resolution) {
  int error = 0;
  return ResolveDosPath(dosPath, Freshness::kTrustFound, resolution, &error);
}

void WriteError(const char* text) {
  const ssize_t ignored =
      RetryInterrupted([&] { return write(STDERR_FILENO, text, std::strlen(text)); });
  (void)ignored;
}

// WriteError for a host path, async-signal-safe: each control character
// (below 32, 127, the C1 range as UTF-8) written as "?", as Utf8Shown does.
void WriteShownError(const char* text) {
  char shown[256];
  size_t used = 0;
  for (const char* at = text; *at != 0; ++at) {
    const unsigned char c = static_cast<unsigned char>(*at);
    const unsigned char next = static_cast<unsigned char>(at[1]);
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown[used++] = '?';
      ++at;
    } else {
      shown[used++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    if (used == sizeof shown - 1 || at[1] == 0) {
      shown[used] = 0;
      WriteError(shown);
      used = 0;
    }
  }
}

// Removes what the mailer must not find; async-signal-safe. A semaphore is
// removed only while its name still holds the file the program made.
void RemoveLeftovers() {
  for (int i = 0; i < cleanup.semaphoreCount; ++i) {
    const RaisedSemaphore& raised = cleanup.semaphores[i];
    int hostErrno = 0;
    if (RemoveHostSemaphore(raised.hostPath, raised.privatePath, raised.key, raised.content,
                            raised.contentSize, &hostErrno) == SemaphoreRemoval::kFailed) {
      WriteError("Semaphore not removed: ");
      WriteShownError(raised.hostPath);
      WriteError("\n");
    }
  }
  cleanup.semaphoreCount = 0;
}

// While a file and its mark change together (HoldStopSignals), a stop
// signal is only recorded; the release acts on it. A flag costs no system
// call, where blocking the signals took two per new message.
volatile sig_atomic_t stopsHeld = 0;
volatile sig_atomic_t heldSignal = 0;  // the first stop signal that came while held

[[noreturn]] void EndBySignal(int signal) {
  RestoreTerminal();
  RemoveLeftovers();
  _exit(128 + signal);
}

void OnTerminatingSignal(int signal) {
  if (stopsHeld) {
    if (heldSignal == 0) heldSignal = signal;
    return;
  }
  EndBySignal(signal);
}

volatile sig_atomic_t continued = 0;  // a SIGCONT came since the last SIGTSTP

void OnContinue(int) {
  continued = 1;
  ResumeTerminal();
}

// Ctrl-Z: the terminal is given back, and the process stops as it would
// without a handler. The run goes on where it was once SIGCONT comes.
void OnTerminalStop(int) {
  const int savedErrno = errno;
  continued = 0;
  SuspendTerminal();
  struct sigaction stop, own;
  std::memset(&stop, 0, sizeof stop);
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &own);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &own, nullptr);
  // In an orphaned process group the kernel drops the stop, and no SIGCONT
  // follows: the run just goes on.
  if (!continued) ResumeTerminal();
  errno = savedErrno;
}

}  // namespace

std::string_view DosErrorText(int code) { return ErrorTextOf(code); }

std::string RunTimeErrorText(int code) {
  return "Runtime error " + std::to_string(code) + ": " + ErrorTextOf(code);
}

FailedOperation& LastFailedOperation() {
  static FailedOperation failed;
  return failed;
}

void NoteMemoryRefused() {
  FailedOperation& failed = LastFailedOperation();
  failed = FailedOperation{};
  failed.code = kDosNotEnoughMemory;
  failed.hostErrno = ENOMEM;
  failed.operation = "allocate memory";
}

std::string FailedOperationText(const FailedOperation& failed) {
  std::string text = failed.operation;
  if (failed.hostErrno == 0) return text;
  const char* name = strerrorname_np(failed.hostErrno);
  text += ": ";
  text += std::strerror(failed.hostErrno);
  if (name != nullptr) text += std::string(" (") + name + ")";
  return text;
}

std::string RunTimeErrorReport(int code) {
  std::string report = RunTimeErrorText(code);
  const FailedOperation& failed = LastFailedOperation();
  if (failed.code != code) return report;
  report += "; " + FailedOperationText(failed);
  if (!failed.dosPath.empty()) report += " \"" + Utf8Shown(Cp437ToUtf8(failed.dosPath)) + "\"";
  if (!failed.hostPath.empty()) report += " " + Utf8Shown(failed.hostPath);
  return report;
}

void RunTimeError(int code) {
  // The terminal comes back first, so that the report is written on the
  // normal screen and stays visible.
  RestoreTerminal();
  std::string report = RunTimeErrorReport(code) + "\n";
  const ssize_t ignored =
      RetryInterrupted([&] { return write(STDERR_FILENO, report.data(), report.size()); });
  (void)ignored;
  RemoveLeftovers();
  std::exit(code);
}

void MarkRaisedSemaphore(std::string_view dosPath, const SemaphoreFileKey& key,
                         std::string_view content) {
  int count = cleanup.semaphoreCount;
  if (count >= kMaxRaisedSemaphores || content.size() > kSemaphoreContentMax) return;
  RaisedSemaphore& raised = cleanup.semaphores[count];
  HostResolution resolution;
  if (!ResolveOwnFile(dosPath, &resolution) ||
      !CopyHostPath(resolution.hostPath, raised.hostPath) ||
      !CopyHostPath(PrivateSemaphoreName(resolution.hostDir), raised.privatePath)) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (std::strcmp(cleanup.semaphores[i].hostPath, raised.hostPath) == 0) return;
  }
  raised.key = key;
  std::memcpy(raised.content, content.data(), content.size());
  raised.contentSize = content.size();
  cleanup.semaphoreCount = count + 1;
}

void ClearRaisedSemaphores() { cleanup.semaphoreCount = 0; }

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGQUIT);
  return signals;
}

}  // namespace

void HoldStopSignals() {
  stopsHeld = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void ReleaseStopSignals() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  stopsHeld = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A signal that came before the flag fell is acted on here; one after it
  // ends the run in the handler itself.
  const int held = heldSignal;
  if (held != 0) EndBySignal(held);
}

void InstallSignalHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnTerminatingSignal;
  // A second signal while the first is handled waits; the handler ends the
  // process anyway. Stopping and continuing wait as well, so that the
  // terminal changes of one handler are never cut into by another.
  action.sa_mask = StopSignals();
  sigaddset(&action.sa_mask, SIGTSTP);
  sigaddset(&action.sa_mask, SIGCONT);
  // A signal recorded while held returns: the file call it came into goes
  // on instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A closed terminal ends the run too, and so does Ctrl-\ (whose default
  // would leave a core file and everything else behind); neither may leave
  // a broken message or a stale semaphore.
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);

  // Stopping and continuing are not ends: the stop signals wait until the
  // terminal is given back or taken again.
  struct sigaction pause;
  std::memset(&pause, 0, sizeof pause);
  pause.sa_mask = StopSignals();
  sigaddset(&pause.sa_mask, SIGTSTP);
  // A Ctrl-Z or a continue that comes into a file call lets it go on, as
  // the terminating signals do.
  pause.sa_flags = SA_RESTART;
  pause.sa_handler = OnTerminalStop;
  sigaction(SIGTSTP, &pause, nullptr);
  pause.sa_handler = OnContinue;
  sigaction(SIGCONT, &pause, nullptr);
}

}  // namespace platform
