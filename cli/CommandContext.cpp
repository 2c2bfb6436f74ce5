/*
 * Draws the progress bar by rewriting one line in place, and ends that line once.
 */
#include "cli/CommandContext.h"

#include <algorithm>

namespace vyrn::cli {

// position_ starts at -1, so Set(0) already draws. The filled part rounds down: 57 gives 57 * 40 /
// 100 = 22 cells. The spaces before the number keep the line at one length, so each drawing covers
// the last.
void ProgressBar::Set(int position) {
  if (!shown_ || position == position_) return;
  position_ = position;
  const int clamped = std::clamp(position, 0, 100);
  const int filled = clamped * kWidth / 100;
  err_ << "\r[" << std::string(static_cast<std::size_t>(filled), '#')
       << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] "
       << std::string(clamped < 10    ? 2
                      : clamped < 100 ? 1
                                      : 0,
                      ' ')
       << clamped << "%" << std::flush;
}

// Clearing shown_ makes a second call, such as the destructor's, do nothing and stops later
// drawing. A bar that was never drawn ends no line.
void ProgressBar::Close() {
  if (shown_ && position_ >= 0) err_ << "\n" << std::flush;
  shown_ = false;
}

}  // namespace vyrn::cli
