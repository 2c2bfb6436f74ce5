#include "output/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"

namespace vyrn {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

std::string SystemMessage(int error) { return std::strerror(error); }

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

int CreateTemporary(std::string& name) {
  std::vector<char> pattern(name.begin(), name.end());
  pattern.push_back('\0');
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) name.assign(pattern.data());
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
  struct stat st;
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
      destination_ = resolved;
      std::free(resolved);
    }
  }
  if (::access(destination_.c_str(), F_OK) == 0 && ::access(destination_.c_str(), W_OK) != 0)
    throw Error(CannotCreateFileMessage(target, SystemMessage(errno)));
  temp_ = destination_ + ".XXXXXX";
  fd_ = CreateTemporary(temp_);
  if (fd_ < 0 && errno == ENAMETOOLONG) {
    // The target's own name is at the length limit: fall back to a short name in its folder.
    temp_ = FolderOf(destination_) + "/.vyrn-XXXXXX";
    fd_ = CreateTemporary(temp_);
  }
  if (fd_ < 0) throw Error(CannotCreateFileMessage(target, SystemMessage(errno)));
  if (::fchmod(fd_, ModeForTarget(destination_)) != 0) {
    const int error = errno;
    ::close(fd_);
    ::unlink(temp_.c_str());
    fd_ = -1;
    throw Error(CannotCreateFileMessage(target, SystemMessage(error)));
  }
  buffer_.reserve(kBufferBytes);
}

AtomicFile::~AtomicFile() {
  if (committed_) return;
  if (fd_ >= 0) ::close(fd_);
  ::unlink(temp_.c_str());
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
  // A full disk can also show only here (delayed allocation, network file systems).
  if (::fsync(fd_) != 0) throw Error(SystemMessage(errno));
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw Error(SystemMessage(errno));
}

void AtomicFile::Commit() {
  if (committed_) return;
  Finish();
  if (::rename(temp_.c_str(), destination_.c_str()) != 0)
    throw Error(CannotCreateFileMessage(target_, SystemMessage(errno)));
  committed_ = true;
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

}  // namespace vyrn
