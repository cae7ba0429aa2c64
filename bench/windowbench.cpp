// SPDX-License-Identifier: GPL-3.0-or-later
// tessellon-window-bench: how the window answers while its jobs run.
//
// Drives the real dialogs (boxes, choosers and the PDF options answered by
// their hooks) and, for each job, measures the longest gap between turns
// of the window's event loop (a timer that wants to tick every 5 ms) while
// the job runs, and the time from Cancel to the job's end. Run it on the
// offscreen platform:
//
//   QT_QPA_PLATFORM=offscreen tessellon-window-bench [FOLDER [JOB...]]
//
// FOLDER (default: a temporary one) receives about 800 MB of files; JOBs
// (building, sharing, exporting, adding, planes, planes8, stacking; default
// all) pick the rows; planes and planes8 report the process's peak memory,
// which means most for a job run alone.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <functional>
#include <memory>
#include <random>

#include "core/print/printlayout.h"
#include "gui/filechooser.h"
#include "gui/imposergui.h"
#include "gui/kausngui.h"
#include "gui/messagebox.h"
#include "gui/nausngui.h"
#include "gui/pdfoptionsdialog.h"
#include "gui/sharerunner.h"

namespace {

// The longest gap between ticks of a timer that wants to tick every 5 ms.
class StallMeter {
 public:
  StallMeter() {
    clock.start();
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      worst = std::max(worst, now - last);
      last = now;
    });
    timer.start(5);
  }
  double longestMs() const { return static_cast<double>(worst); }

 private:
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 worst = 0;
};

// Turns the event loop until `done` or the time is up; false when it is.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 600000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

QAbstractButton* button(QWidget* parent, const QString& text) {
  for (auto* b : parent->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  std::fprintf(stderr, "no button %s\n", qPrintable(text));
  std::exit(1);
}

QProgressDialog* visibleProgress() {
  for (QWidget* widget : QApplication::allWidgets())
    if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible())
      return progress;
  return nullptr;
}

// Presses Cancel on the first progress dialog `afterMs` after it shows,
// and notes when; nothing once it is gone (a job that ended first).
class Canceller {
 public:
  explicit Canceller(int afterMs) {
    shot.setSingleShot(true);
    QObject::connect(&poll, &QTimer::timeout, [this, afterMs] {
      if (!visibleProgress()) return;
      poll.stop();
      shot.start(afterMs);
    });
    QObject::connect(&shot, &QTimer::timeout, [this] {
      QProgressDialog* shown = visibleProgress();
      if (!shown) return;
      pressed.start();
      done = true;
      if (auto* cancel = shown->findChild<QPushButton*>()) {
        cancel->click();
      } else {
        shown->cancel();
      }
    });
    poll.start(2);
  }
  QElapsedTimer pressed;
  bool done = false;

 private:
  QTimer poll;
  QTimer shot;
};

struct Row {
  std::string job;
  double jobSeconds = 0;
  double stallMs = 0;
  double cancelStallMs = 0;
  double cancelMs = -1;
};

void print(const Row& row) {
  std::printf("| %s | %.2f | %.0f | %s | %s |\n", row.job.c_str(), row.jobSeconds, row.stallMs,
              row.cancelMs < 0 ? "-" : qPrintable(QString::number(row.cancelMs, 'f', 0)),
              row.cancelMs < 0 ? "-" : qPrintable(QString::number(row.cancelStallMs, 'f', 0)));
  std::fflush(stdout);
}

// Presses `job` and turns the event loop until a message box says how it
// ended; the time and the longest stall go into `row`.
void untilItSays(QAbstractButton* job, const int& boxes, Row& row) {
  const int before = boxes;
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  job->click();
  waitFor([&] { return boxes > before; });
  row.jobSeconds = clock.elapsed() / 1000.0;
  row.stallMs = meter.longestMs();
}

QString randomPicture(const QString& file, int side) {
  QImage picture(side, side, QImage::Format_RGB32);
  std::mt19937 engine(5);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) picture.setPixel(x, y, engine() % 2 ? 0xFF000000u : ~0u);
  picture.save(file);
  return file;
}

void setSecret(QWidget* dialog, const QString& file) {
  dialog->findChild<QLineEdit*>(QStringLiteral("fileEdit"))->setText(file);
}

// Shows the superimpose dialog and adds `shares` with its Add button, the
// chooser answered by its hook; returns once they are read and stacked.
void addThroughTheChooser(ImposerGUI& dialog, const QStringList& shares) {
  dialog.show();
  FileChooser::setHook(
      [&](FileChooser::Kind, const QString&, const QString&, const QString&) { return shares; });
  button(&dialog, QStringLiteral("Add"))->click();
  waitFor([&] { return !dialog.busy(); });
  FileChooser::setHook({});
}

// Building 16 of 20 while the plan waits for it; closing the dialog stops
// the build.
Row building(const QString& secret) {
  Row row{"building the basis, 16 of 20 (plan)"};
  {
    auto dialog = std::make_unique<KausNGUI>();
    dialog->show();
    setSecret(dialog.get(), secret);
    auto* figures = dialog->findChild<QLabel*>(QStringLiteral("figuresLabel"));
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    dialog->findChild<QSpinBox*>(QStringLiteral("nSpin"))->setValue(20);
    dialog->findChild<QSpinBox*>(QStringLiteral("kSpin"))->setValue(16);
    waitFor([&] { return figures->text().contains(QStringLiteral("Working out")); });
    waitFor([&] { return !figures->text().contains(QStringLiteral("Working out")); });
    row.jobSeconds = clock.elapsed() / 1000.0;
    row.stallMs = meter.longestMs();
  }
  {
    auto dialog = std::make_unique<KausNGUI>();
    dialog->show();
    setSecret(dialog.get(), secret);
    dialog->findChild<QSpinBox*>(QStringLiteral("nSpin"))->setValue(20);
    dialog->findChild<QSpinBox*>(QStringLiteral("kSpin"))->setValue(16);
    QElapsedTimer wait;
    wait.start();
    waitFor([&] { return wait.elapsed() > 500; });
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    dialog.reset();  // stops the build and waits for it
    row.cancelMs = static_cast<double>(clock.elapsed());
    row.cancelStallMs = static_cast<double>(clock.elapsed());
  }
  return row;
}

// Eight 24-bit shares, 2 of 8, of a 1536 x 1536 secret (each 4608 x 4608,
// 64 MB); the second time Cancel is pressed 150 ms into the job.
Row sharing(const QString& secret, const QString& folder) {
  Row row{"sharing, 2 of 8, 24-bit BMP, 1536 x 1536"};
  KausNGUI dialog;
  dialog.show();
  setSecret(&dialog, secret);
  dialog.findChild<QSpinBox*>(QStringLiteral("nSpin"))->setValue(8);
  dialog.findChild<QSpinBox*>(QStringLiteral("kSpin"))->setValue(2);
  dialog.findChild<QLineEdit*>(QStringLiteral("folderEdit"))->setText(folder);
  waitFor([&] { return button(&dialog, QStringLiteral("Share"))->isEnabled(); });
  {
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    button(&dialog, QStringLiteral("Share"))->click();
    row.jobSeconds = clock.elapsed() / 1000.0;
    row.stallMs = meter.longestMs();
  }
  dialog.show();
  {
    Canceller canceller(150);
    StallMeter meter;
    button(&dialog, QStringLiteral("Share"))->click();
    if (canceller.done) row.cancelMs = static_cast<double>(canceller.pressed.elapsed());
    row.cancelStallMs = meter.longestMs();
  }
  return row;
}

// Eight shares of 999 x 999 (about the most that prints on A4) as a PDF;
// the second time Cancel is pressed 40 ms in.
Row exporting(const QStringList& shares, const QString& folder, int* boxes) {
  Row row{"exporting 8 shares of 999 x 999 as PDF"};
  ImposerGUI dialog;
  addThroughTheChooser(dialog, shares);
  PdfOptionsDialog::setHook([](const PrintOptions& initial) {
    PrintOptions chosen = initial;
    chosen.fit = true;
    return std::optional<PrintOptions>(chosen);
  });
  FileChooser::setHook([&](FileChooser::Kind, const QString&, const QString&, const QString&) {
    return QStringList{QDir(folder).filePath(QStringLiteral("shares.pdf"))};
  });
  untilItSays(button(&dialog, QStringLiteral("Export PDF…")), *boxes, row);
  {
    const int before = *boxes;
    Canceller canceller(40);
    StallMeter meter;
    button(&dialog, QStringLiteral("Export PDF…"))->click();
    // Cancelled, the job says nothing; done before the Cancel, it does.
    waitFor([&] { return *boxes > before || (canceller.done && !visibleProgress()); });
    if (canceller.done) row.cancelMs = static_cast<double>(canceller.pressed.elapsed());
    row.cancelStallMs = meter.longestMs();
  }
  PdfOptionsDialog::setHook({});
  FileChooser::setHook({});
  return row;
}

// Four 24-bit pictures of 4096 x 4096 (48 MB each) added to the list at
// once, until the stack is shown.
Row adding(const QString& folder) {
  Row row{"adding four 4096 x 4096 shares to stack"};
  QStringList shares;
  for (int i = 1; i <= 4; ++i)
    shares << randomPicture(QDir(folder).filePath(QStringLiteral("big%1.bmp").arg(i)), 4096);
  ImposerGUI dialog;
  StallMeter meter;
  QElapsedTimer clock;
  clock.start();
  addThroughTheChooser(dialog, shares);
  row.jobSeconds = clock.elapsed() / 1000.0;
  row.stallMs = meter.longestMs();
  for (const QString& share : shares) QFile::remove(share);
  return row;
}

// The process's memory from /proc/self/status: "VmRSS" now, "VmHWM" its
// peak; in MB.
double memoryMb(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field))
      return line.mid(static_cast<int>(std::strlen(field)) + 1)
                 .trimmed()
                 .split(' ')
                 .value(0)
                 .toDouble() /
             1024;
  return 0;
}

// `count` 1-bit PNG shares of `size` added and their stack shown, then
// zoomed to 2: the window's peak memory above what it held before goes to
// `peakMb` (the process's high-water mark, so a job is measured alone).
// Four of 8000 x 4000 are what `share kofk --participants 4 --format png`
// writes for a 2000 x 2000 secret; eight of 14400 x 7200 what k of k among
// 8 writes for 900 x 900 in the square layout.
Row planes(const QString& folder, int count, QSize size, double* peakMb) {
  Row row{QStringLiteral("adding %1 1-bit PNG shares of %2 x %3, then zoom 2")
              .arg(count)
              .arg(size.width())
              .arg(size.height())
              .toStdString()};
  QStringList shares;
  std::mt19937 engine(9);
  for (int i = 1; i <= count; ++i) {
    QImage picture(size, QImage::Format_Mono);
    picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < picture.height(); ++y) {
      uchar* line = picture.scanLine(y);
      for (int x = 0; x < picture.bytesPerLine(); ++x) line[x] = static_cast<uchar>(engine());
    }
    shares << QDir(folder).filePath(QStringLiteral("plane%1.png").arg(i));
    picture.save(shares.last());
  }
  const double before = memoryMb("VmRSS:");
  {
    ImposerGUI dialog;
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    addThroughTheChooser(dialog, shares);
    dialog.findChild<QSlider*>(QStringLiteral("Zoom"))->setValue(2);
    waitFor([&] { return !dialog.busy(); });
    row.jobSeconds = clock.elapsed() / 1000.0;
    row.stallMs = meter.longestMs();
  }
  *peakMb = memoryMb("VmHWM:") - before;
  for (const QString& share : shares) QFile::remove(share);
  return row;
}

// Two 1024 x 1024 shares, the zoom slider moved from 1 to 8 a step at a
// time; then the stack saved at zoom 8 (8192 x 8192, 192 MB as BMP).
std::pair<Row, Row> stacking(const QStringList& shares, const QString& folder, int* boxes) {
  Row zoom{"zooming a 1024 x 1024 stack from 1 to 8"};
  Row save{"saving that stack at zoom 8"};
  ImposerGUI dialog;
  addThroughTheChooser(dialog, shares);
  auto* slider = dialog.findChild<QSlider*>(QStringLiteral("Zoom"));
  {
    StallMeter meter;
    QElapsedTimer clock;
    clock.start();
    for (int step = 2; step <= 8; ++step) slider->setValue(step);
    waitFor([&] { return !dialog.busy(); });
    zoom.jobSeconds = clock.elapsed() / 1000.0;
    zoom.stallMs = meter.longestMs();
  }
  FileChooser::setHook([&](FileChooser::Kind, const QString&, const QString&, const QString&) {
    return QStringList{QDir(folder).filePath(QStringLiteral("stack.bmp"))};
  });
  untilItSays(button(&dialog, QStringLiteral("Save")), *boxes, save);
  FileChooser::setHook({});
  return {zoom, save};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("tessellon-window-bench"));
  QTemporaryDir temporary;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
  QDir().mkpath(folder);
  int boxes = 0;
  MessageBox::setHook([&](const MessageBox::Shown& shown) {
    ++boxes;
    if (shown.title != QLatin1String("Success") && shown.title != QLatin1String("Exported") &&
        shown.title != QLatin1String("Saved") && shown.title != QLatin1String("Replace the file?"))
      std::fprintf(stderr, "box: %s: %s\n", qPrintable(shown.title), qPrintable(shown.text));
    for (const char* answer : {"Yes", "OK"})
      if (shown.buttons.contains(QLatin1String(answer))) return QString::fromLatin1(answer);
    return QString();
  });
  ShareRunner::setShowAfter(0);
  const QString secret = randomPicture(QDir(folder).filePath(QStringLiteral("secret.png")), 1024);
  QStringList jobs;
  for (int i = 2; i < argc; ++i) jobs << QString::fromLocal8Bit(argv[i]);
  const auto wanted = [&](const char* job) {
    return jobs.isEmpty() || jobs.contains(QLatin1String(job));
  };
  std::printf(
      "| job | job s | longest stall ms | Cancel to end ms | longest stall after Cancel ms |\n");
  std::printf("|---|---|---|---|---|\n");
  if (wanted("building")) print(building(secret));
  if (wanted("sharing"))
    print(sharing(randomPicture(QDir(folder).filePath(QStringLiteral("large.png")), 1536), folder));
  if (wanted("exporting")) {
    // Shares that print at a readable dot size: 2 of 8 of 333 x 333.
    const QString small = QDir(folder).filePath(QStringLiteral("small"));
    QDir().mkpath(small);
    sharing(randomPicture(QDir(small).filePath(QStringLiteral("secret.png")), 333), small);
    QStringList shares;
    for (int i = 1; i <= 8; ++i)
      shares << QDir(small).filePath(QStringLiteral("Share%1.bmp").arg(i));
    print(exporting(shares, small, &boxes));
  }
  if (wanted("adding")) print(adding(folder));
  double planesPeakMb = 0;
  if (wanted("planes")) print(planes(folder, 4, QSize(8000, 4000), &planesPeakMb));
  double eightPeakMb = 0;
  if (wanted("planes8")) print(planes(folder, 8, QSize(14400, 7200), &eightPeakMb));
  if (wanted("stacking")) {
    const QStringList two{randomPicture(QDir(folder).filePath(QStringLiteral("a.png")), 1024),
                          randomPicture(QDir(folder).filePath(QStringLiteral("b.png")), 1024)};
    const auto [zoom, save] = stacking(two, folder, &boxes);
    print(zoom);
    print(save);
  }
  MessageBox::setHook({});
  if (wanted("planes"))
    std::printf(
        "\nThe window's peak over the four 8000 x 4000 shares: %.0f MB above what it held "
        "before.\n",
        planesPeakMb);
  if (wanted("planes8"))
    std::printf(
        "\nThe window's peak over the eight 14400 x 7200 shares: %.0f MB above what it held "
        "before.\n",
        eightPeakMb);
  return 0;
}
