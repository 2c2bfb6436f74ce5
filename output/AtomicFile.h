#pragma once
// A file that appears under its name only once it has been written completely. The bytes go to a
// temporary file beside the target (same folder, so the final rename stays on one file system);
// Commit flushes them to the disk and renames the temporary over the target. Until then an earlier
// file of that name is untouched, and a writer that is destroyed without Commit (a failure on the
// way) removes its temporary. Failures throw vyrn::Error with the operating system's message.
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

 private:
  void Flush();

  std::string target_;       // the name the caller gave, used in messages
  std::string destination_;  // the file that takes the bytes: the target, or what its link names
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  std::vector<char> buffer_;
};

// Writes `bytes` to `path` through an AtomicFile.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

}  // namespace vyrn
