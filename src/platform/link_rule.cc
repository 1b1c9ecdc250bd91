#include "platform/link_rule.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fault_plans.h"
#include "platform/host_call.h"

namespace platform {

namespace {

LinkRefusal lastLinkRefusal;

// More links than this on one walk are taken as a loop, as the kernel does;
// the host call that follows then meets the loop itself.
constexpr int kMostLinksOnAWalk = 40;

bool TrustedOwner(uid_t owner) {
  static const uid_t euid = geteuid();
  return owner == 0 || owner == euid;
}

// A folder in which only root or the effective user can have made a link.
bool ShelteringFolder(const struct stat& folder) {
  return TrustedOwner(folder.st_uid) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The walk's place: the folder reached so far (no link in it), and a
// handle on it unless the walk goes by path.
struct WalkPoint {
  std::string path = "/";
  int fd = -1;
};

void MoveTo(WalkPoint* at, std::string path, int fd) {
  if (at->fd >= 0) close(at->fd);
  at->path = std::move(path);
  at->fd = fd;
}

// A handle on the entry `name` of the walk's folder that never follows a
// link; -1 with errno set, EOPNOTSUPP where handles are lacked.
int OpenPathHandle(const WalkPoint& at, const char* name) {
  if (at.fd < 0) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return RetryInterrupted(
      [&] { return openat(at.fd, name, O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC); });
}

bool HandleLacked(int err) { return err == EOPNOTSUPP || err == EINVAL || err == ENOSYS; }

// Appends the components of the host path `path` ("" and "." left out) to
// `reversed`, its last component first, so that the walk takes the next one
// from the back.
void SplitComponents(std::string_view path, std::vector<std::string>* reversed) {
  const size_t first = reversed->size();
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") reversed->emplace_back(part);
    start = end + 1;
  }
  std::reverse(reversed->begin() + static_cast<std::ptrdiff_t>(first), reversed->end());
}

}  // namespace

bool HostPathFollowsLinkRule(const std::string& hostPath, LinkRefusal* refusal,
                             LinkWalk* reached, bool holdFolder) {
  *reached = LinkWalk();
  const bool byPath = (PlannedIoFault().lackedSteps & kLackFolderHandles) != 0;
  WalkPoint at;
  if (!byPath) at.fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The components still to walk, the next one last.
  std::vector<std::string> pending;
  SplitComponents(hostPath, &pending);
  int links = 0;
  bool allowed = true;
  while (!pending.empty() && links <= kMostLinksOnAWalk) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    if (name == "..") {
      const size_t slash = at.path.rfind('/');
      std::string up = slash == 0 ? "/" : at.path.substr(0, slash);
      MoveTo(&at, up, at.fd >= 0 ? openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
      continue;
    }
    const std::string full = JoinHostPath(at.path, name);
    if (pending.empty()) {
      reached->folderReached = true;
      reached->folderPath = at.path;
      reached->name = name;
    }
    struct stat st;
    const int found = at.fd >= 0 ? fstatat(at.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                 : lstat(full.c_str(), &st);
    if (found != 0) break;  // nothing there to follow; the host call meets the rest
    // A link is opened itself, so that its owner and its target are read
    // from the one link even when someone swaps it meanwhile.
    int link = -1;
    if (S_ISLNK(st.st_mode) && at.fd >= 0) {
      link = openat(at.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      if (link >= 0 && fstat(link, &st) != 0) st.st_mode = 0;
      if (link < 0) st.st_mode = 0;
      if (!S_ISLNK(st.st_mode)) {
        // Replaced since its stat: looked at again.
        if (link >= 0) close(link);
        pending.push_back(name);
        ++links;
        continue;
      }
    }
    if (S_ISLNK(st.st_mode)) {
      reached->folderReached = false;
      reached->endsInLink = reached->endsInLink || pending.empty();
      ++links;
      struct stat folder;
      const bool sheltered =
          (at.fd >= 0 ? fstat(at.fd, &folder) : stat(at.path.c_str(), &folder)) == 0 &&
          ShelteringFolder(folder);
      if (!TrustedOwner(st.st_uid) && !sheltered) {
        if (link >= 0) close(link);
        refusal->link = full;
        refusal->owner = st.st_uid;
        const struct passwd* user = getpwuid(st.st_uid);
        refusal->ownerName = user != nullptr ? user->pw_name : "";
        allowed = false;
        break;
      }
      std::string target(PATH_MAX, '\0');
      const ssize_t length = link >= 0 ? readlinkat(link, "", target.data(), target.size())
                                       : readlink(full.c_str(), target.data(), target.size());
      if (link >= 0) close(link);
      if (length <= 0 || static_cast<size_t>(length) >= target.size()) break;
      target.resize(static_cast<size_t>(length));
      SplitComponents(target, &pending);
      if (target[0] == '/') {
        MoveTo(&at, "/", at.fd >= 0 ? open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
      }
      continue;
    }
    if (pending.empty()) {
      reached->exists = true;
      reached->device = st.st_dev;
      reached->inode = st.st_ino;
      break;
    }
    if (!S_ISDIR(st.st_mode)) break;
    int fd = OpenPathHandle(at, name.c_str());
    if (fd < 0 && at.fd >= 0 && !HandleLacked(errno)) {
      // Replaced since its stat: looked at again, as a link if it now is one.
      pending.push_back(name);
      ++links;
      continue;
    }
    MoveTo(&at, full, fd);
  }
  reached->tooManyLinks = links > kMostLinksOnAWalk;
  if (holdFolder && allowed && reached->folderReached) {
    reached->folderFd = at.fd;
  } else if (at.fd >= 0) {
    close(at.fd);
  }
  if (!allowed) NoteLinkRefusal(*refusal);
  return allowed;
}

const LinkRefusal& LastLinkRefusal() { return lastLinkRefusal; }

void NoteLinkRefusal(const LinkRefusal& refusal) {
  lastLinkRefusal = refusal;
  if (lastLinkRefusal.ownerName.empty()) {
    const struct passwd* user = getpwuid(refusal.owner);
    if (user != nullptr) lastLinkRefusal.ownerName = user->pw_name;
  }
}

std::string LinkRefusalText(const LinkRefusal& refusal) {
  std::string text = refusal.link + " (owner ";
  if (!refusal.ownerName.empty()) text += refusal.ownerName + ", ";
  return text + "uid " + std::to_string(refusal.owner) + ")";
}

std::string JoinHostPath(const std::string& dir, std::string_view name) {
  std::string path;
  path.reserve(dir.size() + 1 + name.size());
  path = dir;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace platform
