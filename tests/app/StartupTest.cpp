// Start-up and shutdown: the splash, the photos named on the command line, the work folder, the
// numbered work files, and a close that arrives while a preview pumps events.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <cerrno>
#include <cstring>

#include "app/Controls.h"
#include "app/Startup.h"
#include "app/Unit2.h"
#include "tests/app/AppTest.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

namespace {

// Records with each error box whether it came up over the main window, shown maximised, with the
// splash gone.
struct StartServices : vyrn::test::FakeServices {
  // Gets one entry per error box, in the order of Errors, so a run with two errors should leave
  // {true, true} and a run without errors an empty list.
  QList<bool> OverMainWindow;
  void ShowError(QWidget* parent, const QString& message) override {
    // The base class records the message. The window state has to be read here, while the error is
    // being reported, because by the time StartUp returns the splash is gone in any case.
    FakeServices::ShowError(parent, message);
    bool splash = false;
    // The list of top-level widgets includes hidden ones, so finding a TForm2 is not enough. It
    // counts as a splash on screen only while it is visible.
    for (const QWidget* w : QApplication::topLevelWidgets())
      splash |= qobject_cast<const TForm2*>(w) != nullptr && w->isVisible();
    OverMainWindow << (parent != nullptr && parent->isVisible() && parent->isMaximized() && !splash);
  }
};

}  // namespace

// The splash tests build a TForm2 on its own, the command-line test goes through StartUp, and the
// folder and shutdown tests build a form directly and read its State and the disk.
// QtOptionsAreNotPhotos depends on the argument list that main() at the end of the file gives to
// QApplication, so it cannot run under the stock QTEST_MAIN.
class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void SplashLooksAsDesigned();
  void SplashEndsOnItsFirstTick();
  void SplashEndsOnAClickOfItsPictureButNotOfItsText();
  void PhotosOnTheCommandLineImportAsWithAd_data();
  void PhotosOnTheCommandLineImportAsWithAd();
  void QtOptionsAreNotPhotos();
  void WorkFolderCreatedReusedOrReported();
  void WorkFolderOfAnInstalledProgramIsInTheUsersCache();
  void UserCacheFolderFollowsXdg();
  void ShutdownDeletesExactlyTheNumberedWorkFiles();
  void CloseDuringAPreviewWaitsForItToReturn();
};

void StartupTest::SplashLooksAsDesigned() {
  TForm2 splash;
  QCOMPARE(splash.size(), QSize(403, 292));
  QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
  QCOMPARE(splash.Image1->geometry(), QRect(0, 0, 403, 292));
  QVERIFY(splash.Image1->Image().isNull());
  QCOMPARE(splash.Label1->geometry(), QRect(40, 104, 329, 29));
  QCOMPARE(splash.Label1->text(), QString("Vyrn Merger 2.0"));
  QCOMPARE(splash.Label1->font().pixelSize(), 24);
  QVERIFY(!splash.Label1->font().bold());
  QVERIFY(splash.Label1->alignment() & Qt::AlignHCenter);
  QCOMPARE(splash.Timer1->interval(), 1000);
  QVERIFY(splash.Timer1->isActive());  // counting from creation
}

// ShowUntilDone blocks until the splash ends, so the clock measures its whole life on screen. The
// 1000 ms timer already runs from the constructor and Qt's default timers are coarse, hence the
// lower bound of 900. The upper bound of 3000 leaves room for a busy machine.
void StartupTest::SplashEndsOnItsFirstTick() {
  TForm2 splash;
  QElapsedTimer clock;
  clock.start();
  splash.ShowUntilDone();
  QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(!splash.isVisible());
  QVERIFY(!splash.Timer1->isActive());
}

void StartupTest::SplashEndsOnAClickOfItsPictureButNotOfItsText() {
  TForm2 splash;
  bool timerAfterLabelClick = false;
  // Has to be queued before ShowUntilDone, which does not return until the splash is over; the
  // lambda then runs inside its event loop. The label is clicked first and the timer state noted,
  // since the click on the picture ends the splash and stops the timer.
  QTimer::singleShot(100, &splash, [&] {
    QTest::mouseClick(splash.Label1, Qt::LeftButton);
    timerAfterLabelClick = splash.Timer1->isActive();
    QTest::mouseClick(splash.Image1, Qt::LeftButton, {}, QPoint(10, 10));
  });
  QElapsedTimer clock;
  clock.start();
  splash.ShowUntilDone();
  QVERIFY(timerAfterLabelClick);
  // Less than the 1000 ms interval, so it was the click on the picture and not the first tick that
  // ended the splash.
  QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(!splash.isVisible());
}

// The errors and width columns together show which photo gets loaded: the first of the sorted
// list. With "a-missing.bmp" sorted ahead of "b.bmp" there is one error and no photo, while
// "z-damaged.bmp" behind "c.bmp" goes unreported and the 50 pixel wide c.bmp is loaded.
void StartupTest::PhotosOnTheCommandLineImportAsWithAd_data() {
  QTest::addColumn<QStringList>("args");     // as typed in the scratch folder
  QTest::addColumn<QStringList>("entries");  // the list afterwards, names in that folder
  QTest::addColumn<int>("errors");
  QTest::addColumn<int>("width");  // of the photo loaded; 0 for none
  QTest::newRow("none") << QStringList{} << QStringList{} << 0 << 0;
  QTest::newRow("any order, relative names") << QStringList{"c.bmp", "./b.bmp", "sub/../A.bmp"}
                                             << QStringList{"A.bmp", "b.bmp", "c.bmp"} << 0 << 160;
  QTest::newRow("no such file first") << QStringList{"b.bmp", "a-missing.bmp"}
                                      << QStringList{"a-missing.bmp", "b.bmp"} << 1 << 0;
  QTest::newRow("damaged photo after the first") << QStringList{"z-damaged.bmp", "c.bmp"}
                                                 << QStringList{"c.bmp", "z-damaged.bmp"} << 0 << 50;
  QTest::newRow("a folder") << QStringList{"folder"} << QStringList{"folder"} << 1 << 0;
  // The quilt file is 40 x 20 and holds 2 x 1 views, so the view loaded is 40 / 2 = 20 pixels
  // wide.
  QTest::newRow("a quilt, one entry per view")
      << QStringList{"scene_qs2x1a1.bmp"}
      << QStringList{"scene_qs2x1a1.bmp, view 1 of 2x1", "scene_qs2x1a1.bmp, view 2 of 2x1"} << 0 << 20;
  // A repeated name stays in the list twice, but an empty argument is dropped and does not turn
  // into the current folder.
  QTest::newRow("named twice, and an empty argument")
      << QStringList{"b.bmp", "", "b.bmp"} << QStringList{"b.bmp", "b.bmp"} << 0 << 90;
}

// Through the start-up that main() runs, against Ad answered with the same files in a window of
// the same size.
void StartupTest::PhotosOnTheCommandLineImportAsWithAd() {
  QFETCH(QStringList, args);
  QFETCH(QStringList, entries);
  QFETCH(int, errors);
  QFETCH(int, width);
  const fs::path dir = vyrn::test::ScratchDir("startup-arguments");
  vyrn::test::WriteBmp(dir / "A.bmp", 160, 120, 1);
  vyrn::test::WriteBmp(dir / "b.bmp", 90, 60, 2);
  vyrn::test::WriteBmp(dir / "c.bmp", 50, 50, 3);
  vyrn::test::WriteBmp(dir / "scene_qs2x1a1.bmp", 40, 20, 4);
  vyrn::test::WriteFileBytes(dir / "z-damaged.bmp", "BM not a picture at all");
  fs::create_directory(dir / "folder");
  const QString here = QDir::currentPath();
  // Relative names are resolved against the current folder, so it is the scratch folder just for
  // the PhotoArguments call and is put back before the windows are created. No "sub" folder is
  // made here: "sub/../A.bmp" has to be tidied as text, without looking at the disk.
  QVERIFY(QDir::setCurrent(QString::fromStdString(dir.string())));
  const QStringList photos = vyrn::PhotoArguments(QStringList{"vyrn-merger"} + args);
  QVERIFY(QDir::setCurrent(here));
  QStringList expected;
  for (const QString& e : entries) expected << QString::fromStdString((dir / e.toStdString()).string());

  StartServices services;
  // The user ends the splash with a click, which keeps the test short.
  QTimer::singleShot(0, [] {
    // Queued before StartUp, which shows the splash and waits for it. The splash is created in
    // there, so it has to be found among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* splash = qobject_cast<TForm2*>(w); splash != nullptr && splash->isVisible())
        QTest::mouseClick(splash->Image1, Qt::LeftButton, {}, QPoint(10, 10));
  });
  // A QPointer, because closing may already destroy the window. It then reads null, and the delete
  // in the guard below does nothing. The guard also runs when a failed check returns early.
  const QPointer<TForm1> started = vyrn::StartUp(services, photos);
  // Closed as the user closes it, which also releases the splash.
  const auto closeAtEnd = qScopeGuard([&] {
    if (started) started->close();
    delete started;
  });
  TForm1& f = *started;
  QVERIFY(f.isVisible());
  QVERIFY(f.isMaximized());
  QVERIFY(!f.Form2->isVisible());
  // Polled, as the import may finish after StartUp has returned. The events handled next let any
  // work still queued settle before the list and the errors are read.
  QTRY_COMPARE(f.ListBox1->count(), expected.size());
  QCoreApplication::processEvents();
  QStringList listed;
  for (int i = 0; i < f.ListBox1->count(); ++i) listed << f.ListBox1->item(i)->text();
  QCOMPARE(listed, expected);
  QCOMPARE(services.Errors.size(), errors);
  // This builds a list of `errors` entries, all true, so it checks the number of boxes as well as
  // where they appeared.
  QCOMPARE(services.OverMainWindow, QList<bool>(errors, true));
  QVERIFY(services.OpenAsked.isEmpty());  // no dialog opened

  Window ad;
  // The scale, offsets and frame position compared below depend on the size of the photo area. The
  // second window therefore takes the size of the maximised one, and the check on Image1 stops the
  // test early if the layouts still differ.
  ad.form->resize(f.size());
  QCoreApplication::processEvents();
  QCOMPARE(ad.form->Image1->size(), f.Image1->size());
  ad.Import(photos);  // none: the user cancels
  const TForm1& a = *ad.form;
  QCOMPARE(listed, ad.Entries());
  QCOMPARE(services.Errors, ad.services.Errors);
  QCOMPARE(f.Label4->text(), a.Label4->text());
  QCOMPARE(f.BitBtn10->isEnabled(), a.BitBtn10->isEnabled());
  QCOMPARE(f.OpenDialog1.FileName, a.OpenDialog1.FileName);  // the next Ad starts from it too
  QCOMPARE(f.StatusPanel[1]->text(), a.StatusPanel[1]->text());
  QVERIFY(f.State.WorkPicture == a.State.WorkPicture);
  QCOMPARE(f.State.PhotoWidth, a.State.PhotoWidth);
  QCOMPARE(f.State.PhotoHeight, a.State.PhotoHeight);
  QCOMPARE(f.State.PhotoAspect, a.State.PhotoAspect);
  QCOMPARE(f.State.DisplayScale, a.State.DisplayScale);
  QCOMPARE(f.State.DisplayOffsetX, a.State.DisplayOffsetX);
  QCOMPARE(f.State.DisplayOffsetY, a.State.DisplayOffsetY);
  QCOMPARE(f.Shape4->geometry(), a.Shape4->geometry());
  QCOMPARE(f.Image1->Image(), a.Image1->Image());
  // The comparisons above would also pass if both windows were wrong in the same way; this one
  // ties the result to the known width of the file.
  QCOMPARE(f.State.PhotoWidth, width);
}

void StartupTest::QtOptionsAreNotPhotos() {
  // main() below starts the application with Qt's options before and between the photos.
  QCOMPARE(QGuiApplication::platformName(), QString("offscreen"));
  QCOMPARE(QApplication::style()->name().toLower(), QString("fusion"));
  const QString here = QDir::currentPath();
  // QApplication removes the options it understands from its argument list, so what remains is the
  // program name and two photos. From a current folder /home/t the second one becomes
  // /home/shots/view1.jpg: made absolute, with the ".." resolved.
  QCOMPARE(vyrn::PhotoArguments(QCoreApplication::arguments()),
           (QStringList{here + "/view 2.bmp", QDir::cleanPath(here + "/../shots/view1.jpg")}));
}

void StartupTest::WorkFolderCreatedReusedOrReported() {
  struct Case {
    const char* name;
    std::function<void(const fs::path& program)> prepare;
    QString error;  // what the error box shows, %1 the folder; "" none
    const char* folderName = "vyrn";
  };
  // The form first tries "vyrn" in the program's folder. A folder of that name is reused, while a
  // plain file there makes it fall back to "vyrn.work". An error is expected just when the last
  // name tried cannot be created either, and it names that folder.
  const Case cases[] = {
      {"created", [](const fs::path&) {}, ""},
      {"reused",
       [](const fs::path& program) {
         fs::create_directory(program / "vyrn");
         std::ofstream(program / "vyrn" / "keep.txt") << "kept";
       },
       ""},
      {"parent missing", [](const fs::path& program) { fs::remove_all(program); },
       QString("Cannot create folder \"%1\". ") + std::strerror(ENOENT)},
      // The batch tool's executable is named like the work folder and sits beside the program.
      {"batch tool in the way", [](const fs::path& program) { std::ofstream(program / "vyrn") << "x"; },
       "", "vyrn.work"},
      {"both names taken",
       [](const fs::path& program) {
         std::ofstream(program / "vyrn") << "x";
         std::ofstream(program / "vyrn.work") << "x";
       },
       QString("Cannot create folder \"%1\". ") + std::strerror(EEXIST), "vyrn.work"},
  };
  for (const Case& c : cases) {
    vyrn::test::FakeServices services;
    const fs::path program = services.Folder.toStdString();
    // Runs before the form is built, because the constructor is what creates the work folder.
    c.prepare(program);
    TForm1 form(services);
    const QString folder = QString::fromStdString((program / c.folderName).string());
    // WorkFolder holds the chosen path even when creating it failed.
    QCOMPARE(QString::fromStdString(form.State.WorkFolder), folder);
    QCOMPARE(services.Errors, c.error.isEmpty() ? QStringList() : QStringList{c.error.arg(folder)});
    if (c.error.isEmpty()) QVERIFY2(fs::is_directory(program / c.folderName), c.name);
    if (std::string(c.name) == "reused")
      QCOMPARE(QString::fromStdString(vyrn::test::ReadFileBytes(program / "vyrn" / "keep.txt")),
               QString("kept"));
    // Start-up goes on after the report.
    QCOMPARE(form.State.AngleValue, std::int64_t{16667});
    QCOMPARE(form.State.OutputHeight, 800);
    QCOMPARE(form.State.StopFlag, std::uint8_t{1});
  }
}

void StartupTest::WorkFolderOfAnInstalledProgramIsInTheUsersCache() {
  struct Case {
    const char* name;
    std::function<void(const fs::path& program, const fs::path& cache)> prepare;
    bool inCache;  // else the program's own "vyrn" folder
    QString error = "";  // %1 the folder
  };
  // With the program's folder read-only, the work folder moves to "vyrn-merger" in the user's
  // cache, unless a "vyrn" folder already exists beside the program. A plain file called "vyrn"
  // does not count as one. In the last case the cache path itself is a file, so creating a folder
  // below it fails with ENOTDIR.
  const Case cases[] = {
      // Installed under /usr: the batch tool beside the program and no cache folder yet.
      {"installed", [](const fs::path& program, const fs::path&) { std::ofstream(program / "vyrn") << "x"; }, true},
      {"reused",
       [](const fs::path&, const fs::path& cache) {
         fs::create_directories(cache / "vyrn-merger");
         std::ofstream(cache / "vyrn-merger" / "keep.txt") << "kept";
       },
       true},
      {"a work folder already in the program's folder", [](const fs::path& program,
                                                          const fs::path&) { fs::create_directory(program / "vyrn"); },
       false},
      {"cache blocked by a file",
       [](const fs::path&, const fs::path& cache) { std::ofstream(cache.string()) << "x"; }, true,
       QString("Cannot create folder \"%1\". ") + std::strerror(ENOTDIR)},
  };
  for (const Case& c : cases) {
    vyrn::test::FakeServices services;
    services.FolderIsReadOnly = true;
    const fs::path program = services.Folder.toStdString(), cache = services.Cache.toStdString();
    c.prepare(program, cache);
    TForm1 form(services);
    const fs::path folder = c.inCache ? cache / "vyrn-merger" : program / "vyrn";
    QCOMPARE(QString::fromStdString(form.State.WorkFolder), QString::fromStdString(folder.string()));
    QCOMPARE(services.Errors, c.error.isEmpty() ? QStringList() : QStringList{c.error.arg(folder.c_str())});
    // With an error there is no folder to inspect or to clean.
    if (!c.error.isEmpty()) continue;
    QVERIFY2(fs::is_directory(folder), c.name);
    if (std::string(c.name) == "installed") {
      // Created with its parents, private to the user as the cache folder should be.
      struct stat st {};
      // Checked in this case alone, since here the form had to create the cache folder itself; in
      // "reused" the test made it, with the default permissions. The mask 0777 drops the file type
      // bits of st_mode.
      QCOMPARE(::stat(cache.c_str(), &st), 0);
      QCOMPARE(st.st_mode & 0777, 0700u);
    }
    if (std::string(c.name) == "reused")
      QCOMPARE(QString::fromStdString(vyrn::test::ReadFileBytes(folder / "keep.txt")), QString("kept"));
    // Shutdown cleans the work files where they are.
    std::ofstream(folder / "x1.gjs") << "x";
    // Shutdown removes files numbered from 1 to PhotoCount, so a count of 1 is needed for x1.gjs
    // to be deleted.
    form.State.PhotoCount = 1;
    form.FormClose();
    QVERIFY(!fs::exists(folder / "x1.gjs"));
  }
}

void StartupTest::UserCacheFolderFollowsXdg() {
  vyrn::QtWindowServices services;
  // The environment belongs to the whole process, so the old value is put back afterwards. qgetenv
  // gives an empty array both for an unset and for an empty variable, which is why wasSet is kept
  // separately.
  const QByteArray saved = qgetenv("XDG_CACHE_HOME");
  const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
  const QString home = QDir::homePath();
  const struct {
    const char* value;  // nullptr: unset
    QString folder;
  } cases[] = {{nullptr, home + "/.cache"},
               {"", home + "/.cache"},
               {"relative/cache", home + "/.cache"},  // only an absolute path counts
               {"/var/tmp/c/", "/var/tmp/c"}};
  for (const auto& c : cases) {
    if (c.value == nullptr)
      qunsetenv("XDG_CACHE_HOME");
    else
      qputenv("XDG_CACHE_HOME", c.value);
    QCOMPARE(services.UserCacheFolder(), c.folder);
  }
  if (wasSet)
    qputenv("XDG_CACHE_HOME", saved);
  else
    qunsetenv("XDG_CACHE_HOME");

  // A missing folder is not read-only: creating the work folder there fails as it always did.
  const fs::path scratch = vyrn::test::ScratchDir("read-only");
  QVERIFY(!services.FolderReadOnly(QString::fromStdString((scratch / "missing").string())));
  QVERIFY(!services.FolderReadOnly(QString::fromStdString(scratch.string())));
  fs::permissions(scratch, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(scratch.c_str(), W_OK) != 0)  // root writes anywhere
    QVERIFY(services.FolderReadOnly(QString::fromStdString(scratch.string())));
  // Gives the write permission back so that the scratch folder can be emptied or removed later.
  fs::permissions(scratch, fs::perms::owner_all);
}

void StartupTest::ShutdownDeletesExactlyTheNumberedWorkFiles() {
  // With a count of 5, x1, x2, x4 and x5 go, and the gap at x3 must not raise an error. x0 and x6
  // lie just outside the range, and the other names differ in case, ending or letter. With a count
  // of 0 all nine files stay.
  for (int photoCount : {0, 5}) {
    Window w;
    const fs::path folder = w.form->State.WorkFolder;
    const char* files[] = {"x1.gjs", "x2.gjs", "x4.gjs", "x5.gjs", "x6.gjs", "x0.gjs", "X1.gjs", "x1.gjs.bak", "y1.gjs"};
    for (const char* name : files) std::ofstream(folder / name) << name;  // x3 is missing
    // Handed over to the window, which has to delete it on closing. The QPointer turns null when
    // that happens, and Form2 itself must be cleared too, so that no dangling pointer is left.
    QPointer<TForm2> splash = new TForm2();
    w.form->Form2 = splash;
    w.form->State.PhotoCount = photoCount;
    w.form->State.WorkPicture = vyrn::Picture(4, 4);
    w.form->State.StopFlag = 0;

    QVERIFY(w.form->close());
    QVERIFY(w.services.Errors.isEmpty());
    QStringList left;
    for (const auto& entry : fs::directory_iterator(folder)) left << QString::fromStdString(entry.path().filename());
    // A directory is listed in no particular order, so both lists are sorted the same way before
    // they are compared.
    left.sort();
    QStringList expected = {"X1.gjs", "x0.gjs", "x1.gjs.bak", "x6.gjs", "y1.gjs"};
    if (photoCount == 0) expected << "x1.gjs" << "x2.gjs" << "x4.gjs" << "x5.gjs";
    expected.sort();
    QCOMPARE(left, expected);
    QVERIFY(fs::is_directory(folder));  // the folder itself stays
    QCOMPARE(w.form->State.StopFlag, std::uint8_t{1});
    QVERIFY(w.form->State.WorkPicture.Empty());
    QVERIFY(splash.isNull());
    QVERIFY(w.form->Form2 == nullptr);
  }
}

void StartupTest::CloseDuringAPreviewWaitsForItToReturn() {
  Window w;
  TForm1& f = *w.form;
  f.State.StopFlag = 0;
  f.State.WorkPicture = vyrn::Picture(2, 2);
  // Stands in for a running preview: while the scope lives, the window believes one is under way.
  // It sits in a unique_ptr so that the test can end it at a chosen moment.
  auto scope = std::make_unique<TForm1::PreviewScope>(f);
  // close() returns false because the window refuses to go while the preview is still on the
  // stack. It asks the preview to stop through StopFlag and remembers the wish in PendingClose.
  QVERIFY(!f.close());
  QVERIFY(f.isVisible());
  QCOMPARE(f.State.StopFlag, std::uint8_t{1});
  QVERIFY(!f.State.WorkPicture.Empty());  // shutdown has not run yet
  QVERIFY(f.PendingClose);
  scope.reset();
  // Ending the scope lets the remembered close go ahead, possibly only once the event loop runs
  // again, hence the polling.
  QTRY_VERIFY(!f.isVisible());
  QVERIFY(f.State.WorkPicture.Empty());
  QVERIFY(!f.PendingClose);
}

// The program's command line as a desktop could hand it over: Qt's own options among the photos.
// The test's own arguments go to QTest as usual.
int main(int argc, char** argv) {
  // Writable arrays, because QApplication takes char** and not const char**.
  char platform[] = "-platform", offscreen[] = "offscreen", style[] = "-style", fusion[] = "Fusion";
  char photo1[] = "view 2.bmp", photo2[] = "../shots/view1.jpg";
  char* programArgs[] = {argv[0], platform, offscreen, photo1, style, fusion, photo2, nullptr};
  // Counts the entries before the closing nullptr. QApplication keeps a reference to this variable
  // and to the array, so both must outlive `app`.
  int programArgc = 7;
  QApplication app(programArgc, programArgs);
  // Text is laid out for 96 DPI whatever the screen reports, so sizes that depend on fonts do not
  // vary between machines.
  app.setAttribute(Qt::AA_Use96Dpi, true);
  StartupTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "StartupTest.moc"
