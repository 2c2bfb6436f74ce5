#include "cli/CommandLine.h"

#include "common/Arith.h"
#include "common/Error.h"
#include "common/Picture.h"

namespace vyrn::cli {
namespace {

// A value option's text: "--name value" or "--name=value".
struct Arguments {
  const std::vector<std::string>& args;
  std::size_t next = 1;

  bool Done() const { return next >= args.size(); }
  std::string Value(const std::string& name, const std::optional<std::string>& attached) {
    if (attached) return *attached;
    if (Done()) throw UsageError("option " + name + " needs a value");
    return args[next++];
  }
};

// The window's conversions throw vyrn::Error; on the command line the same message, after the
// option's name, is a usage error.
template <typename F>
auto Converted(const std::string& option, F&& convert) {
  try {
    return convert();
  } catch (const Error& e) {
    throw UsageError(option + ": " + e.what());
  }
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

void ParseSize(const std::string& text, CommandLine& line) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos)
    throw UsageError("--size wants WIDTHxHEIGHT, such as 1280x800, not '" + text + "'");
  line.width = Converted("--size", [&] { return ParseInt(text.substr(0, x)); });
  line.height = Converted("--size", [&] { return ParseInt(text.substr(x + 1)); });
  if (line.width < 1 || line.height < 1)
    throw UsageError("--size " + text + ": width and height must be at least 1");
  Converted("--size", [&] {
    CheckPictureSize(line.width, line.height, "Output");
    return 0;
  });
}

FrameRect ParseCrop(const std::string& text) {
  const std::vector<std::string> parts = Split(text, ',');
  if (parts.size() != 4)
    throw UsageError("--crop wants LEFT,TOP,WIDTH,HEIGHT in photo pixels, such as 0,100,1600,1000, not '" +
                     text + "'");
  FrameRect r;
  r.Left = Converted("--crop", [&] { return ParseInt(parts[0]); });
  r.Top = Converted("--crop", [&] { return ParseInt(parts[1]); });
  r.Width = Converted("--crop", [&] { return ParseInt(parts[2]); });
  r.Height = Converted("--crop", [&] { return ParseInt(parts[3]); });
  if (r.Width < 1 || r.Height < 1)
    throw UsageError("--crop " + text + ": width and height must be at least 1");
  Converted("--crop", [&] {
    CheckPictureSize(r.Width, r.Height, "Crop");
    return 0;
  });
  return r;
}

QuiltGrid ParseQuilt(const std::string& text) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) throw UsageError("--quilt wants COLUMNSxROWS, such as 8x6, not '" + text + "'");
  QuiltGrid grid;
  grid.Columns = Converted("--quilt", [&] { return ParseInt(text.substr(0, x)); });
  grid.Rows = Converted("--quilt", [&] { return ParseInt(text.substr(x + 1)); });
  if (grid.Columns < 1 || grid.Rows < 1)
    throw UsageError("--quilt " + text + ": columns and rows must be at least 1");
  if (std::int64_t{grid.Columns} * grid.Rows > kMaxFileViews)
    throw UsageError("--quilt " + text + ": at most " + std::to_string(kMaxFileViews) + " views");
  return grid;
}

void CheckViewsArguments(const CommandLine& line) {
  if (line.depth.depth.empty()) throw UsageError("missing --depth DEPTH: the photo's depth map");
  if (line.output.empty()) throw UsageError("missing -o DIR: the folder to write the views into");
  if (line.photos.size() != 1)
    throw UsageError(line.photos.empty()
                         ? "no photo to make views of"
                         : "views takes one photo, but got " + std::to_string(line.photos.size()));
}

void CheckDepthMergeArguments(const CommandLine& line) {
  if (line.depth.depth.empty()) {
    if (!line.depth.firstOption.empty()) throw UsageError(line.depth.firstOption + " needs --depth DEPTH");
    return;
  }
  if (line.quilt)
    throw UsageError("--quilt and --depth do not go together: --depth makes the views of one photo");
  if (line.photos.size() != 1)
    throw UsageError("merge --depth takes one photo, but got " + std::to_string(line.photos.size()));
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (args.empty()) throw UsageError("no command given");
  if (IsHelp(args[0])) return line;
  if (args[0] == "merge")
    line.command = Command::Merge;
  else if (args[0] == "pattern")
    line.command = Command::Pattern;
  else if (args[0] == "views")
    line.command = Command::Views;
  else
    throw UsageError("unknown command '" + args[0] + "'");
  const bool merge = line.command == Command::Merge;
  const bool views = line.command == Command::Views;

  Arguments in{args};
  bool optionsEnded = false;
  while (!in.Done()) {
    const std::string arg = args[in.next++];
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!merge && !views) throw UsageError("pattern takes no photos, but got '" + arg + "'");
      line.photos.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line.command = Command::Help;
      return line;
    }
    std::string name = arg;
    std::optional<std::string> attached;
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      attached = arg.substr(eq + 1);
    }
    if (views && !IsDepthOption(name) && name != "--quiet" && name != "-q" && name != "--progress" &&
        name != "-o" && name != "--output")
      throw UsageError("unknown option '" + arg + "' for views");
    const auto value = [&] { return in.Value(name, attached); };
    const auto flag = [&](bool& target) {
      if (attached) throw UsageError("option " + name + " takes no value");
      target = true;
    };
    if (name == "--size") {
      ParseSize(in.Value(name, attached), line);
    } else if (name == "--scale") {
      line.scale = Converted(name, [&] { return ParseInt(in.Value(name, attached)); });
    } else if (name == "--angle") {
      line.angleText = in.Value(name, attached);
      line.angleValue = Converted(name, [&] { return AngleValueFromText(line.angleText); });
    } else if (name == "--flip") {
      flag(line.flip);
    } else if (name == "--hard-edge") {
      flag(line.hardEdge);
    } else if (name == "--quiet" || name == "-q") {
      flag(line.quiet);
      line.progress = false;  // the later of the two counts
    } else if (name == "--progress") {
      flag(line.progress);
      line.quiet = false;
    } else if (name == "-o" || name == "--output") {
      line.output = in.Value(name, attached);
      if (line.output.empty()) throw UsageError("option " + name + " needs a file name");
    } else if ((merge || views) && ParseDepthOption(name, value, line.depth)) {
    } else if (merge && name == "--crop") {
      line.crop = ParseCrop(in.Value(name, attached));
    } else if (merge && name == "--quilt") {
      line.quilt = ParseQuilt(in.Value(name, attached));
    } else if (merge && name == "--gif") {
      line.gif = in.Value(name, attached);
      if (line.gif.empty()) throw UsageError("option --gif needs a file name");
    } else {
      throw UsageError("unknown option '" + arg + "' for " + args[0]);
    }
  }

  if (views) {
    CheckViewsArguments(line);
    return line;
  }
  if (line.output.empty()) throw UsageError("missing -o OUT.bmp: the picture to write");
  if (merge && line.photos.empty()) throw UsageError("no photos to merge");
  if (!line.gif.empty() && line.gif == line.output) throw UsageError("--gif and -o name the same file");
  if (merge) CheckDepthMergeArguments(line);
  if (!merge && (line.scale < kPatternScaleMin || line.scale > kPatternScaleMax))
    throw UsageError("--scale " + std::to_string(line.scale) + " is outside the pattern's range " +
                     std::to_string(kPatternScaleMin) + " to " + std::to_string(kPatternScaleMax));
  return line;
}

std::string UsageSynopsis() {
  return "usage: vyrn merge   [--size WxH] [--scale P] [--angle A] [--crop L,T,W,H] [--flip] [--hard-edge]\n"
         "                    [--quilt CxR] [--gif FILE] [--quiet | --progress] -o OUT.bmp PHOTO...\n"
         "       vyrn pattern [--size WxH] [--scale P] [--angle A] [--flip] [--hard-edge] -o OUT.bmp\n"
         "       vyrn views   --depth DEPTH [--count N] [--strength S] [--focus F] [--quiet | --progress]\n"
         "                    -o DIR PHOTO\n"
         "       vyrn merge   --depth DEPTH [--count N] [--strength S] [--focus F] [merge options] PHOTO\n";
}

std::string HelpText() {
  return "vyrn: pictures for glasses-free 3D screens (LCDs with a slanted lens sheet).\n"
         "\n" +
         UsageSynopsis() +
         "\n"
         "vyrn merge interlaces photos of one scene, taken from slightly different viewpoints\n"
         "(left to right), into one picture for the screen, sub-pixel by sub-pixel, in the order\n"
         "the photos are given, and saves it as a 24-bit BMP file. JPEG photos end in .jpg, .JPG,\n"
         ".jpeg or .JPEG (a multi-picture file may also end in .mpo); PNG and HEIF (HEIC, AVIF)\n"
         "files are read by their content whatever their name; any other name is read as BMP.\n"
         "A multi-picture JPEG file (MPO, from stereo cameras) gives one photo per view, in the\n"
         "order of its index; so does a quilt, a picture of C x R views whose name carries the\n"
         "tag _qs{C}x{R}a{aspect} (scene_qs8x6a0.75.png), bottom-left view first, left to right,\n"
         "bottom row to top row.\n"
         "\n"
         "vyrn pattern draws the black-and-white calibration pattern of the same slanted geometry\n"
         "and saves it as a 24-bit BMP file. Seen through the lens sheet it looks even when the\n"
         "matching value suits the screen; use that value with merge.\n"
         "\n"
         "vyrn views makes the views of one photo from its depth map (white near, black far) and\n"
         "writes them as DIR/view01.png to viewNN.png, the leftmost viewpoint first, ready for\n"
         "merge. View k of N (k = 0 leftmost) moves each pixel sideways by\n"
         "Round(-(k - (N - 1) / 2) * S * (depth / max - F)) pixels; the nearer pixel hides the\n"
         "farther, and what a near thing uncovers takes the background beside it. The depth map is\n"
         "of the photo's size: 8- or 16-bit grey PNG, or any photo kind (colour counts by its\n"
         "luminance). merge --depth merges those views at once, without writing them.\n"
         "\n"
         "Options:\n"
         "  --size WxH       merge, pattern: output size in pixels, the screen's resolution (default\n"
         "                   1280x800)\n"
         "  --scale P        merge, pattern: screen matching value (default 8000; pattern accepts\n"
         "                   500 to 32766)\n"
         "  --angle A        merge, pattern: slant of the lens sheet as a decimal number, \".\" as the\n"
         "                   decimal point (default 5; the usual values are 3, 4, 4.5, 5, 6, 7, 8\n"
         "                   and 9)\n"
         "  --crop L,T,W,H   merge only: the part of every photo to use, in photo pixels (left, top,\n"
         "                   width, height); parts outside a photo come out black. Default: the\n"
         "                   largest rectangle with the output's proportions, centred on the first\n"
         "                   photo\n"
         "  --flip           merge, pattern: slant the other way\n"
         "  --hard-edge      merge, pattern: take every sub-pixel from a single view, never blend two\n"
         "  --quilt CxR      merge only: every photo is a quilt of C columns and R rows of views\n"
         "                   (the same as the _qs tag in its name)\n"
         "  --gif FILE       merge only: also save the views as an animated GIF, 200 pixels wide\n"
         "  --depth DEPTH    views, merge: the photo's depth map, of the photo's size; merge then\n"
         "                   merges the views of its one photo\n"
         "  --count N        views, merge: with --depth, how many views, 1 to 64 (default 8)\n"
         "  --strength S     views, merge: with --depth, pixels between neighbouring views at full\n"
         "                   depth (default: a 200th of the photo's width); no pixel may move by\n"
         "                   the photo's width or more\n"
         "  --focus F        views, merge: with --depth, the depth that stays in place, 0 (black)\n"
         "                   to 1 (white) (default 0.5)\n"
         "  -q, --quiet      no progress bar on stderr\n"
         "  --progress       the progress bar on stderr even when it is not a terminal (by default\n"
         "                   the bar is shown only on a terminal)\n"
         "  -o, --output OUT.bmp\n"
         "                   the picture to write (required); an earlier file of that name is\n"
         "                   replaced only once the new one is complete; views: the folder (made\n"
         "                   if missing), whose earlier views are replaced only once every new\n"
         "                   one is complete, and views above the new count removed\n"
         "  -h, --help       this text\n"
         "\n"
         "A long option's value may also follow an \"=\" (--scale=10590). \"--\" ends the options:\n"
         "every later argument is a photo, even one that begins with \"-\".\n"
         "\n"
         "Exit status: 0 done; 1 the work failed (the reason on stderr, after the name of the photo or\n"
         "output file concerned, and no file written);\n"
         "2 bad arguments (the reason and a usage summary on stderr).\n";
}

}  // namespace vyrn::cli
