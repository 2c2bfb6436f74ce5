// Start-up and shutdown: the splash, the work folder, the numbered work files, and a close that
// arrives while a preview pumps events.
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <cerrno>
#include <cstring>

#include "app/Controls.h"
#include "app/Unit2.h"
#include "tests/app/AppTest.h"

namespace fs = std::filesystem;
using vyrn::test::Window;

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void SplashLooksAsDesigned();
  void SplashEndsOnItsFirstTick();
  void SplashEndsOnAClickOfItsPictureButNotOfItsText();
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
  QTimer::singleShot(100, &splash, [&] {
    QTest::mouseClick(splash.Label1, Qt::LeftButton);
    timerAfterLabelClick = splash.Timer1->isActive();
    QTest::mouseClick(splash.Image1, Qt::LeftButton, {}, QPoint(10, 10));
  });
  QElapsedTimer clock;
  clock.start();
  splash.ShowUntilDone();
  QVERIFY(timerAfterLabelClick);
  QVERIFY2(clock.elapsed() < 900, qPrintable(QString::number(clock.elapsed())));
  QVERIFY(!splash.isVisible());
}

void StartupTest::WorkFolderCreatedReusedOrReported() {
  struct Case {
    const char* name;
    std::function<void(const fs::path& program)> prepare;
    QString error;  // what the error box shows, %1 the folder; "" none
    const char* folderName = "vyrn";
  };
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
    c.prepare(program);
    TForm1 form(services);
    const QString folder = QString::fromStdString((program / c.folderName).string());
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
    if (!c.error.isEmpty()) continue;
    QVERIFY2(fs::is_directory(folder), c.name);
    if (std::string(c.name) == "installed") {
      // Created with its parents, private to the user as the cache folder should be.
      struct stat st {};
      QCOMPARE(::stat(cache.c_str(), &st), 0);
      QCOMPARE(st.st_mode & 0777, 0700u);
    }
    if (std::string(c.name) == "reused")
      QCOMPARE(QString::fromStdString(vyrn::test::ReadFileBytes(folder / "keep.txt")), QString("kept"));
    // Shutdown cleans the work files where they are.
    std::ofstream(folder / "x1.gjs") << "x";
    form.State.PhotoCount = 1;
    form.FormClose();
    QVERIFY(!fs::exists(folder / "x1.gjs"));
  }
}

void StartupTest::UserCacheFolderFollowsXdg() {
  vyrn::QtWindowServices services;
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
  fs::permissions(scratch, fs::perms::owner_all);
}

void StartupTest::ShutdownDeletesExactlyTheNumberedWorkFiles() {
  for (int photoCount : {0, 5}) {
    Window w;
    const fs::path folder = w.form->State.WorkFolder;
    const char* files[] = {"x1.gjs", "x2.gjs", "x4.gjs", "x5.gjs", "x6.gjs", "x0.gjs", "X1.gjs", "x1.gjs.bak", "y1.gjs"};
    for (const char* name : files) std::ofstream(folder / name) << name;  // x3 is missing
    QPointer<TForm2> splash = new TForm2();
    w.form->Form2 = splash;
    w.form->State.PhotoCount = photoCount;
    w.form->State.WorkPicture = vyrn::Picture(4, 4);
    w.form->State.StopFlag = 0;

    QVERIFY(w.form->close());
    QVERIFY(w.services.Errors.isEmpty());
    QStringList left;
    for (const auto& entry : fs::directory_iterator(folder)) left << QString::fromStdString(entry.path().filename());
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
  auto scope = std::make_unique<TForm1::PreviewScope>(f);
  QVERIFY(!f.close());
  QVERIFY(f.isVisible());
  QCOMPARE(f.State.StopFlag, std::uint8_t{1});
  QVERIFY(!f.State.WorkPicture.Empty());  // shutdown has not run yet
  QVERIFY(f.PendingClose);
  scope.reset();
  QTRY_VERIFY(!f.isVisible());
  QVERIFY(f.State.WorkPicture.Empty());
  QVERIFY(!f.PendingClose);
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
