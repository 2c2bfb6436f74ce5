// Writing when the disk is full, the folder is read-only or the folder does not exist: every
// writer of the product reports the system's reason, leaves no truncated file under the target's
// name, keeps an earlier file of that name intact, and works again at once on a good folder.
//
// The suite runs as root in CI, where permission bits stop nothing, so the faults are real file
// systems: a 64 KiB tmpfs filled to the brim, and one remounted read-only.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Error.h"
#include "interlace/Interlace.h"
#include "output/BmpWriter.h"
#include "output/GifExport.h"
#include "tests/robustness/Child.h"
#include "tests/robustness/Fixtures.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

enum class Fault { DiskFull, ReadOnly, MissingFolder };

// One way the product writes a file. Run writes to `target` and returns the failure message, or
// "" when it succeeded; CheckWritten looks at what a successful run left.
struct Writer {
  const char* name;
  const char* fileName;
  std::function<std::string(const fs::path& scratch, const fs::path& target)> Run;
  std::function<void(const fs::path& scratch, const fs::path& target)> CheckWritten;
};

// 100 x 100 of noise: 30 KB as BMP, and frames that no GIF encoder squeezes below a page.
const Picture& Merged() {
  static const Picture p = test::Noise(100, 100, 7);
  return p;
}
const std::vector<Picture>& Strips() {
  static const std::vector<Picture> s{test::Noise(97, 40, 1), test::Noise(97, 40, 2)};
  return s;
}

// Compares without printing kilobytes of binary on failure.
::testing::AssertionResult HoldsBytes(const fs::path& file, const std::string& expected) {
  const std::string got = test::ReadFileBytes(file);
  if (got == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " holds " << got.size() << " bytes that differ from the "
                                       << expected.size() << " expected";
}

template <typename F>
std::string Message(F&& write) {
  try {
    write();
    return "";
  } catch (const Error& e) {
    return e.what();
  }
}

std::string RunTool(const fs::path& scratch, std::vector<std::string> args) {
  std::vector<std::string> argv{VYRN_TOOL, "merge", "--quiet", "--size", "64x40"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back((scratch / "photo.bmp").string());
  const test::ChildOutcome run = test::RunTool(argv, 60);
  if (!run.exited) return "tool " + run.Describe();
  if (run.exitCode == 0) return run.err.empty() ? "" : "exit 0 but stderr: " + run.err;
  if (run.exitCode != 1) return "exit " + std::to_string(run.exitCode) + ": " + run.err;
  return run.err.empty() ? "exit 1 without a message" : run.err;
}

const Writer kWriters[] = {
    {"SaveBmpFile", "result.bmp",
     [](const fs::path&, const fs::path& target) { return Message([&] { SaveBmpFile(Merged(), target.string()); }); },
     [](const fs::path&, const fs::path& target) { EXPECT_TRUE(HoldsBytes(target, EncodeBmp(Merged()))); }},
    {"ExportGif", "result.gif",
     [](const fs::path&, const fs::path& target) {
       return Message([&] { ExportGif(Strips(), 2, 64, 40, target.string()); });
     },
     [](const fs::path&, const fs::path& target) {
       EXPECT_TRUE(HoldsBytes(target, EncodeGif(Strips(), 2, 64, 40)));
     }},
    {"ToolOutput", "result.bmp",
     [](const fs::path& scratch, const fs::path& target) { return RunTool(scratch, {"-o", target.string()}); },
     [](const fs::path&, const fs::path& target) { test::ExpectBmp24(target, 64, 40); }},
    // The GIF fails after the BMP has been written under a temporary name: neither may appear.
    {"ToolGifBesideGoodBmp", "result.gif",
     [](const fs::path& scratch, const fs::path& target) {
       fs::remove_all(scratch / "side");
       fs::create_directories(scratch / "side");
       const std::string message =
           RunTool(scratch, {"--gif", target.string(), "-o", (scratch / "side" / "OUT.bmp").string()});
       if (!message.empty()) {
         EXPECT_TRUE(test::FilesIn(scratch / "side").empty()) << "the BMP appeared alone";
       }
       return message;
     },
     [](const fs::path& scratch, const fs::path& target) {
       test::ExpectBmp24(scratch / "side" / "OUT.bmp", 64, 40);
       EXPECT_EQ(test::ReadFileBytes(target).substr(0, 6), "GIF89a");
     }},
};

struct FaultCase {
  Fault fault;
  const Writer* writer;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.writer->name; }

class WriteFault : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    scratch_ = test::ScratchDir("write-fault");
    test::WriteFileBytes(scratch_ / "photo.bmp", EncodeBmp(test::Noise(64, 48)));
    fs::create_directories(scratch_ / "good");
    const Fault fault = GetParam().fault;
    if (fault == Fault::MissingFolder) {
      folder_ = scratch_ / "missing";
      return;
    }
    folder_ = scratch_ / "mnt";
    fs::create_directories(folder_);
    if (::geteuid() != 0 || ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a small file system here (needs root): " << std::strerror(errno);
    mounted_ = true;
    test::WriteFileBytes(Target(), kEarlier);
    if (fault == Fault::DiskFull) FillUp();
    if (fault == Fault::ReadOnly &&
        ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0)
      FAIL() << "cannot remount read-only: " << std::strerror(errno);
    before_ = test::FilesIn(folder_);
  }

  void TearDown() override {
    if (mounted_ && ::umount(folder_.c_str()) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  // Writes a filler file until the file system refuses another byte.
  void FillUp() {
    std::ofstream filler(folder_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
    filler.clear();
    for (int i = 0; i < 4096 && filler.put('f') && filler.flush(); ++i) {
    }
  }

  fs::path Target() const { return folder_ / GetParam().writer->fileName; }

  static constexpr const char* kEarlier = "an earlier good file";
  fs::path scratch_, folder_;
  bool mounted_ = false;
  std::set<std::string> before_;
};

TEST_P(WriteFault, ReportsTheSystemsReasonAndKeepsTheEarlierFile) {
  const Writer& writer = *GetParam().writer;
  const int expectedErrno = GetParam().fault == Fault::DiskFull   ? ENOSPC
                            : GetParam().fault == Fault::ReadOnly ? EROFS
                                                                  : ENOENT;
  const std::string message = writer.Run(scratch_, Target());
  ASSERT_FALSE(message.empty()) << "the write succeeded";
  EXPECT_NE(message.find(std::strerror(expectedErrno)), std::string::npos) << message;

  if (GetParam().fault == Fault::MissingFolder) {
    EXPECT_FALSE(fs::exists(folder_));
  } else {
    EXPECT_TRUE(HoldsBytes(Target(), kEarlier));
    EXPECT_EQ(test::FilesIn(folder_), before_) << "a temporary file was left behind";
  }

  // The failure leaves nothing stuck: the same write to a good folder works at once.
  const fs::path good = scratch_ / "good" / writer.fileName;
  ASSERT_EQ(writer.Run(scratch_, good), "");
  writer.CheckWritten(scratch_, good);
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (const Fault f : {Fault::DiskFull, Fault::ReadOnly, Fault::MissingFolder})
    for (const Writer& w : kWriters) cases.push_back({f, &w});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Writers, WriteFault, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           const char* fault = info.param.fault == Fault::DiskFull   ? "DiskFull"
                                               : info.param.fault == Fault::ReadOnly ? "ReadOnly"
                                                                                     : "MissingFolder";
                           return std::string(fault) + "_" + info.param.writer->name;
                         });

}  // namespace
}  // namespace vyrn
