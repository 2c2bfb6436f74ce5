// What a save does to what already stands under the chosen name. A plain file is replaced as a
// whole; anything else (a device, a pipe, a socket, a link) must survive as what it is, since
// replacing it would destroy it, and the bytes must reach whatever it leads to.
#include "output/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <set>

#include "output/BmpWriter.h"
#include "tests/support/TestData.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

Picture Sample() {
  Picture p(13, 7);
  for (std::int32_t y = 0; y < p.Height(); ++y)
    for (std::int32_t x = 0; x < 3 * p.Width(); ++x) p.Row(y)[x] = static_cast<std::uint8_t>(x * 7 + y);
  return p;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Everything that arrives on `fd` until the writer closes, or what came within 10 seconds: a
// save that never opens the reader's end must fail the test, not hang it.
std::string ReadUntilClosed(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || errno != EAGAIN) break;
  }
  ::close(fd);
  return bytes;
}

// What stands under the name before the save, and where the saved bytes are to be found.
struct Prepared {
  fs::path target;                        // the name the save is given
  std::future<std::string> received;      // for a pipe or a socket: what its reader got
  std::function<std::string()> stored;    // otherwise: the bytes now held for that name, if any
  std::function<void()> checkAfter = [] {};
};

struct TargetCase {
  const char* name;
  std::function<Prepared(const fs::path& dir)> prepare;
  std::set<std::string> namesAfter;  // the folder's content after the save
};
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

std::function<std::string()> Bytes(const fs::path& file) {
  return [file] { return test::ReadFileBytes(file); };
}

const TargetCase kTargets[] = {
    {"DeviceNode",
     [](const fs::path& dir) {
       // A private node with the numbers of /dev/null: the system's own stays out of harm's way.
       const fs::path node = dir / "null";
       if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return Prepared{};
       Prepared p{node, {}, nullptr};  // the device swallows the bytes
       p.checkAfter = [node] {
         struct stat st;
         ASSERT_EQ(::lstat(node.c_str(), &st), 0);
         EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device node was replaced";
         EXPECT_EQ(st.st_rdev, makedev(1, 3));
       };
       return p;
     },
     {"null"}},
    {"Fifo",
     [](const fs::path& dir) {
       const fs::path fifo = dir / "pipe.bmp";
       EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
       // Open before the save so that the save's open finds a reader.
       const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
       Prepared p{fifo, std::async(std::launch::async, ReadUntilClosed, fd), {}};
       p.checkAfter = [fifo] { EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo); };
       return p;
     },
     {"pipe.bmp"}},
    {"Socket",
     [](const fs::path& dir) {
       const fs::path path = dir / "sock.bmp";
       const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
       EXPECT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       EXPECT_EQ(::listen(server, 1), 0);
       Prepared p{path, std::async(std::launch::async,
                                   [server] {
                                     pollfd w{server, POLLIN, 0};
                                     const int client = ::poll(&w, 1, 10000) > 0 ? ::accept(server, nullptr, nullptr) : -1;
                                     ::close(server);
                                     return client < 0 ? std::string() : ReadUntilClosed(client);
                                   }),
                  {}};
       p.checkAfter = [path] { EXPECT_EQ(fs::status(path).type(), fs::file_type::socket); };
       return p;
     },
     {"sock.bmp"}},
    {"LinkToAnotherFolder",
     [](const fs::path& dir) {
       fs::create_directory(dir / "pictures");
       test::WriteFileBytes(dir / "pictures" / "real.bmp", "earlier");
       fs::create_symlink("pictures/real.bmp", dir / "link.bmp");
       Prepared p{dir / "link.bmp", {}, Bytes(dir / "pictures" / "real.bmp")};
       p.checkAfter = [dir] {
         EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
         EXPECT_EQ(Names(dir / "pictures"), std::set<std::string>{"real.bmp"}) << "a temporary was left";
       };
       return p;
     },
     {"link.bmp", "pictures"}},
    {"LinkToAFileStillToBeMade",
     [](const fs::path& dir) {
       fs::create_directory(dir / "pictures");
       fs::create_symlink("pictures/new.bmp", dir / "link.bmp");
       Prepared p{dir / "link.bmp", {}, Bytes(dir / "pictures" / "new.bmp")};
       p.checkAfter = [dir] { EXPECT_TRUE(fs::is_symlink(dir / "link.bmp")); };
       return p;
     },
     {"link.bmp", "pictures"}},
    {"ChainOfLinks",
     [](const fs::path& dir) {
       test::WriteFileBytes(dir / "real.bmp", "earlier");
       fs::create_symlink("real.bmp", dir / "one.bmp");
       fs::create_symlink(dir / "one.bmp", dir / "two.bmp");
       Prepared p{dir / "two.bmp", {}, Bytes(dir / "real.bmp")};
       p.checkAfter = [dir] { EXPECT_TRUE(fs::is_symlink(dir / "one.bmp") && fs::is_symlink(dir / "two.bmp")); };
       return p;
     },
     {"one.bmp", "real.bmp", "two.bmp"}},
    {"ExecutableFileKeepsItsMode",
     [](const fs::path& dir) {
       test::WriteFileBytes(dir / "run.bmp", "earlier");
       fs::permissions(dir / "run.bmp", fs::perms(0755));
       Prepared p{dir / "run.bmp", {}, Bytes(dir / "run.bmp")};
       p.checkAfter = [dir] { EXPECT_EQ(fs::status(dir / "run.bmp").permissions(), fs::perms(0755)); };
       return p;
     },
     {"run.bmp"}},
    {"ReplacedFileKeepsItsOwner",
     [](const fs::path& dir) {
       // Root saving over a user's file: the file stays the user's.
       test::WriteFileBytes(dir / "users.bmp", "earlier");
       if (::geteuid() != 0 || ::chown((dir / "users.bmp").c_str(), 4321, 4322) != 0) return Prepared{};
       Prepared p{dir / "users.bmp", {}, Bytes(dir / "users.bmp")};
       p.checkAfter = [dir] {
         struct stat st;
         ASSERT_EQ(::stat((dir / "users.bmp").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, 4321u);
         EXPECT_EQ(st.st_gid, 4322u);
       };
       return p;
     },
     {"users.bmp"}},
};

class SaveOver : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SaveOver, KeepsWhatStandsThereAndDeliversTheBytes) {
  const TargetCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("save-over-") + c.name);
  Prepared p = c.prepare(dir);
  if (p.target.empty()) GTEST_SKIP() << "only root may make a device node or give a file away";
  const Picture picture = Sample();
  SaveBmpFile(picture, p.target.string());
  if (p.received.valid()) {
    EXPECT_EQ(p.received.get(), EncodeBmp(picture));
  } else if (p.stored) {
    EXPECT_EQ(p.stored(), EncodeBmp(picture));
  }
  p.checkAfter();
  EXPECT_EQ(Names(dir), c.namesAfter);
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveOver, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// A name at the file system's length limit leaves no room for a suffix on the temporary.
TEST(AtomicFile, NamesUpToTheLengthLimitAreSaved) {
  const fs::path dir = test::ScratchDir("save-long-names");
  const Picture picture = Sample();
  for (std::size_t length = 250; length <= 255; ++length) {
    const std::string name = std::string(length - 4, 'n') + ".bmp";
    SaveBmpFile(picture, (dir / name).string());
    EXPECT_EQ(test::ReadFileBytes(dir / name), EncodeBmp(picture)) << length;
    EXPECT_EQ(Names(dir), std::set<std::string>{name}) << length;
    fs::remove(dir / name);
  }
}

// An open descriptor, such as standard output, is written and left open.
TEST(AtomicFile, DescriptorIsWrittenAndLeftOpen) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto reader = std::async(std::launch::async, ReadUntilClosed, fds[0]);
  {
    AtomicFile file(fds[1], "standard output");
    file.Write("abc", 3);
    file.Commit();
  }
  EXPECT_EQ(::write(fds[1], "d", 1), 1) << "the descriptor was closed";
  ::close(fds[1]);
  EXPECT_EQ(reader.get(), "abcd");
}

}  // namespace
}  // namespace vyrn
