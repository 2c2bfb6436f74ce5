/*
 * Collects the alignment options of a command line and runs the alignment with its failures tied
 * to a photo. The choices travel inside line.own as one AlignChoice, which each option reads,
 * changes and puts back, and which the command takes out again when it runs. The
 * stored-orientation choice takes effect only while an OrientationChoice lives, so the command has
 * to hold one around its work on the photos.
 */
#include "cli/AlignOptions.h"

#include <any>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "cli/CommandContext.h"
#include "photos/Orientation.h"

namespace vyrn::cli {
namespace {

// A decimal number with "." as the decimal point, the whole text.
bool ReadNumber(const std::string& text, double& value) {
  // The character test comes first because the stream alone would skip leading spaces; it also
  // refuses exponents, so "1e3" is not a number here.
  if (text.empty() || text.find_first_not_of("0123456789.+-") != std::string::npos) return false;
  std::istringstream in(text);
  // The global locale may use another decimal point or group the digits.
  in.imbue(std::locale::classic());
  in >> value;
  // Text such as "1-2" passes the character test but is not one number, and is refused here.
  // fail() has to be asked before peek(), since peek() on a stream already at its end sets the
  // fail bit.
  return !in.fail() && in.peek() == std::char_traits<char>::eof() && std::isfinite(value);
}

// keyGiven is set for "none" as well, which keeps a typed "none" apart from no --key at all.
void ParseKey(const std::string& text, AlignChoice& choice) {
  choice.keyGiven = true;
  if (text == "none") {
    choice.settings.Key = KeyMode::None;
    return;
  }
  const std::size_t comma = text.find(',');
  double x = 0, y = 0;
  // Only the first comma splits, so in "1,2,3" the second part is "2,3", which ReadNumber refuses.
  // Negative and fractional coordinates pass; whether the point lies in the photo is not checked
  // here.
  if (comma == std::string::npos || !ReadNumber(text.substr(0, comma), x) || !ReadNumber(text.substr(comma + 1), y))
    throw UsageError("--key takes X,Y, a point of the first photo in its pixels, or none, not '" + text + "'");
  choice.settings.Key = KeyMode::Point;
  choice.settings.KeyX = x;
  choice.settings.KeyY = y;
}

}  // namespace

bool ReadAlignOption(OptionReader& option, CommandLine& line, bool merge) {
  AlignChoice choice = AlignChoiceOf(line);
  const std::string& name = option.Name();
  if (merge && name == "--align")
    option.Flag(choice.align);
  else if (name == "--key")
    ParseKey(option.Value(), choice);
  else if (name == "--no-auto-orient")
    option.Flag(choice.keepStoredOrientation);
  else
    return false;
  line.own = choice;
  return true;
}

AlignChoice AlignChoiceOf(const CommandLine& line) {
  // The pointer form of any_cast gives null instead of throwing when line.own is empty or holds
  // another type.
  if (const auto* choice = std::any_cast<AlignChoice>(&line.own)) return *choice;
  return {};
}

// The earlier setting is saved before the body changes it, and the destructor puts it back even
// when the work throws. Nested objects restore correctly because they end in reverse order.
OrientationChoice::OrientationChoice(const AlignChoice& choice) : before_(AutoOrient()) {
  if (choice.keepStoredOrientation) SetAutoOrient(false);
}
OrientationChoice::~OrientationChoice() { SetAutoOrient(before_); }

// The indices in the errors refer to the list given here, so photos must be the very list that is
// aligned, and it must not be empty, as the last handler names its first entry.
Alignment AlignForCommand(const std::vector<std::string>& photos, const AlignSettings& settings,
                          const AlignProgress& progress, const AlignLoader& loader) {
  try {
    return AlignPhotos(photos, settings, progress, loader);
  } catch (const AlignError& e) {
    throw FileError(photos[e.Index], CannotAlignMessage(photos[e.Other], e));
  } catch (const PhotoLoadError& e) {
    throw FileError(photos[e.Index], e.what());
  } catch (const Error& e) {
    // A plain Error carries no index, so the first photo stands for the whole set.
    throw FileError(photos.front(), e.what());
  }
}

}  // namespace vyrn::cli
