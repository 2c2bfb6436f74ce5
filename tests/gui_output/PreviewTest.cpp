// The sequence preview through the main window's controls: the frame order and the marker, every
// way it stops, the list changing under it, a merge and the window closing in the middle of it.
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/Controls.h"
#include "app/Unit1.h"
#include "photos/PictureLoading.h"
#include "tests/gui_output/Photos.h"
#include "tests/support/FakeServices.h"
#include "tests/support/TestData.h"

using vyrn::test::PhotoShown;
using vyrn::test::FakeServices;

struct Frame {
  int photo;
  int marker;
  bool operator==(const Frame& o) const { return photo == o.photo && marker == o.marker; }
};
QDebug operator<<(QDebug d, const Frame& f) { return d << "photo" << f.photo << "at" << f.marker; }

class PreviewTest : public QObject {
  Q_OBJECT

  std::filesystem::path dir_;
  std::unique_ptr<FakeServices> services_;
  std::unique_ptr<TForm1> main_;
  QStringList photos_;
  QList<Frame> frames_;
  std::function<void(int frame)> onFrame_;  // runs inside the wait of frame 1, 2, ...

  // Records what is on view at each frame's tick and runs the test's action for that frame. A
  // preview that does not stop is stopped after 100 frames, and the test fails.
  void Watch(TForm1& form) {
    connect(form.Timer1, &QTimer::timeout, this, [this, &form] {
      frames_ << Frame{PhotoShown(form.Image1->Image(), photos_.size()), form.BitBtn11->x()};
      if (onFrame_) onFrame_(frames_.size());
      if (frames_.size() >= 100) form.State.StopFlag = 1;
    });
  }
  void Fill(int n) {
    photos_ = vyrn::test::WritePhotos(dir_, n);
    main_->ListBox1->addItems(photos_);
  }
  void Press() { main_->BitBtn7->click(); }

 private slots:
  void init() {
    dir_ = vyrn::test::ScratchDir("gui_output_preview");
    services_ = std::make_unique<FakeServices>();
    services_->Screen = QRect(0, 0, 96, 60);
    services_->Work = QRect(0, 0, 640, 400);
    services_->Folder = QString::fromStdString(dir_.string());
    main_ = std::make_unique<TForm1>(*services_);
    main_->BitBtn7->setEnabled(true);
    frames_.clear();
    onFrame_ = nullptr;
    Watch(*main_);
  }
  void cleanup() {
    main_.reset();
    services_.reset();
  }

  void framesGoForwardsThenBackwards_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("one photo") << 1 << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("four photos") << 4 << QList<int>{0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
  }
  void framesGoForwardsThenBackwards() {
    QFETCH(int, count);
    QFETCH(QList<int>, order);
    Fill(count);
    onFrame_ = [&](int frame) {
      if (frame == order.size()) Press();
    };
    Press();
    QList<Frame> expected;
    for (int k : order) expected << Frame{k, 304 + 4 * k};
    QCOMPARE(frames_, expected);
    QCOMPARE(main_->BitBtn7->text(), QString("&PreView"));
    QCOMPARE(main_->State.StopFlag, 1);
    QVERIFY(services_->Errors.isEmpty());
  }

  void stopPoints_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("shown");
    QTest::newRow("its own button") << "button" << "&PreView" << 2;
    QTest::newRow("the bare window") << "window" << "Stop" << 2;
    QTest::newRow("the bare panel") << "panel" << "Stop" << 2;
    QTest::newRow("the photo list") << "list" << "Stop" << 0;
  }
  void stopPoints() {
    QFETCH(QString, how);
    QFETCH(QString, caption);
    QFETCH(int, shown);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
    Fill(4);
    QString captionAtOnce;
    onFrame_ = [&](int frame) {
      if (frame != 3) return;
      if (how == "button") Press();
      if (how == "window") main_->FormClick();
      if (how == "panel") QTest::mouseClick(main_->Panel1, Qt::LeftButton, {}, QPoint(5, 300));
      if (how == "list") {
        main_->ListBox1->setCurrentRow(0);
        main_->ListBox1Click();
      }
      captionAtOnce = main_->BitBtn7->text();
    };
    Press();
    // The frame under way finishes its wait; no further photo is loaded.
    QCOMPARE(frames_.size(), 3);
    QCOMPARE(captionAtOnce, caption);
    QCOMPARE(main_->BitBtn7->text(), caption);
    QCOMPARE(PhotoShown(main_->Image1->Image(), 4), shown);
    QVERIFY(services_->Errors.isEmpty());
    // After any other stop point, the next press only turns the button back.
    if (caption == "Stop") {
      onFrame_ = nullptr;
      Press();
      QCOMPARE(main_->BitBtn7->text(), QString("&PreView"));
      QCOMPARE(frames_.size(), 3);
    }
  }

  void followsTheListAsItIsAtEachFrame() {
    Fill(4);
    onFrame_ = [&](int frame) {
      if (frame == 1) {  // reverse the list: 3 2 1 0
        for (int i = 1; i < 4; ++i) main_->ListBox1->insertItem(0, main_->ListBox1->takeItem(i));
      }
      if (frame == 3) Press();
    };
    Press();
    QCOMPARE(frames_, (QList<Frame>{{0, 304}, {2, 308}, {1, 312}}));
  }

  void endsWithTheMessageWhenAnEntryCannotBeShown_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("list shrunk") << "shrink";
    QTest::newRow("file gone") << "delete";
  }
  void endsWithTheMessageWhenAnEntryCannotBeShown() {
    QFETCH(QString, change);
    Fill(3);
    onFrame_ = [&](int frame) {
      if (frame != 1) return;
      if (change == "shrink") {
        delete main_->ListBox1->takeItem(2);
        delete main_->ListBox1->takeItem(1);
      } else {
        std::filesystem::remove(photos_[1].toStdString());
      }
    };
    Press();
    QString expected = vyrn::msg::ListIndexOutOfBounds(1).c_str();
    if (change == "delete") {
      try {
        vyrn::LoadViewPictureFile(photos_[1].toStdString());
        QFAIL("the deleted photo loaded");
      } catch (const vyrn::Error& e) {
        expected = e.what();
      }
    }
    QCOMPARE(services_->Errors, QStringList{expected});
    QCOMPARE(frames_.size(), 1);
    QCOMPARE(main_->BitBtn7->text(), QString("Stop"));
    QCOMPARE(PhotoShown(main_->Image1->Image(), 3), 0);
    // Stale stop: the next press only turns the button back.
    Press();
    QCOMPARE(main_->BitBtn7->text(), QString("&PreView"));
    QCOMPARE(frames_.size(), 1);
  }

  void anEmptyListKeepsTicking() {
    const QImage before = main_->Image1->Image();
    onFrame_ = [&](int frame) {
      if (frame == 3) Press();
    };
    Press();
    QCOMPARE(frames_.size(), 3);
    QCOMPARE(main_->BitBtn7->text(), QString("&PreView"));
    QCOMPARE(main_->Image1->Image(), before);
    QCOMPARE(main_->BitBtn11->x(), 304);
  }

  void aMergeDuringThePreviewStaysOnView() {
    photos_ = vyrn::test::WritePhotos(dir_, 4);
    services_->OpenAnswers << photos_;
    main_->Button1->click();
    QCOMPARE(main_->ListBox1->count(), 4);
    main_->Edit3->setText("160");
    main_->Edit4->setText("100");
    onFrame_ = [&](int frame) {
      if (frame == 2) main_->BitBtn10->click();
    };
    Press();
    QVERIFY2(services_->Errors.isEmpty(), qPrintable(services_->Errors.join("; ")));
    QCOMPARE(frames_.size(), 2);
    QCOMPARE(main_->State.WorkPicture.Width(), 160);
    QCOMPARE(main_->Image1->Image(), vyrn::ToQImage(main_->State.WorkPicture));
    QCOMPARE(main_->BitBtn7->text(), QString("Stop"));
  }

  // Run in the sanitizer build too: the animation must be over before the window, the photo view
  // and the list go.
  void closingTheWindowEndsThePreviewFirst() {
    auto* form = new TForm1(*services_);
    form->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TForm1> alive(form);
    Watch(*form);
    form->ListBox1->addItems(vyrn::test::WritePhotos(dir_, 3));
    form->BitBtn7->setEnabled(true);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // Timer1 ticks once after the window is made; on a slow machine that tick can land while the
    // window is being exposed, and must not count as a preview frame.
    QTRY_VERIFY(!form->Timer1->isActive());
    frames_.clear();
    bool closeReturned = false, deferred = false;
    onFrame_ = [&](int frame) {
      if (frame == 2) {
        form->close();
        closeReturned = true;
        deferred = alive && alive->isVisible();  // nothing goes while the loop still runs
      }
    };
    form->BitBtn7->click();
    QVERIFY(closeReturned);
    QVERIFY(deferred);
    QTRY_VERIFY(alive.isNull() || !alive->isVisible());
    QCOMPARE(frames_.size(), 2);
    if (alive) delete alive.data();
  }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
