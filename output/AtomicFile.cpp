#include "output/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "common/Error.h"

namespace vyrn {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

std::string SystemMessage(int error) { return std::strerror(error); }

// The temporaries alive, readable from a signal handler: fixed slots, no allocation, each slot
// claimed and given back with one atomic step.
enum SlotState : int { kFree, kFilling, kLive, kRemoving };
struct Slot {
  std::atomic<int> state{kFree};
  bool folder = false;
  char path[PATH_MAX];
};
// `vyrn views` keeps up to 64 views and the tool's merge two files at once; the rest is room.
constexpr int kSlots = 256;
Slot gSlots[kSlots];

int Register(const std::string& path, bool folder) {
  if (path.size() >= sizeof(Slot::path)) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(gSlots[i].path, path.c_str(), path.size() + 1);
    gSlots[i].folder = folder;
    gSlots[i].state.store(kLive);
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot < 0) return;
  // A slot that a signal handler is removing stays taken: the program is ending.
  int expected = kLive;
  gSlots[slot].state.compare_exchange_strong(expected, kFree);
}

void RemoveRegistered(bool folders) {
  for (Slot& slot : gSlots) {
    if (slot.folder != folders) continue;
    int expected = kLive;
    if (!slot.state.compare_exchange_strong(expected, kRemoving)) continue;
    if (folders)
      ::rmdir(slot.path);
    else
      ::unlink(slot.path);
  }
}

extern "C" void OnEndingSignal(int signal) {
  const int saved = errno;
  RemoveRegistered(false);
  RemoveRegistered(true);  // folders once their files are gone
  errno = saved;
  // Ended by the signal itself, so that the shell (and a loop around the tool) sees it.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds the ending signals off between making a temporary and registering it.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndingSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A file created fresh gets the usual permissions (0666 less the umask); a replaced file keeps
// its own, as it would when overwritten in place.
mode_t ModeForTarget(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

int CreateTemporary(std::string& name, int& slot) {
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const SignalsHeld held;
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) {
    name.assign(pattern.data());
    slot = Register(name, false);
  }
  return fd;
}

// The file a chain of symbolic links ends at, which need not exist yet (a link to a file still to
// be made). Throws the system's message for a loop.
std::string FollowLinks(const std::string& target) {
  std::string path = target;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) throw Error(CannotCreateFileMessage(target, SystemMessage(ELOOP)));
    std::vector<char> text(static_cast<std::size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
    const ssize_t n = ::readlink(path.c_str(), text.data(), text.size() - 1);
    if (n < 0) throw Error(CannotCreateFileMessage(target, SystemMessage(errno)));
    const std::string next(text.data(), static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : FolderOf(path) + "/" + next;
  }
}

// Opens a device, a FIFO or a socket for writing in place; -1 with errno set on failure.
int OpenInPlace(const std::string& path, const struct stat& st) {
  if (!S_ISSOCK(st.st_mode)) return ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string CannotCreateFileMessage(const std::string& path, const std::string& reason) {
  return "Cannot create file \"" + path + "\". " + reason;
}

AtomicFile::AtomicFile(const std::string& target) : target_(target), destination_(target) {
  if (target.empty()) throw Error(CannotCreateFileMessage(target, SystemMessage(ENOENT)));
  if (target.back() == '/') throw Error(CannotCreateFileMessage(target, SystemMessage(EISDIR)));
  // Writing in place would honour a link and a write-protected file; the rename must too: a link
  // is written through to the file it names, and a file the user may not write stays untouched.
  destination_ = FollowLinks(target);
  struct stat st;
  if (::stat(destination_.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    fd_ = OpenInPlace(destination_, st);
    if (fd_ < 0) throw Error(CannotCreateFileMessage(target, SystemMessage(errno)));
    buffer_.reserve(kBufferBytes);
    return;
  }
  if (::access(destination_.c_str(), F_OK) == 0 && ::access(destination_.c_str(), W_OK) != 0)
    throw Error(CannotCreateFileMessage(target, SystemMessage(errno)));
  temp_ = destination_ + ".XXXXXX";
  fd_ = CreateTemporary(temp_, slot_);
  if (fd_ < 0 && errno == ENAMETOOLONG) {
    // The target's own name is at the length limit: fall back to a short name in its folder.
    temp_ = FolderOf(destination_) + "/.vyrn-XXXXXX";
    fd_ = CreateTemporary(temp_, slot_);
  }
  if (fd_ < 0) throw Error(CannotCreateFileMessage(target, SystemMessage(errno)));
  if (::fchmod(fd_, ModeForTarget(destination_)) != 0) {
    const int error = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    Unregister(slot_);
    fd_ = -1;
    throw Error(CannotCreateFileMessage(target, SystemMessage(error)));
  }
  // A replaced file keeps its owner and group too where the system lets us give them (root
  // saving over a user's file); elsewhere the new file is ours, as with any new file.
  struct stat earlier;
  if (::stat(destination_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
    const int refused = ::fchown(fd_, earlier.st_uid, earlier.st_gid);  // EPERM for a user
    static_cast<void>(refused);
  }
  buffer_.reserve(kBufferBytes);
}

AtomicFile::AtomicFile(int fd, const std::string& name)
    : target_(name), destination_(name), fd_(fd), ownsFd_(false) {
  buffer_.reserve(kBufferBytes);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0 && ownsFd_) ::close(fd_);
  if (committed_ || InPlace()) return;
  ::unlink(temp_.c_str());
  Unregister(slot_);
}

void AtomicFile::Flush() {
  const char* p = buffer_.data();
  std::size_t left = buffer_.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Error(SystemMessage(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void AtomicFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) throw Error(SystemMessage(EBADF));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const std::size_t take = std::min(size, kBufferBytes - buffer_.size());
    buffer_.insert(buffer_.end(), p, p + take);
    p += take;
    size -= take;
    if (buffer_.size() == kBufferBytes) Flush();
  }
}

std::int64_t AtomicFile::Seek(std::int64_t offset, int whence) {
  if (fd_ < 0) throw Error(SystemMessage(EBADF));
  Flush();
  const off_t at = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (at < 0) throw Error(SystemMessage(errno));
  return at;
}

void AtomicFile::Finish() {
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (InPlace()) {
    // A device or a pipe has nothing to sync; a descriptor of the caller's stays open.
    if (ownsFd_ && ::close(fd) != 0) throw Error(SystemMessage(errno));
    return;
  }
  // A full disk can also show only here (delayed allocation, network file systems).
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    throw Error(SystemMessage(error));
  }
  if (::close(fd) != 0) throw Error(SystemMessage(errno));
}

void AtomicFile::Commit() {
  if (committed_) return;
  Finish();
  if (InPlace()) {
    committed_ = true;
    return;
  }
  if (::rename(temp_.c_str(), destination_.c_str()) != 0)
    throw Error(CannotCreateFileMessage(target_, SystemMessage(errno)));
  committed_ = true;
  Unregister(slot_);
  // Make the new name itself durable; the data is already on the disk, so a failure here is not
  // worth reporting.
  const int dir = ::open(FolderOf(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  AtomicFile file(path);
  file.Write(bytes.data(), bytes.size());
  file.Commit();
}

void RemoveTemporariesOnSignals() {
  for (const int s : kEndingSignals) {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (const int other : kEndingSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    struct sigaction previous {};
    if (::sigaction(s, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
      ::sigaction(s, &previous, nullptr);
  }
}

int RegisterTemporaryFolder(const std::string& path) {
  const SignalsHeld held;
  return Register(path, true);
}

void UnregisterTemporaryFolder(int slot) { Unregister(slot); }

}  // namespace vyrn
