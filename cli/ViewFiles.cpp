#include "cli/ViewFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/CommandContext.h"
#include "cli/DepthCommands.h"
#include "output/PngWriter.h"

namespace vyrn::cli {
namespace {

// Views made and encoded at once: each holds a view and its PNG bytes, about two photos' worth
// of memory.
constexpr int kParallelViews = 4;

std::string InFolder(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// "view04.png to view08.png, view11.png": the names of views k, runs of neighbours joined.
std::string ViewRanges(const std::vector<std::int32_t>& views) {
  std::string text;
  for (std::size_t i = 0; i < views.size();) {
    std::size_t last = i;
    while (last + 1 < views.size() && views[last + 1] == views[last] + 1) ++last;
    if (!text.empty()) text += ", ";
    text += DepthViewFileName(views[i]);
    if (last > i) text += " to " + DepthViewFileName(views[last]);
    i = last + 1;
  }
  return text;
}

}  // namespace

ViewFolder::ViewFolder(const std::string& dir, std::int32_t count) : dir_(dir) {
  OnFile(dir, [&] {
    if (::mkdir(dir.c_str(), 0777) == 0) {
      created_ = true;
      slot_ = RegisterTemporaryFolder(dir);  // an interrupted run removes it as well
      return;
    }
    const int error = errno;
    struct stat st;
    if (error == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Error("Cannot create the folder \"" + dir + "\". " + std::strerror(error == EEXIST ? ENOTDIR : error));
  });
  try {
    for (std::int32_t k = 0; k < count; ++k) {
      const std::string target = InFolder(dir, DepthViewFileName(k));
      // A folder in a view's place would refuse the rename at the end, after earlier views had
      // taken their names: refuse it before anything is written.
      struct stat st;
      if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        throw FileError(target, CannotCreateFileMessage(target, std::strerror(EISDIR)));
      files_.push_back(OnFile(target, [&] { return std::make_unique<AtomicFile>(target); }));
    }
  } catch (...) {
    files_.clear();
    if (created_) ::rmdir(dir_.c_str());
    UnregisterTemporaryFolder(slot_);
    throw;
  }
}

ViewFolder::~ViewFolder() {
  files_.clear();  // the temporaries go first, so that a folder made here is empty again
  if (created_ && !kept_) ::rmdir(dir_.c_str());
  UnregisterTemporaryFolder(slot_);
}

void ViewFolder::Write(const MakeView& make, const std::function<void(int)>& progress) {
  const auto N = static_cast<std::int32_t>(files_.size());
  std::atomic<std::int32_t> next{0};
  std::mutex lock;
  std::int32_t done = 0, failedAt = N;
  std::exception_ptr failure;
  const auto work = [&] {
    Picture view;
    for (std::int32_t k; (k = next.fetch_add(1)) < N;) {
      try {
        make(k, view);
        AtomicFile& file = *files_[static_cast<std::size_t>(k)];
        OnFile(file.Target(), [&] {
          WritePng(view, file);
          file.Finish();
        });
        std::lock_guard<std::mutex> hold(lock);
        progress(static_cast<int>(++done * 100 / N));
      } catch (...) {
        std::lock_guard<std::mutex> hold(lock);
        if (k < failedAt) {
          failedAt = k;
          failure = std::current_exception();
        }
        next = N;
      }
    }
  };
  const int threads =
      std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::min(N, kParallelViews));
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads there share the views
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
}

std::string ViewFolder::Commit(std::int32_t highest) {
  for (const auto& file : files_) OnFile(file->Target(), [&] { file->Commit(); });
  kept_ = true;
  UnregisterTemporaryFolder(slot_);
  slot_ = -1;
  // A set of N views must not sit beside views N + 1 .. of an earlier run: an import of the
  // folder would take them all. Only views of this tool's own go: a file of the user's that
  // happens to have such a name stays, and the user is told.
  const auto n = static_cast<std::int32_t>(files_.size());
  std::vector<std::int32_t> removed, kept;
  for (std::int32_t k = n; k < highest; ++k) {
    const std::string stale = InFolder(dir_, DepthViewFileName(k));
    struct stat st;
    if (::lstat(stale.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && CarriesOwnMark(stale) && ::unlink(stale.c_str()) == 0)
      removed.push_back(k);
    else
      kept.push_back(k);
  }
  std::string notes;
  if (!removed.empty()) notes += "removed " + ViewRanges(removed) + " of an earlier run from " + dir_ + "\n";
  if (!kept.empty()) notes += "kept " + ViewRanges(kept) + " in " + dir_ + ": not written by vyrn\n";
  return notes;
}

}  // namespace vyrn::cli
