/*
 * Turns view names into a file, an index and a grid and back, and cuts a view's cell out of a
 * quilt's pixels. The parsers walk a string with a shared position that the small helpers advance,
 * and give none on a mismatch. Names count views from 1 and the code from 0, so the name makers
 * add one and the parser subtracts it. Cell geometry is worked out in one place, which the copy of
 * a cell relies on.
 */
#include "photos/PhotoViews.h"

#include <cstring>

#include "common/Error.h"

namespace vyrn {

namespace {

// Digits at `at` as a number up to `max`; advances `at`. None when there are no digits or the
// number is larger.
std::optional<std::int64_t> Number(const std::string& s, std::size_t& at, std::int64_t max) {
  // The position may have moved even when the result is none, so callers must not go on from it.
  const std::size_t from = at;
  std::int64_t v = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    v = v * 10 + (s[at++] - '0');
    // Testing after each digit stops a long run early: with a limit of 1024, v never passes 10249.
    if (v > max) return std::nullopt;
  }
  if (at == from) return std::nullopt;
  return v;
}

bool Take(const std::string& s, std::size_t& at, const char* text) {
  const std::size_t n = std::strlen(text);
  // Near the end of the string, compare sees only what is left, so a cut-off text simply does not
  // match.
  if (s.compare(at, n, text) != 0) return false;
  at += n;
  return true;
}

std::string Padded(std::int64_t value, std::int64_t count) {
  std::string digits = std::to_string(value);
  const std::size_t width = std::to_string(count).size();
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ViewCountAllowed(std::int64_t columns, std::int64_t rows) {
  return columns >= 1 && rows >= 1 && columns * rows >= 2 && columns * rows <= kMaxFileViews;
}

}  // namespace

std::optional<QuiltGrid> QuiltTag(const std::string& path) {
  const std::string name = LastComponent(path);
  // Searches from the last tag backwards, so a malformed later "_qs" does not hide a good earlier
  // one. A well-formed tag with a refused view count ends the search instead.
  for (std::size_t tag = name.rfind("_qs"); tag != std::string::npos;
       tag = tag ? name.rfind("_qs", tag - 1) : std::string::npos) {
    std::size_t at = tag + 3;
    const auto columns = Number(name, at, kMaxFileViews);
    if (!columns || !Take(name, at, "x")) continue;
    const auto rows = Number(name, at, kMaxFileViews);
    if (!rows || !Take(name, at, "a")) continue;
    // The aspect ratio of a view, a decimal number; the cells' size comes from the picture.
    std::size_t digits = at;
    // Only the digits before the decimal point are required, and their value is dropped.
    if (!Number(name, digits, INT64_MAX / 10)) continue;
    if (!ViewCountAllowed(*columns, *rows)) return std::nullopt;
    return QuiltGrid{static_cast<std::int32_t>(*columns), static_cast<std::int32_t>(*rows)};
  }
  return std::nullopt;
}

std::string MultiPictureViewName(const std::string& file, std::int32_t index, std::int32_t count) {
  return file + ", view " + Padded(index + 1, count) + " of " + std::to_string(count);
}

std::string QuiltViewName(const std::string& file, std::int32_t index, QuiltGrid grid) {
  const std::int64_t count = std::int64_t{grid.Columns} * grid.Rows;
  return file + ", view " + Padded(index + 1, count) + " of " + std::to_string(grid.Columns) + "x" +
         std::to_string(grid.Rows);
}

std::optional<PhotoViewName> ParsePhotoViewName(const std::string& name) {
  // The last suffix counts, so the file's own name may contain ", view " too.
  const std::size_t suffix = name.rfind(", view ");
  if (suffix == std::string::npos || suffix == 0) return std::nullopt;
  std::size_t at = suffix + 7;
  const auto k = Number(name, at, kMaxFileViews);
  if (!k || !Take(name, at, " of ")) return std::nullopt;
  const auto first = Number(name, at, kMaxFileViews);
  if (!first) return std::nullopt;
  PhotoViewName view;
  view.File = name.substr(0, suffix);
  std::int64_t count = *first;
  if (Take(name, at, "x")) {
    const auto rows = Number(name, at, kMaxFileViews);
    if (!rows || !ViewCountAllowed(*first, *rows)) return std::nullopt;
    view.Quilt = QuiltGrid{static_cast<std::int32_t>(*first), static_cast<std::int32_t>(*rows)};
    count = *first * *rows;
  }
  // Text after the suffix makes the name invalid. "a.png, view 03 of 4x3" passes with index 2 and
  // count 12.
  if (at != name.size() || *k < 1 || *k > count || count < 2) return std::nullopt;
  view.Index = static_cast<std::int32_t>(*k - 1);
  view.Count = static_cast<std::int32_t>(count);
  return view;
}

QuiltCell QuiltCellOf(std::int32_t w, std::int32_t h, QuiltGrid grid, std::int32_t index,
                      const std::string& file) {
  if (w % grid.Columns != 0 || h % grid.Rows != 0)
    throw Error("The quilt \"" + file + "\" of " + std::to_string(w) + " x " + std::to_string(h) +
                " pixels does not split into " + std::to_string(grid.Columns) + " x " +
                std::to_string(grid.Rows) + " views of equal size");
  QuiltCell cell;
  cell.Width = w / grid.Columns;
  cell.Height = h / grid.Rows;
  cell.Left = index % grid.Columns * cell.Width;
  // Rows count from the bottom but pixels from the top. With 4 x 3 cells of 200 x 100 pixels,
  // index 6 is column 2 of row 1, giving Left 400 and Top 100.
  cell.Top = (grid.Rows - 1 - index / grid.Columns) * cell.Height;
  return cell;
}

Picture QuiltView(const Picture& quilt, QuiltGrid grid, std::int32_t index, const std::string& file) {
  const QuiltCell cell = QuiltCellOf(quilt.Width(), quilt.Height(), grid, index, file);
  Picture view(cell.Width, cell.Height);
  // A quilt without pixels passes the divisibility check, as 0 divides evenly, and leaves no rows
  // to copy.
  if (view.Empty()) return view;
  for (std::int32_t y = 0; y < cell.Height; ++y)
    std::memcpy(view.Row(y), quilt.Row(cell.Top + y) + std::size_t(cell.Left) * 3, view.RowBytes());
  return view;
}

}  // namespace vyrn
