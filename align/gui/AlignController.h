#pragma once
// The main window's alignment: the check box "Align views" and the key subject, set by the button
// "Key subject" that arms the next click on the photo area (the click then marks the subject
// instead of moving the frame or opening the full-screen view; a small cross shows it).
//
// With the box checked the window works on the aligned views (align/Align.h): the photo view,
// the preview and the merge use them, and the frame is placed over their common frame. The
// alignment runs once per import, per change of the key subject and per change of the list's
// photos, with the busy cursor and the progress bar, never at each merge. A sequence that cannot
// be aligned shows the message ("<photo>: cannot align with <photo>: <why>"), unchecks the box and
// leaves the views as they were.
#include <QObject>
#include <QPoint>

#include <optional>
#include <string>
#include <vector>

#include "align/Align.h"
#include "common/Picture.h"
#include "interlace/Interlace.h"

class QCheckBox;
class QPushButton;
class QWidget;
class TForm1;

namespace vyrn {

class AlignController : public QObject {
  Q_OBJECT
 public:
  // Builds the controls in the form's panel and wires them.
  explicit AlignController(TForm1& form);

  QCheckBox* CheckBox6;   // "Align views"
  QPushButton* BitBtn12;  // "Key subject": the next click on the photo area marks it
  QWidget* KeyMarker;     // the cross over the subject

  // The key subject in the first photo's pixels, once set.
  std::optional<QPoint> Key() const { return key_; }

  // The box is checked: the window works on the aligned views of the list as it is now (aligned
  // anew first when its photos changed since; a failure there is shown, unchecks the box and
  // puts the first photo back in the photo view).
  bool Active();
  // After an import: aligns the new list when the box is checked. A key subject set on another
  // first photo is dropped.
  void PhotosImported();

  // What the photo view shows for the list entry `path` with alignment active.
  Picture ViewPicture(const std::string& path);
  // The merge through the alignment: the views by their places in the list, loaded whole or
  // row by row (Interlace).
  std::vector<std::string> Places() const;
  PhotoLoader Loader() const;
  PhotoRowVisitor Rows() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Toggled(bool on);
  // Aligns the list's photos; on failure shows the message, unchecks the box and returns false.
  bool Realign();
  void ShowFirstView();
  void SetKeyAt(QPoint inPhotoArea);
  void PlaceMarker();
  std::size_t PlaceOf(const std::string& name) const;

  TForm1& form_;
  bool armed_ = false;
  bool swallowRelease_ = false;
  std::optional<QPoint> key_;
  std::string keyPhoto_;              // the first photo the key subject was set on
  std::optional<Alignment> alignment_;
  std::vector<std::string> aligned_;  // the photos of alignment_, in list order
  std::vector<Picture> shown_;        // the views as the photo view shows them, made on demand
};

}  // namespace vyrn
