// `vyrn video` from the command line: the options reach the merge, the layout is announced, and
// Ctrl-C leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "cli/Vyrn.h"
#include "samples/VideoSample.h"
#include "tests/support/TestData.h"
#include "video/VideoMerge.h"
#include "video/VideoReader.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

std::vector<Picture> Frames(const std::string& path) {
  VideoReader reader(path);
  std::vector<Picture> frames;
  VideoFrame f;
  while (reader.Read(f)) frames.push_back(f.Pixels);
  return frames;
}

TEST(VideoCommand, TakesTheMergeOptionsAndSaysWhichLayout) {
  const fs::path dir = test::ScratchDir("video_command");
  sample::ClipSpec spec;
  spec.Layout = {VideoLayoutKind::TopBottom, {}};
  spec.ViewWidth = 40, spec.ViewHeight = 30, spec.Frames = 3;
  const std::string in = (dir / "clip_OU.mkv").string(), out = (dir / "out.mkv").string();
  sample::WriteClip(in, spec);
  std::ostringstream o, e;
  ASSERT_EQ(cli::RunVyrn({"video", "--size", "33x21", "--scale", "7000", "--angle", "4.5", "--crop", "3,-2,30,25",
                          "--flip", "--hard-edge", "-o", out, in},
                         o, e),
            cli::kExitOk)
      << e.str();
  EXPECT_EQ(e.str(), "vyrn: " + in + ": top and bottom (2 views), from the file name\n");

  VideoMergeSettings settings;
  settings.Layout = spec.Layout;
  settings.Params.W = 33, settings.Params.H = 21, settings.Params.P = 7000, settings.Params.A = 15000;
  settings.Params.Flip = settings.Params.HardEdge = true;
  settings.Crop = FrameRect{3, -2, 30, 25};
  const std::string expected = (dir / "expected.mkv").string();
  MergeVideo(in, expected, settings);
  EXPECT_EQ(Frames(out), Frames(expected));

  // The bar counts frames and their rate.
  e.str("");
  ASSERT_EQ(cli::RunVyrn({"video", "--progress", "--size", "33x21", "-o", out, in}, o, e), cli::kExitOk);
  EXPECT_NE(e.str().find("3/3 frames"), std::string::npos) << e.str();
  EXPECT_NE(e.str().find(" fps"), std::string::npos) << e.str();

  // Never written over the video it reads.
  e.str("");
  EXPECT_EQ(cli::RunVyrn({"video", "-o", (dir / "." / "clip_OU.mkv").string(), in}, o, e), cli::kExitUsage);
  EXPECT_EQ(e.str().substr(0, e.str().find('\n')), "vyrn: -o names the video itself: write the interlaced video to another file");
  EXPECT_EQ(Frames(in).size(), 3u);

  // A failure names the file concerned and exits 1.
  e.str("");
  EXPECT_EQ(cli::RunVyrn({"video", "--layout", "quilt", "3x2", "-q", "-o", out, in}, o, e), cli::kExitFailure);
  EXPECT_EQ(e.str().rfind("vyrn: " + in + ": The frames of", 0), 0u) << e.str();
}

// A pipe cannot go back to fill in the container's headers: its reader gets the video as a
// stream, every frame of it, and the pipe stays a pipe.
TEST(VideoCommand, WritesIntoAPipe) {
  const fs::path dir = test::ScratchDir("video_pipe");
  sample::ClipSpec spec;
  spec.ViewWidth = 40, spec.ViewHeight = 30, spec.Frames = 4;
  const std::string in = (dir / "clip_SBS.mkv").string(), pipe = (dir / "pipe.mkv").string();
  const std::string file = (dir / "file.mkv").string(), got = (dir / "got.mkv").string();
  sample::WriteClip(in, spec);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  std::thread reader([&] { test::WriteFileBytes(got, test::ReadFileBytes(pipe)); });
  std::ostringstream o, e;
  const int status = cli::RunVyrn({"video", "-q", "--size", "33x21", "-o", pipe, in}, o, e);
  reader.join();
  ASSERT_EQ(status, cli::kExitOk) << e.str();
  EXPECT_TRUE(fs::is_fifo(pipe));
  ASSERT_EQ(cli::RunVyrn({"video", "-q", "--size", "33x21", "-o", file, in}, o, e), cli::kExitOk) << e.str();
  EXPECT_EQ(Frames(got), Frames(file));
  EXPECT_EQ(Frames(got).size(), 4u);
}

// Ctrl-C part way: the tool ends as the interrupt ends it, and no file is left, temporary or not.
TEST(VideoCommand, InterruptLeavesNoFile) {
  const fs::path dir = test::ScratchDir("video_interrupt");
  sample::ClipSpec spec;
  spec.ViewWidth = 64, spec.ViewHeight = 48, spec.Frames = 400, spec.Grain = 0;
  const std::string in = (dir / "in_SBS.mkv").string();
  sample::WriteClip(in, spec);
  const std::string out = (dir / "out.mkv").string();
  std::vector<std::string> argv = {VYRN_TOOL, "video", "--size", "1920x1080", "-q", "-o", out, in};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VYRN_TOOL, nullptr, nullptr, args.data(), environ), 0);
  // Once the output's temporary exists, frames are being written.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (test::FilesUnder(dir).size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(test::FilesUnder(dir).size(), 2u) << "the tool wrote nothing";
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_EQ(test::FilesUnder(dir), (std::vector<fs::path>{in}));
}

}  // namespace
}  // namespace vyrn
