/*
 * Turns the program's arguments into a CommandLine, and builds the usage and help texts.
 * ParseCommandLine looks the command up in the command table, then offers each option first to the
 * command's own hook and next to the shared groups the command has switched on; other arguments
 * are photos. One OptionReader serves each option and moves the shared argument index on when it
 * takes a value. Bad input leaves as UsageError, and the command's check runs only after
 * everything is read.
 */
#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "common/Arith.h"
#include "common/Error.h"
#include "common/Picture.h"
#include "output/PictureFile.h"

namespace vyrn::cli {
namespace {

// The window's conversions throw vyrn::Error; on the command line the same message, after the
// option's name, is a usage error.
template <typename F>
auto Converted(const std::string& option, F&& convert) {
  // For --size, a message M from a conversion comes out as "--size: M".
  try {
    return convert();
  } catch (const Error& e) {
    throw UsageError(option + ": " + e.what());
  }
}

// Keeps empty parts, so n separators give n + 1 parts: "0,,5" gives "0", "" and "5", and an empty
// text gives one empty part. ParseCrop relies on this to count its fields.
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

// Splits at the first x of either case: in "1280x800" it stands at index 4, which gives "1280" and
// "800". Both halves are converted before the ranges are looked at.
void ParseSize(const std::string& text, CommandLine& line) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos)
    throw UsageError("--size wants WIDTHxHEIGHT, such as 1280x800, not '" + text + "'");
  line.width = Converted("--size", [&] { return ParseInt(text.substr(0, x)); });
  line.height = Converted("--size", [&] { return ParseInt(text.substr(x + 1)); });
  if (line.width < 1 || line.height < 1)
    throw UsageError("--size " + text + ": width and height must be at least 1");
  // Runs after the test for at least 1, so CheckPictureSize sees only positive sizes, and its
  // message gets the option's name in front.
  Converted("--size", [&] {
    CheckPictureSize(line.width, line.height, "Output");
    return 0;
  });
}

// Left and Top have no range test, because a crop may reach outside the photo; only the width and
// height are limited. The photo's own size is not known at this point.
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
  // Multiplied in 64 bits: 65536x65536 would wrap to 0 in 32 bits and slip under the limit.
  if (std::int64_t{grid.Columns} * grid.Rows > kMaxFileViews)
    throw UsageError("--quilt " + text + ": at most " + std::to_string(kMaxFileViews) + " views");
  return grid;
}

// The short options that take a value, which may follow them at once.
const std::string kShortWithValue = "o";

// The bare word "help" counts only as the first argument; the loop in ParseCommandLine tests the
// dashed forms itself, so a later "help" is a photo name.
bool IsHelp(const std::string& a) { return a == "--help" || a == "-h" || a == "help"; }

// Takes `option` when it belongs to one of the groups in `groups`.
bool TakeSharedOption(OptionReader& option, unsigned groups, CommandLine& line) {
  const std::string& name = option.Name();
  // A group the command has not switched on is skipped whole, so its options reach the final false
  // and are reported as unknown.
  if (groups & kPictureOptions) {
    if (name == "--size") {
      ParseSize(option.Value(), line);
      return true;
    }
    if (name == "--scale") {
      line.scale = Converted(name, [&] { return ParseInt(option.Value()); });
      return true;
    }
    if (name == "--angle") {
      // The text is kept beside the value so that later messages can quote the angle as it was
      // typed.
      line.angleText = option.Value();
      line.angleValue = Converted(name, [&] { return AngleValueFromText(line.angleText); });
      return true;
    }
    if (name == "--flip") {
      option.Flag(line.flip);
      return true;
    }
    if (name == "--hard-edge") {
      option.Flag(line.hardEdge);
      return true;
    }
  }
  if (groups & kProgressOptions) {
    if (name == "--quiet" || name == "-q") {
      // Flag comes first, so "--quiet=1" is refused before either setting changes. With "-q
      // --progress" the line ends with progress set and quiet cleared.
      option.Flag(line.quiet);
      line.progress = false;  // the later of the two counts
      return true;
    }
    if (name == "--progress") {
      option.Flag(line.progress);
      line.quiet = false;
      return true;
    }
  }
  if ((groups & kOutputOption) && (name == "-o" || name == "--output")) {
    line.output = option.Value();
    // Caught here because an empty name would later look the same as no -o at all.
    if (line.output.empty()) throw UsageError("option " + name + " needs a file name");
    return true;
  }
  if (groups & kDepthOptions) {
    if (name == "--own-depth") {
      option.Flag(line.depth.ownDepth);
      // Keeps the name of an earlier depth option if one is already recorded.
      if (line.depth.firstOption.empty()) line.depth.firstOption = name;
      return true;
    }
    // The value is passed as a function, not read beforehand: reading it takes the next argument
    // or throws when there is none, which must not happen for a name that is no depth option.
    if (ParseDepthOption(name, [&] { return option.Value(); }, line.depth)) return true;
  }
  if (groups & kMergeOptions) {
    if (name == "--crop") {
      line.crop = ParseCrop(option.Value());
      return true;
    }
    if (name == "--quilt") {
      line.quilt = ParseQuilt(option.Value());
      return true;
    }
    if (name == "--gif") {
      line.gif = option.Value();
      if (line.gif.empty()) throw UsageError("option --gif needs a file name");
      return true;
    }
  }
  return false;
}

}  // namespace

// Splits an argument into name and attached value: "--scale=10590" gives "--scale" and "10590".
// Only the first "=" counts, so "--output=a=b" has the value "a=b". "--gif=" has an attached value
// that is empty, which differs from having none. name_ is copied from arg_, so arg_ has to be
// declared before name_ in the class.
OptionReader::OptionReader(const std::vector<std::string>& args, std::size_t& next, std::string arg)
    : args_(args), next_(next), arg_(std::move(arg)), name_(arg_) {
  if (const std::size_t eq = arg_.find('='); arg_.rfind("--", 0) == 0 && eq != std::string::npos) {
    name_ = arg_.substr(0, eq);
    attached_ = arg_.substr(eq + 1);
  } else if (arg_.size() > 2 && arg_[1] != '-' && kShortWithValue.find(arg_[1]) != std::string::npos) {
    // "-oFILE", and "-o=FILE" as users write it by analogy with "--output=FILE".
    name_ = arg_.substr(0, 2);
    // "-oOUT.bmp" drops two characters and "-o=OUT.bmp" three; both leave "OUT.bmp".
    attached_ = arg_.substr(arg_[2] == '=' ? 3 : 2);
  }
}

// Without an attached value it takes the next argument whatever it looks like, so "-o --flip"
// names a file "--flip". next_ is the index of ParseCommandLine's loop, so the loop then goes on
// behind the value. Each call without an attached value takes another argument, so call it once
// per option.
std::string OptionReader::Value() {
  if (attached_) return *attached_;
  if (next_ >= args_.size()) throw UsageError("option " + name_ + " needs a value");
  return args_[next_++];
}

// Refuses "--flip=1" rather than ignoring the value; target is changed only when the option is
// accepted.
void OptionReader::Flag(bool& target) const {
  if (attached_) throw UsageError("option " + name_ + " takes no value");
  target = true;
}

// Judges the output by its name alone, so a lossy kind is refused without opening the file.
void RequireOutputPicture(const CommandLine& line) {
  if (line.output.empty()) throw UsageError("missing -o OUT.bmp: the picture to write");
  if (PictureKindForName(line.output) == PictureKind::Lossy) throw UsageError(LossyNameMessage(line.output));
}

// Negative and zero angles get separate messages, since a negative one usually means that --flip
// was wanted.
void CheckScaleAndAngleSigns(const CommandLine& line) {
  if (line.angleValue < 0)
    throw UsageError("--angle " + line.angleText + ": the slant must not be negative (--flip slants the other way)");
  if (line.angleValue == 0) throw UsageError("--angle " + line.angleText + ": the slant must be more than 0");
  if (line.scale < 0)
    throw UsageError("--scale " + std::to_string(line.scale) + ": the matching value must not be negative");
}

// Gives back a complete line or throws UsageError; a caller never sees a half-read one.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (args.empty()) throw UsageError("no command given");
  // The line goes back as constructed, so help asked for here rests on the default value of
  // line.command.
  if (IsHelp(args[0])) return line;
  if (args[0] == "--version" || args[0] == "-V") {
    line.command = Command::Version;
    return line;
  }
  const CommandSpec* command = FindCommand(args[0]);
  if (!command) throw UsageError("unknown command '" + args[0] + "'");
  line.command = Command{command->name};

  std::size_t next = 1;
  bool optionsEnded = false;
  while (next < args.size()) {
    // The index moves on before the argument is looked at, so an OptionReader made below finds the
    // option's value at next.
    const std::string& arg = args[next++];
    // A lone "-" and an empty argument count as photos. The test for empty must stand before the
    // look at arg[0], and optionsEnded before all, so that after "--" even a second "--" is a
    // photo.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!(command->options & kPhotoArguments))
        throw UsageError(std::string(command->name) + " takes no photos, but got '" + arg + "'");
      line.photos.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Help ends the reading at once and skips the command's check, so "vyrn align --help" works
    // without -o or photos. Errors in earlier arguments have already been thrown, and a "--help"
    // right after "-o" is taken as its value.
    if (arg == "--help" || arg == "-h") {
      line.command = Command::Help;
      return line;
    }
    if (arg == "--version") {
      line.command = Command::Version;
      return line;
    }
    OptionReader option(args, next, arg);
    // The command's hook comes first and so can take a name before the shared groups do. Both get
    // the same reader, so a hook that returns false must not have called Value(), or the following
    // argument would be lost.
    if (command->ownOption && command->ownOption(option, line)) continue;
    if (!TakeSharedOption(option, command->options, line))
      throw UsageError("unknown option '" + arg + "' for " + command->name);
  }
  // Runs last because options may stand in any order; a command may have no check.
  if (command->check) command->check(line);
  return line;
}

// Joins the synopsis lines of the commands in table order. The first line of the whole text gets
// "usage: " and every later one seven spaces, which keeps them in one column.
std::string UsageSynopsis() {
  std::string text;
  for (auto c = CommandsBegin(); c != CommandsEnd(); ++c) {
    const std::string_view lines = (*c)->synopsis;
    for (std::size_t from = 0; from < lines.size();) {
      // The end lies just behind the newline. For "ab\ncd" the first round gives min(2, 4) + 1 =
      // 3; in the second, find returns npos, so min gives 4 and the end is 5, the size. The loop
      // does not run for an empty text, so size() - 1 cannot wrap.
      const std::size_t end = std::min(lines.find('\n', from), lines.size() - 1) + 1;
      text += text.empty() ? "usage: " : "       ";
      text += lines.substr(from, end - from);
      from = end;
    }
  }
  return text;
}

// The names come from the command table, so a new command appears here without a change.
std::string ShortUsage() {
  std::string text = "usage: vyrn COMMAND [OPTION]... [PHOTO]...\ncommands:";
  for (auto c = CommandsBegin(); c != CommandsEnd(); ++c) text += std::string(" ") + (*c)->name;
  return text + "\nRun 'vyrn --help' for every command and option.\n";
}

// The parts are joined by the compiler, so VYRN_VERSION has to be defined as a string literal.
std::string VersionText() { return "vyrn (Vyrn Merger) " VYRN_VERSION "\n"; }

// Synopses and descriptions come from the command table, but the option list below is written by
// hand: a new option, default or limit has to be entered here as well as in the code that reads
// it.
std::string HelpText() {
  std::string text = "vyrn: pictures for glasses-free 3D screens (LCDs with a slanted lens sheet).\n\n" +
                     UsageSynopsis() + "\n";
  // A description that ends in a newline gets a blank line after it from the one added here.
  for (auto c = CommandsBegin(); c != CommandsEnd(); ++c) text += std::string((*c)->about) + "\n";
  return text +
         "Options:\n"
         "  --size WxH       merge, pattern, video: output size in pixels, the screen's resolution\n"
         "                   (default 1280x800)\n"
         "  --scale P        merge, pattern, video: screen matching value (default 8000; pattern\n"
         "                   accepts 500 to 32766)\n"
         "  --angle A        merge, pattern, video: slant of the lens sheet as a decimal number, \".\"\n"
         "                   as the decimal point (default 5; the usual values are 3, 4, 4.5, 5, 6,\n"
         "                   7, 8 and 9)\n"
         "  --crop L,T,W,H   merge, video: the part of every photo (video: of every view) to use, in\n"
         "                   its pixels (left, top, width, height); parts outside a photo come out\n"
         "                   black. Default: the largest rectangle with the output's proportions,\n"
         "                   centred on the first photo (on the view)\n"
         "  --flip           merge, pattern, video: slant the other way\n"
         "  --hard-edge      merge, pattern, video: take every sub-pixel from a single view, never\n"
         "                   blend two\n"
         "  --layout KIND    video only: how the views sit in a frame: sbs (side by side), tb (top\n"
         "                   and bottom) or quilt CxR (default: from the file name's tag)\n"
         "  --crf N          video only: the quality of an .mp4 output, 0 (lossless) to 51 (default\n"
         "                   12)\n"
         "  --quilt CxR      merge only: every photo is a quilt of C columns and R rows of views\n"
         "                   (the same as the _qs tag in its name)\n"
         "  --gif FILE       merge only: also save the views as an animated GIF, 200 pixels wide\n"
         "  --depth DEPTH    views, merge: the photo's depth map, of the photo's size; merge then\n"
         "                   merges the views of its one photo\n"
         "  --own-depth      views, merge: the depth image stored in the photo file itself, of the\n"
         "                   photo's size (views: the default without --depth)\n"
         "  --count N        views, merge: with a depth map, how many views, 1 to 64 (default 8)\n"
         "  --strength S     views, merge: with a depth map, pixels between neighbouring views at\n"
         "                   full depth (default: a 200th of the photo's width); no pixel may move\n"
         "                   by the photo's width or more\n"
         "  --focus F        views, merge: with a depth map, the depth that stays in place, 0\n"
         "                   (black) to 1 (white) (default 0.5)\n"
         "  --align          merge only: merge the views aligned as vyrn align aligns them; --crop\n"
         "                   is then in the pixels of the aligned views\n"
         "  --key X,Y        merge, align: the key subject, a point of the first photo in its pixels,\n"
         "                   stands at the same place in every aligned view; --key none keeps the\n"
         "                   views' horizontal arrangement as shot. Default: the median disparity\n"
         "                   of the frame's centre third at zero\n"
         "  --no-auto-orient  merge, align: JPEG photos keep their stored orientation (by default\n"
         "                   they stand upright as their EXIF orientation says)\n"
         "  -q, --quiet      no progress bar on stderr\n"
         "  --progress       the progress bar on stderr even when it is not a terminal (by default\n"
         "                   the bar is shown only on a terminal)\n"
         "  -o, --output OUT.bmp\n"
         "                   the picture to write (required): PNG for a name ending in .png, BMP\n"
         "                   for .bmp and any other name; lossy kinds (.jpg, .webp, .heic, .avif)\n"
         "                   are refused, as they smear the sub-pixel stripes. An earlier file of\n"
         "                   that name is replaced only once the new one is complete (through a\n"
         "                   link, the file it names); a device, a pipe or a socket is written\n"
         "                   into, and \"-\" is standard output when it is not a terminal. views,\n"
         "                   align: the folder (made if missing), whose earlier views are\n"
         "                   replaced only once every new one is complete, and views of this tool\n"
         "                   above the new count removed; video: the video, OUT.mkv or OUT.mp4,\n"
         "                   or a folder DIR/ for PNG frames, new or empty\n"
         "  -h, --help       this text\n"
         "  --version        the version of vyrn\n"
         "\n"
         "A long option's value may also follow an \"=\" (--scale=10590), and -o's its letter\n"
         "(-oOUT.bmp). \"--\" ends the options: every later argument is a photo, even one that\n"
         "begins with \"-\".\n"
         "\n"
         "A JPEG photo whose data ends early is merged with the rest of its picture grey, and a\n"
         "warning on stderr names it.\n"
         "\n"
         "Exit status: 0 done; 1 the work failed (the reason on stderr, after the name of the photo or\n"
         "output file concerned, and no file written); 2 bad arguments (the reason and a usage\n"
         "summary on stderr), a matching value or angle of 0 among them; 130, 143 or 129 ended by\n"
         "Ctrl-C, SIGTERM or SIGHUP, no file written.\n";
}

}  // namespace vyrn::cli
