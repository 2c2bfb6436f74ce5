#pragma once
// A file that appears under its name only once it has been written completely. The bytes go to a
// temporary file beside the target (same folder, so the final rename stays on one file system);
// Commit flushes them to the disk and renames the temporary over the target. Until then an earlier
// file of that name is untouched, and a writer that is destroyed without Commit (a failure on the
// way) removes its temporary. Failures throw vyrn::Error with the operating system's message.
//
// What the target is decides how it is written, as a copy with `cp` would:
// - a symbolic link is followed, so that its file is replaced (in that file's own folder) and the
//   link stays a link;
// - a device, a FIFO or a socket is written in place: no temporary, no rename, since replacing
//   /dev/null or a pipe's name with a plain file would destroy it and hand the reader nothing;
// - an open descriptor (standard output) is written in place and left open.
//
// The temporaries of every AtomicFile alive are known to RemoveTemporariesOnSignals, so that an
// interrupted program leaves none behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vyrn {

// "Cannot create file "<path>". <reason>": the target cannot be created or put in place.
std::string CannotCreateFileMessage(const std::string& path, const std::string& reason);

class AtomicFile {
 public:
  explicit AtomicFile(const std::string& target);
  // Writes to `fd`, which stays open; `name` names it in messages.
  AtomicFile(int fd, const std::string& name);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t size);
  // Moves the write position as lseek does (whence SEEK_SET, SEEK_CUR or SEEK_END), after writing
  // out what is buffered, for writers that go back to fill in a header (video containers).
  // Returns the new position.
  std::int64_t Seek(std::int64_t offset, int whence);
  // Writes out what is buffered, syncs and closes the temporary; Commit calls it if needed. A
  // caller with several files finishes them all before committing any.
  void Finish();
  // Renames the finished temporary over the target.
  void Commit();

  const std::string& Target() const { return target_; }
  // The file that takes the bytes: the target, or the file its link names.
  const std::string& Destination() const { return destination_; }
  // Whether the bytes go straight to the target (a device, a FIFO, a socket, a descriptor).
  bool InPlace() const { return temp_.empty(); }

 private:
  void Flush();

  std::string target_;       // the name the caller gave, used in messages
  std::string destination_;  // the file that takes the bytes: the target, or what its link names
  std::string temp_;         // empty when written in place
  int fd_ = -1;
  int slot_ = -1;  // in the registry of temporaries
  bool ownsFd_ = true;
  bool committed_ = false;
  std::vector<char> buffer_;
};

// Writes `bytes` to `path` through an AtomicFile.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// From now on SIGINT, SIGTERM and SIGHUP remove the temporaries of every AtomicFile alive (and
// the folders registered below), then end the program as the signal would, so that the shell sees
// 130, 143 or 129. A signal that the program's parent set to be ignored stays ignored (nohup).
void RemoveTemporariesOnSignals();

// A folder made for the output, removed (when empty) on those signals while it is registered.
// Returns a slot for UnregisterTemporaryFolder, or -1 when the registry is full.
int RegisterTemporaryFolder(const std::string& path);
void UnregisterTemporaryFolder(int slot);

}  // namespace vyrn
