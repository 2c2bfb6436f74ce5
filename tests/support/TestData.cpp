/*
 * Supplies tests with folders, file contents and JPEG samples. ScratchDir makes a folder and
 * registers it with a process-wide ScratchFolders object, whose destructor deletes the registered
 * folders at normal exit. The process id is part of the folder names, which keeps tests running at
 * the same time apart, and is checked again before deletion. EncodeJpeg runs libjpeg from a
 * picture's rows into memory.
 */
#include "tests/support/TestData.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <unistd.h>

#include <jpeglib.h>

namespace vyrn::test {

// An unset or empty variable and a path that is no folder all give the empty path; the error_code
// overloads keep a missing folder from throwing.
std::filesystem::path SharedData() {
  const char* env = std::getenv("VYRN_SHARED_DATA");
  if (!env || !*env) return {};
  std::filesystem::path p(env);
  std::error_code ec;
  if (!std::filesystem::is_directory(p, ec)) return {};
  return std::filesystem::canonical(p, ec);
}

namespace {

// The scratch folders a test process made, removed when it ends: under ctest every GoogleTest
// case and every Qt Test program is a process of its own, so a test leaves the temporary folder as
// it found it. VYRN_KEEP_SCRATCH keeps them to look at afterwards: 1 keeps every one, any other
// value the folders of that name (VYRN_KEEP_SCRATCH=cli-merge keeps ScratchDir("cli-merge")).
class ScratchFolders {
 public:
  ScratchFolders(const ScratchFolders&) = delete;
  ScratchFolders& operator=(const ScratchFolders&) = delete;
  // Built on the first call and destroyed when the process exits normally; after a crash or _exit
  // the folders stay.
  static ScratchFolders& Instance() {
    static ScratchFolders folders;
    return folders;
  }

  void Add(const std::string& name, const std::filesystem::path& dir) {
    // ScratchDir may be called again with the same name, so a folder already listed is not added
    // twice.
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [n, d] : made_)
      if (d == dir) return;
    made_.emplace_back(name, dir);
  }

  ~ScratchFolders() {
    if (::getpid() != owner_) return;  // a forked child that exits leaves its parent's folders
    const char* keep = std::getenv("VYRN_KEEP_SCRATCH");
    for (const auto& [name, dir] : made_) {
      if (keep && (std::string(keep) == "1" || name == keep)) {
        std::fprintf(stderr, "kept %s\n", dir.c_str());
        continue;
      }
      Remove(dir);
    }
  }

 private:
  ScratchFolders() = default;

  // Folders a test made read-only are opened up first, for a user who is not root.
  static void Remove(const std::filesystem::path& dir) {
    std::error_code ec;
    // remove_all reports failure by the largest count as well as by `ec`; either one leads on to
    // the second attempt below.
    if (std::filesystem::remove_all(dir, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
    // The top folder comes first, since the iterator has to be able to read it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // The iterator enters a folder only on the increment after the loop body, so each one is
    // opened up just before it is read. Symbolic links are passed over, which leaves the
    // permissions of their targets alone.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
  }

  // Taken when the object is built. A forked child inherits this value but has another process id,
  // which the destructor compares.
  const pid_t owner_ = ::getpid();
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::filesystem::path>> made_;
};

}  // namespace

std::filesystem::path ScratchDir(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vyrn-test-" + std::to_string(::getpid()) + "-" + name);
  // Clears what an earlier call in this process, or an earlier process with the same id, left
  // under the name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ScratchFolders::Instance().Add(name, dir);
  return dir;
}

// Throws when the file cannot be opened; an empty file gives an empty string.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string EncodeJpeg(const Picture& pic, const JpegOptions& options) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  // The standard handler's reaction to a fatal libjpeg error is to print it and end the process,
  // so no error return is checked below.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself and enlarges it as needed;
  // freeing it is left to the caller.
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(pic.Width());
  cinfo.image_height = static_cast<JDIMENSION>(pic.Height());
  cinfo.input_components = 3;
  // A libjpeg-turbo colour space that takes the picture's rows as they are, without swapping red
  // and blue.
  cinfo.in_color_space = JCS_EXT_BGR;
  // The defaults depend on the input colour space and overwrite the other settings, so they come
  // after the one and before the rest.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  // This sets the components anew, sampling factors included, so it precedes them. Grey leaves one
  // component, and the chroma loop does not run.
  if (options.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  cinfo.comp_info[0].h_samp_factor = options.lumaH;
  cinfo.comp_info[0].v_samp_factor = options.lumaV;
  for (int c = 1; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = options.chromaH;
    cinfo.comp_info[c].v_samp_factor = options.chromaV;
  }
  cinfo.arith_code = options.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = options.restartRows;
  // The scan script is built for the components as they now stand, so the colour space has to be
  // settled before.
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pic.Row(static_cast<std::int32_t>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and its size are final only after jpeg_finish_compress; the bytes are copied before
  // the buffer is freed.
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

}  // namespace vyrn::test
