// The video merge against the engine: clips made here, lossless, read back frame by frame.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interlace/Interlace.h"
#include "photos/PictureLoading.h"
#include "samples/VideoSample.h"
#include "tests/support/TestData.h"
#include "video/FrameMerger.h"
#include "video/VideoError.h"
#include "video/VideoMerge.h"
#include "video/SoundDecoder.h"
#include "video/VideoReader.h"

namespace vyrn {
namespace {

namespace fs = std::filesystem;

// Leaves the crop at its defaults; the tests fill it in afterwards where they need one.
InterlaceParams Geometry(std::int32_t W, std::int32_t H, std::int32_t P, std::int64_t A, bool flip = false,
                         bool hard = false) {
  InterlaceParams p;
  p.W = W, p.H = H, p.P = P, p.A = A, p.Flip = flip, p.HardEdge = hard;
  return p;
}

// What `vyrn merge` makes of a frame's views, taken as photos: the engine's literal path.
Picture MergedViews(const Picture& frame, const VideoLayout& layout, const InterlaceParams& params) {
  // The names are view numbers. The engine hands each one back to the loader below, which cuts
  // that view out of the frame, so no photo files are needed.
  std::vector<std::string> names;
  for (int v = 0; v < LayoutViewCount(layout); ++v) names.push_back(std::to_string(v));
  Picture work;
  std::vector<Picture> strips;
  InterlaceOptions literal;
  literal.Path = EnginePath::Reference;
  Interlace(names, params, work, strips, {},
            [&](const std::string& name, Picture& target) { target = LayoutView(frame, layout, std::stoi(name), "clip"); },
            literal);
  return work;
}

std::vector<VideoFrame> ReadAll(const std::string& path) {
  VideoReader reader(path);
  std::vector<VideoFrame> frames;
  VideoFrame f;
  while (reader.Read(f)) frames.push_back(f);
  return frames;
}

// The bytes of every sound packet of a file, stream by stream, and their timestamps.
struct Sound {
  // Keyed by the audio stream's place among the audio streams, not by its index in the file, so
  // that two files with their streams in another order still compare.
  std::map<int, std::string> bytes;
  std::map<int, std::vector<double>> seconds;
};
// Reads the packets with FFmpeg directly and does not decode them, so equal results mean the coded
// sound was copied byte for byte.
Sound SoundOf(const std::string& path) {
  AVFormatContext* f = nullptr;
  EXPECT_EQ(avformat_open_input(&f, path.c_str(), nullptr, nullptr), 0);
  avformat_find_stream_info(f, nullptr);
  Sound s;
  AVPacket* p = av_packet_alloc();
  int audio = 0;
  std::map<int, int> order;
  // With video as stream 0 and sound as stream 1, order[1] becomes 0.
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) order[static_cast<int>(i)] = audio++;
  while (av_read_frame(f, p) >= 0) {
    if (order.count(p->stream_index)) {
      const int k = order[p->stream_index];
      s.bytes[k].append(reinterpret_cast<const char*>(p->data), static_cast<std::size_t>(p->size));
      // Timestamps count in units of the stream's time base. Turning them into seconds makes files
      // with different time bases comparable.
      s.seconds[k].push_back(p->pts * av_q2d(f->streams[p->stream_index]->time_base));
    }
    // Releases the packet's data before the next read reuses the packet.
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&f);
  return s;
}

// One parameter set: the layout and size of the views, the merge geometry, and a crop that is left
// empty to test the default one.
struct ClipCase {
  const char* name;
  VideoLayout layout;
  std::int32_t viewW, viewH;
  InterlaceParams params;
  std::optional<FrameRect> crop;
};

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

// Every frame of the FFV1 output is the merge of that frame's views; frames, timestamps, frame
// rate and sound come through unchanged.
TEST_P(ClipTest, EveryFrameIsTheMergeOfItsViews) {
  const ClipCase& c = GetParam();
  const fs::path dir = test::ScratchDir(std::string("video_clip_") + c.name);
  sample::ClipSpec spec;
  spec.Layout = c.layout;
  spec.ViewWidth = c.viewW;
  spec.ViewHeight = c.viewH;
  spec.Frames = 4;
  // 30000/1001 is about 29.97 frames a second, so a rate rounded to whole frames would fail the
  // comparison below.
  spec.FpsNum = 30000, spec.FpsDen = 1001;
  const std::string in = (dir / "in.mkv").string(), out = (dir / "out.mkv").string();
  sample::WriteClip(in, spec);

  VideoMergeSettings settings;
  settings.Layout = c.layout;
  settings.Params = c.params;
  settings.Crop = c.crop;
  const VideoMergeReport report = MergeVideo(in, out, settings);
  EXPECT_EQ(report.Frames, 4);
  EXPECT_TRUE(report.SoundKept);

  // With no crop given, the expected frames need the crop that MergeVideo should choose by itself,
  // so the same default is worked out here.
  InterlaceParams params = c.params;
  const FrameRect crop = c.crop ? *c.crop : DefaultVideoCrop(c.viewW, c.viewH, params.W, params.H);
  params.CropLeft = crop.Left, params.CropTop = crop.Top, params.CropWidth = crop.Width, params.CropHeight = crop.Height;
  const std::vector<VideoFrame> source = ReadAll(in), merged = ReadAll(out);
  ASSERT_EQ(source.size(), 4u);
  ASSERT_EQ(merged.size(), source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    // Checks the clip itself first: if its coding lost anything, the comparison with the merged
    // views would rest on other pixels than those drawn.
    EXPECT_EQ(source[i].Pixels, sample::DrawFrame(spec, static_cast<int>(i))) << "the clip is not lossless";
    EXPECT_TRUE(merged[i].Pixels == MergedViews(source[i].Pixels, c.layout, params)) << "frame " << i;
    EXPECT_DOUBLE_EQ(merged[i].Seconds, source[i].Seconds) << "frame " << i;
  }
  EXPECT_EQ(VideoReader(out).FrameRate().Value(), VideoReader(in).FrameRate().Value());
  EXPECT_TRUE(VideoReader(out).LosslessRgb());
  const Sound before = SoundOf(in), after = SoundOf(out);
  // Makes sure there is sound to compare, as two files without any would also be equal.
  ASSERT_EQ(before.bytes.size(), 1u);
  EXPECT_EQ(after.bytes, before.bytes);
  EXPECT_EQ(after.seconds, before.seconds);
  // Only the input and the output may remain in the folder.
  EXPECT_EQ(test::FilesUnder(dir).size(), 2u) << "a temporary file was left";
}

// GoogleTest puts the case names into the test names, so they must be unique and made of letters,
// digits and underscores. The first and last case leave the crop to the default. The middle one
// covers columns -5 to 42 and rows 3 to 42 of a 50 x 36 view, and so overruns it on the left and
// below.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ClipTest,
    ::testing::Values(
        ClipCase{"sbs", VideoLayout{VideoLayoutKind::SideBySide, {}}, 64, 40, Geometry(48, 30, 8000, 16667), {}},
        // A crop reaching past the view's edges (black there), flipped, at angle 4.5.
        ClipCase{"tb", VideoLayout{VideoLayoutKind::TopBottom, {}}, 50, 36, Geometry(41, 27, 6100, 15000, true),
                 FrameRect{-5, 3, 48, 40}},
        ClipCase{"quilt4x2", VideoLayout{VideoLayoutKind::Quilt, {4, 2}}, 24, 32, Geometry(40, 32, 8000, 20000, false, true),
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The per-video set-up gives the engine's bytes across angles, view counts and crops, frame after
// frame with the same merger.
TEST(FrameMerger, MatchesTheEngineFrameAfterFrame) {
  struct Case {
    VideoLayout layout;
    InterlaceParams params;
    FrameRect crop;
  };
  // The views are 30 x 30. The crops run from lying inside them to missing them: the third starts
  // at column -40 and is 20 wide, so it ends before column 0.
  const Case cases[] = {
      {{VideoLayoutKind::SideBySide, {}}, Geometry(37, 21, 8000, 10000), {0, 0, 30, 20}},
      {{VideoLayoutKind::SideBySide, {}}, Geometry(64, 16, 12345, 26667, true), {7, -4, 20, 30}},
      {{VideoLayoutKind::TopBottom, {}}, Geometry(30, 30, 8000, 30000, false, true), {-40, 0, 20, 10}},
      {{VideoLayoutKind::Quilt, {3, 3}}, Geometry(50, 20, 4000, 13333), {2, 2, 8, 8}},
      {{VideoLayoutKind::Quilt, {8, 1}}, Geometry(45, 25, 9000, 23333, true, true), {0, 0, 10, 30}},
  };
  for (const Case& c : cases) {
    sample::ClipSpec spec;
    spec.Layout = c.layout;
    spec.ViewWidth = 30, spec.ViewHeight = 30;
    InterlaceParams params = c.params;
    params.CropLeft = c.crop.Left, params.CropTop = c.crop.Top, params.CropWidth = c.crop.Width,
    params.CropHeight = c.crop.Height;
    const Picture first = sample::DrawFrame(spec, 0);
    // One merger serves all three frames of a case; it is set up from the frame size, layout and
    // geometry, before it sees the pixels it is to merge.
    FrameMerger merger(first.Width(), first.Height(), c.layout, params, "clip");
    Picture out;
    // Frames 0, 7 and 14 of the clip go into the same `out`, so anything carried over from the
    // frame before would show up as a difference.
    for (int f = 0; f < 3; ++f) {
      const Picture frame = sample::DrawFrame(spec, f * 7);
      merger.Merge(frame, out);
      EXPECT_TRUE(out == MergedViews(frame, c.layout, params)) << DescribeLayout(c.layout) << " frame " << f;
    }
  }
}

// A marker counts in the file's own name, not in its folder's, in capitals or small letters but
// not mixed, and only as a whole word: _LRX gives no layout. Two markers that contradict each
// other throw.
TEST(VideoLayout, FromFileNamesAndArguments) {
  const VideoLayout sbs{VideoLayoutKind::SideBySide, {}}, tb{VideoLayoutKind::TopBottom, {}};
  const struct {
    const char* path;
    std::optional<VideoLayout> layout;
  } names[] = {
      {"film_SBS.mkv", sbs},       {"dir_tb/clip_LR_1080p.mp4", sbs}, {"a_sbs.mp4", sbs},
      {"x_TB.mkv", tb},            {"x_OU.avi", tb},                  {"scene_tb", tb},
      {"q_qs4x2a0.75.mp4", VideoLayout{VideoLayoutKind::Quilt, {4, 2}}},
      {"_SBS/plain.mkv", std::nullopt}, {"clip_LRX.mkv", std::nullopt}, {"clip_Sbs.mkv", std::nullopt},
      {"clip.mkv", std::nullopt},
  };
  for (const auto& n : names) EXPECT_EQ(LayoutFromFileName(n.path), n.layout) << n.path;
  EXPECT_THROW(LayoutFromFileName("both_SBS_TB.mkv"), Error);

  EXPECT_EQ(ParseVideoLayout("tb"), tb);
  EXPECT_EQ(ParseVideoLayout("quilt", "4x2"), (VideoLayout{VideoLayoutKind::Quilt, {4, 2}}));
  // Stricter than file names: "lr" is refused as an argument, and a quilt needs a grid of plain
  // positive numbers with more than one view, without an aspect ratio behind it.
  for (const auto& [kind, grid] : std::vector<std::pair<std::string, std::string>>{
           {"lr", ""}, {"quilt", ""}, {"quilt", "4"}, {"quilt", "1x1"}, {"quilt", "4x2a3"}, {"quilt", "-4x2"}})
    EXPECT_THROW(ParseVideoLayout(kind, grid), Error) << kind << " " << grid;
}

// A small clip with its sound setting left at the default; tests that want a silent one switch it
// off.
sample::ClipSpec SmallSbs(int frames) {
  sample::ClipSpec spec;
  spec.ViewWidth = 48, spec.ViewHeight = 32, spec.Frames = frames;
  return spec;
}

VideoMergeSettings SmallSettings() {
  VideoMergeSettings s;
  s.Params = Geometry(40, 24, 8000, 16667);
  return s;
}

// A run that fails or is stopped leaves nothing under the output's name, and an earlier file of
// that name as it was.
TEST(MergeVideo, FailuresAndStopsLeaveNoFile) {
  const fs::path dir = test::ScratchDir("video_failures");
  const std::string in = (dir / "in.mkv").string();
  sample::WriteClip(in, SmallSbs(6));
  const std::string fresh = (dir / "fresh.mkv").string(), earlier = (dir / "earlier.mkv").string();
  test::WriteFileBytes(earlier, "earlier");

  // Shared with the running merge, which gets its address. The progress callback raises it once a
  // frame is done, so the stop arrives with most of the six frames still to come.
  std::atomic<bool> stop{false};
  for (const std::string& out : {fresh, earlier}) {
    // The run before left the flag raised, and the next one would stop before its first progress
    // call.
    stop = false;
    EXPECT_THROW(MergeVideo(in, out, SmallSettings(),
                            [&](const VideoProgress& p) {
                              if (p.Frames >= 1) stop = true;
                            },
                            &stop),
                 VideoStopped);
  }
  // Sound that an MP4 file cannot carry (16-bit PCM): the error names the output.
  const std::string mp4 = (dir / "out.mp4").string();
  try {
    MergeVideo(in, mp4, SmallSettings());
    ADD_FAILURE() << "PCM sound went into an MP4 file";
  } catch (const VideoError& e) {
    EXPECT_EQ(e.File, mp4);
    // The message has to point to a container that can hold the sound.
    EXPECT_NE(std::string(e.what()).find("mkv"), std::string::npos) << e.what();
  }
  // The list is sorted, so comparing it whole also shows that neither fresh.mkv, out.mp4 nor a
  // temporary file exists.
  EXPECT_EQ(test::FilesUnder(dir), (std::vector<fs::path>{earlier, in}));
  EXPECT_EQ(test::ReadFileBytes(earlier), "earlier");
}

TEST(MergeVideo, BadInputsNameTheFile) {
  const fs::path dir = test::ScratchDir("video_bad_inputs");
  const std::string out = (dir / "out.mkv").string();
  // Damage in the middle of a clip: the frame it hits is named.
  const std::string clip = (dir / "clip.mkv").string();
  // Without sound the bulk of the file is video data, so damage in its middle hits a coded frame.
  sample::ClipSpec silent = SmallSbs(8);
  silent.Sound = false;
  sample::WriteClip(clip, silent);
  std::string bytes = test::ReadFileBytes(clip);
  const std::string broken = (dir / "broken.mkv").string();
  // XOR with a nonzero value changes each of the 64 bytes for certain. Six tenths into eight
  // frames is about 4.8 frames in, which agrees with the frame 5 expected below.
  for (std::size_t i = bytes.size() * 6 / 10; i < bytes.size() * 6 / 10 + 64; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  test::WriteFileBytes(broken, bytes);
  const std::string notVideo = (dir / "notes.mkv").string();
  test::WriteFileBytes(notVideo, "not a video at all");
  // Frames 97 pixels wide do not split into two views.
  sample::ClipSpec odd = SmallSbs(2);
  // A quilt of 97 columns, each one pixel wide, gets the odd frame width out of the sample writer,
  // which builds frames from whole views.
  odd.Layout = {VideoLayoutKind::Quilt, {97, 1}};
  odd.ViewWidth = 1;
  const std::string oddClip = (dir / "odd.mkv").string();
  sample::WriteClip(oddClip, odd);

  const struct {
    std::string path, message;
  } cases[] = {
      {broken, "broken at frame 5: slice CRC mismatch"}, {notVideo, "Cannot read the video"}, {oddClip, "do not split"},
      {(dir / "missing.mkv").string(), "No such file"},
  };
  for (const auto& c : cases) {
    try {
      MergeVideo(c.path, out, SmallSettings());
      ADD_FAILURE() << c.path << " was merged";
    } catch (const VideoError& e) {
      // The error has to name the input at fault, not the output.
      EXPECT_EQ(e.File, c.path);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // Checked once after all four failures, since they share the output name.
  EXPECT_FALSE(fs::exists(out));
}

// The other kinds of output: PNG frames in a folder, and H.264 RGB, lossless at --crf 0.
TEST(MergeVideo, PngFramesAndLosslessH264) {
  const fs::path dir = test::ScratchDir("video_kinds");
  sample::ClipSpec spec = SmallSbs(3);
  spec.Sound = false;
  const std::string in = (dir / "in.mkv").string();
  sample::WriteClip(in, spec);
  VideoMergeSettings settings = SmallSettings();
  settings.Crf = 0;
  // The same settings serve all three runs; the output's name picks the kind, and a trailing slash
  // means a folder of PNG frames.
  MergeVideo(in, (dir / "out.mkv").string(), settings);
  MergeVideo(in, (dir / "out.mp4").string(), settings);
  MergeVideo(in, (dir / "frames").string() + "/", settings);
  // The Matroska output is the reference that the other two kinds are held against.
  const std::vector<VideoFrame> expected = ReadAll((dir / "out.mkv").string());
  const std::vector<VideoFrame> h264 = ReadAll((dir / "out.mp4").string());
  ASSERT_EQ(expected.size(), 3u);
  ASSERT_EQ(h264.size(), 3u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(h264[i].Pixels == expected[i].Pixels) << "frame " << i;
    EXPECT_DOUBLE_EQ(h264[i].Seconds, expected[i].Seconds);
    Picture png;
    // The files are numbered from 1, so frame 0 is frame-000001.png. The fixed zeros suit the
    // three frames here and would stop fitting at the tenth.
    LoadPhotoFile((dir / "frames" / ("frame-00000" + std::to_string(i + 1) + ".png")).string(), png);
    EXPECT_TRUE(png == expected[i].Pixels) << "frame " << i;
  }
  EXPECT_EQ(test::FilesUnder(dir / "frames").size(), 3u);
  // A folder that holds files already is not filled.
  EXPECT_THROW(MergeVideo(in, (dir / "frames").string() + "/", settings), VideoError);
  // The refused run must not have added or removed a file.
  EXPECT_EQ(test::FilesUnder(dir / "frames").size(), 3u);
  EXPECT_THROW(OutputKindOf("out.avi"), Error);
}

// The sound for playing: the clip's tone sample for sample, from the start and after a seek.
TEST(SoundDecoder, GivesTheSamplesFromTheStartAndAfterASeek) {
  const fs::path dir = test::ScratchDir("video_sound");
  const std::string clip = (dir / "clip.mkv").string();
  sample::WriteClip(clip, SmallSbs(12));
  // Recomputes the clip's tone: 440 Hz with a peak of 6000 at 48000 samples a second, rounded to
  // the nearest integer.
  const auto tone = [](int s) { return static_cast<std::int16_t>(std::lround(6000 * std::sin(2 * M_PI * 440 * s / 48000))); };
  SoundDecoder sound(clip, 48000, 2);
  ASSERT_TRUE(sound.HasSound());
  // Two channels interleaved. Read counts samples per channel, so 3000 of them fill 6000 values.
  std::vector<std::int16_t> got(2 * 3000);
  ASSERT_EQ(sound.Read(got.data(), 3000), 3000);
  // The left channel is checked here and the right one after the seek.
  for (int s = 0; s < 3000; ++s) ASSERT_EQ(got[2 * s], tone(s)) << s;
  // 0.25 s * 48000 = 12000, so the next sample read must be number 12000 exactly, not the start of
  // the packet that holds it.
  sound.Seek(0.25);
  ASSERT_EQ(sound.Read(got.data(), 100), 100);
  for (int s = 0; s < 100; ++s) ASSERT_EQ(got[2 * s + 1], tone(12000 + s)) << s;
  // To the end: half a second in all.
  int rest = 100;
  while (const int n = sound.Read(got.data(), 3000)) rest += n;
  // 24000 samples in the clip less the 12000 skipped by the seek leave 12000.
  EXPECT_EQ(rest, 48000 / 2 - 12000);

  sample::ClipSpec silent = SmallSbs(2);
  silent.Sound = false;
  sample::WriteClip((dir / "silent.mkv").string(), silent);
  // A clip without sound still opens without an error and simply reports that it has none.
  EXPECT_FALSE(SoundDecoder((dir / "silent.mkv").string(), 48000, 2).HasSound());
}

}  // namespace
}  // namespace vyrn
