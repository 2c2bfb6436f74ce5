#pragma once
// What the window tests share: a main window at its design size over fake services, and photos
// made in code.
#include <QCoreApplication>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "app/Unit1.h"
#include "common/Picture.h"
#include "output/BmpWriter.h"
#include "tests/support/FakeServices.h"

namespace vyrn::test {

// A w x h picture whose pixels encode their place and `seed`, so two photos never look alike.
inline Picture PatternPicture(std::int32_t w, std::int32_t h, int seed) {
  Picture p(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    std::uint8_t* row = p.Row(y);
    for (std::int32_t x = 0; x < w; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 7 + seed * 40);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 5 + seed * 13);
      row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) + seed * 71);
    }
  }
  return p;
}

inline QString WriteBmp(const std::filesystem::path& path, std::int32_t w, std::int32_t h, int seed) {
  SaveBmpFile(PatternPicture(w, h, seed), path.string());
  return QString::fromStdString(path.string());
}

// The main window at its design client size (1264 x 731), shown on the offscreen platform.
struct Window {
  FakeServices services;
  std::unique_ptr<TForm1> form;

  Window() {
    form = std::make_unique<TForm1>(services);
    form->resize(1264, 731);
    form->show();
    QCoreApplication::processEvents();
  }

  // Makes the window the active one, so that focus moves and key presses behave as on a desktop.
  bool Activate() {
    form->activateWindow();
    return QTest::qWaitForWindowActive(form.get());
  }

  // The import as the user does it: the dialog answers `files`.
  void Import(const QStringList& files) {
    services.OpenAnswers << files;
    form->RunHandler([this] { form->Button1Click(); });
  }

  QStringList Entries() const {
    QStringList out;
    for (int i = 0; i < form->ListBox1->count(); ++i) out << form->ListBox1->item(i)->text();
    return out;
  }
};

}  // namespace vyrn::test
