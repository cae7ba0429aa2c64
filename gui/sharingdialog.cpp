// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/sharingdialog.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "core/base/limits.h"
#include "core/files/picturefile.h"
#include "core/sharing/sharejob.h"
#include "gui/basiscache.h"
#include "gui/coverlist.h"
#include "gui/filechooser.h"
#include "gui/filetypebox.h"
#include "gui/jobrunner.h"
#include "gui/messagebox.h"
#include "gui/secretpanel.h"
#include "gui/sharerunner.h"

namespace {

// The one local file a drag carries, or empty.
QString droppedFile(const QMimeData* data) {
  // Exactly one URL: a drag of two files, or of none, gives nothing.
  if (!data || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().first();
  if (!url.isLocalFile()) return {};
  const QString file = url.toLocalFile();
  // A folder or a missing path gives nothing.
  return QFileInfo(file).isFile() ? file : QString();
}

}  // namespace

// A top-level dialog whose widgets are made here without parents; addCommonRows() and the caller's
// own layout place them, and finishConstruction() puts back the saved options and makes the first
// plan.
SharingDialog::SharingDialog(const QString& settingsKey, const QString& title)
    : QDialog(nullptr),
      fileEdit(new QLineEdit),
      squareCheck(new QCheckBox),
      openButton(new QPushButton(tr("Open"))),
      shareButton(new QPushButton(tr("Share"))),
      cancelButton(new QPushButton(tr("Cancel"))),
      fileTypeBox(new FileTypeBox),
      sizeCheck(new QCheckBox(tr("Shares the size of the secret"))),
      secretPanel(new SecretPanel),
      folderEdit(new QLineEdit),
      coverList(new CoverList),
      bases(new BasisCache(this)),
      planTimer(new QTimer(this)),
      key(settingsKey) {
  // Two runners, so a preview can run, or be cancelled, while shares are written, and the other
  // way round.
  previewJobs = new JobRunner(this);
  shareJobs = new JobRunner(this);
  setWindowTitle(title);
  setAcceptDrops(true);
  // Names for tests and accessibility tools.
  fileEdit->setObjectName(QStringLiteral("fileEdit"));
  squareCheck->setObjectName(QStringLiteral("squareCheck"));
  sizeCheck->setObjectName(QStringLiteral("sizeInvariantCheck"));
  folderEdit->setObjectName(QStringLiteral("folderEdit"));
  fileEdit->setToolTip(
      tr("The picture to share, e.g. %1. Type its name, press Open, or drop "
         "it on this window.")
          .arg(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Pictures/logo.png"))));
  squareCheck->setToolTip(
      tr("Square sub-pixel blocks, so the revealed secret keeps its "
         "proportions (may cost a few padding sub-pixels)"));
  sizeCheck->setToolTip(
      tr("Each share as large as the secret: one pixel per secret pixel, "
         "at a lower contrast on average"));
  folderEdit->setPlaceholderText(tr("beside the secret"));
  folderEdit->setToolTip(tr("The folder the shares are written to, e.g. %1; left empty, they "
                            "go beside the secret")
                             .arg(QDir::toNativeSeparators(QDir::homePath())));
  // Enter anywhere in the dialog shares; the other buttons take Enter only
  // when they have the focus.
  for (QPushButton* b : {openButton, cancelButton}) b->setAutoDefault(false);
  openButton->setToolTip(tr("Choose the secret picture"));
  cancelButton->setToolTip(tr("Close this dialog; nothing is shared"));
  fileTypeBox->setToolTip(
      tr("The shares' file type: 24-bit BMP, 1-bit BMP (eight times "
         "smaller) or 1-bit PNG, which also says which set it belongs to"));
  shareButton->setDefault(true);
  shareButton->setToolTip(tr("Write one share picture per participant (Enter)"));

  // Blocks have no shape when each pixel is one pixel: the box is off and
  // unticked meanwhile, and gets its tick back after.
  connect(sizeCheck, &QCheckBox::toggled, this, &SharingDialog::showSquareFor);
  // A new name goes to the panel, whose changed signal replans in turn.
  connect(fileEdit, &QLineEdit::textChanged, secretPanel, &SecretPanel::setSecretFile);
  connect(folderEdit, &QLineEdit::textChanged, this, &SharingDialog::replan);
  connect(secretPanel, &SecretPanel::changed, this, &SharingDialog::replan);
  connect(squareCheck, &QCheckBox::toggled, this, &SharingDialog::replan);
  connect(sizeCheck, &QCheckBox::toggled, this, &SharingDialog::replan);
  connect(fileTypeBox, &QComboBox::currentIndexChanged, this, &SharingDialog::replan);
  connect(coverList, &CoverList::changed, this, &SharingDialog::replan);
  connect(cancelButton, &QPushButton::clicked, this, &SharingDialog::accept);
  // Each replan() restarts the 200 ms timer, so a burst of edits, such as typing a folder name,
  // ends in a single plan 200 ms after the last key.
  planTimer->setSingleShot(true);
  planTimer->setInterval(200);
  connect(planTimer, &QTimer::timeout, this, &SharingDialog::planNow);
  // A finished basis build plans at once, with no delay.
  connect(bases, &BasisCache::ready, this, &SharingDialog::planNow);
}

void SharingDialog::addCommonRows(QBoxLayout* layout, QWidget* extraOption) {
  auto* fileTypeRow = new QHBoxLayout;
  fileTypeRow->addWidget(new QLabel(tr("File type")));
  fileTypeRow->addWidget(fileTypeBox);
  fileTypeRow->addWidget(sizeCheck);
  if (extraOption) fileTypeRow->addWidget(extraOption);
  fileTypeRow->addStretch();
  layout->addLayout(fileTypeRow);

  auto* folderButton = new QPushButton(tr("Folder…"));
  folderButton->setAutoDefault(false);
  folderButton->setToolTip(tr("Choose the folder the shares are written to"));
  connect(folderButton, &QPushButton::clicked, this, &SharingDialog::chooseFolder);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(new QLabel(tr("Shares go to")));
  folderRow->addWidget(folderEdit, 1);
  folderRow->addWidget(folderButton);
  layout->addLayout(folderRow);
  layout->addWidget(coverList);

  // The panel comes last, below the cover list.
  layout->addWidget(secretPanel);
}

void SharingDialog::followLayoutWithTab() {
  // The toolkit's order is that of creation: the widgets of this class
  // first, then those a subclass adds, which jumps about the window.
  // Reading order instead: rows from the top (widgets whose heights
  // overlap share a row, so a tall list and the buttons beside it are one),
  // and left to right within a row.
  struct Stop {
    QWidget* widget;
    QRect place;
  };
  std::vector<Stop> stops;
  // findChildren() searches the whole tree, so widgets in nested layouts and boxes count too.
  for (QWidget* widget : findChildren<QWidget*>()) {
    // A spin box's line edit passes its focus on to the box.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(this) ||
        widget->focusProxy())
      continue;
    stops.push_back({widget, QRect(widget->mapTo(this, QPoint(0, 0)), widget->size())});
  }
  // By top only; the order within a row is set below.
  std::sort(stops.begin(), stops.end(),
            [](const Stop& a, const Stop& b) { return a.place.top() < b.place.top(); });
  // Rows grow while a widget's top lies within the lowest bottom seen so far: a list from 0 to 100
  // and buttons at 40 and 70 form one row, and a widget at 110 starts the next.
  for (std::size_t first = 0; first < stops.size();) {
    int bottom = stops[first].place.bottom();
    std::size_t end = first + 1;
    while (end < stops.size() && stops[end].place.top() <= bottom)
      bottom = std::max(bottom, stops[end++].place.bottom());
    // Left to right, then top to bottom, so buttons stacked beside a list are visited in turn.
    std::sort(stops.begin() + static_cast<std::ptrdiff_t>(first),
              stops.begin() + static_cast<std::ptrdiff_t>(end), [](const Stop& a, const Stop& b) {
                return std::pair(a.place.left(), a.place.top()) <
                       std::pair(b.place.left(), b.place.top());
              });
    first = end;
  }
  // Chained pairwise in the sorted order.
  for (std::size_t i = 1; i < stops.size(); ++i) setTabOrder(stops[i - 1].widget, stops[i].widget);
}

// Reads the options shareEnded() saved under the same settings group.
void SharingDialog::finishConstruction() {
  QSettings settings;
  settings.beginGroup(key);
  // Signals stay quiet while the options are put back; one plan follows.
  const QSignalBlocker blockSquare(squareCheck);
  const QSignalBlocker blockSize(sizeCheck);
  squareCheck->setChecked(settings.value(QStringLiteral("square"), false).toBool());
  sizeCheck->setChecked(settings.value(QStringLiteral("sizeOfSecret"), false).toBool());
  // The conversion and the folder of the last set written.
  Conversion conversion;
  const QString mode = settings.value(QStringLiteral("conversion")).toString();
  // A missing or unknown mode reads as Exact.
  conversion.mode = mode == QLatin1String("threshold") ? Conversion::Mode::Threshold
                    : mode == QLatin1String("dither")  ? Conversion::Mode::Dither
                                                       : Conversion::Mode::Exact;
  // Missing gives 128; stored values are clamped to 1..255, so 0 reads as 1 and 300 as 255.
  conversion.threshold =
      std::clamp(settings.value(QStringLiteral("threshold"), 128).toInt(), 1, 255);
  conversion.invert = settings.value(QStringLiteral("invert"), false).toBool();
  conversion.colour = settings.value(QStringLiteral("colour"), false).toBool();
  {
    // Only while the conversion is set: the panel's changed signal would otherwise replan.
    const QSignalBlocker quiet(secretPanel);
    secretPanel->setConversion(conversion);
  }
  // The folder field is not blocked, so its change starts the timer; planNow() below stops it
  // again.
  folderEdit->setText(settings.value(QStringLiteral("outputFolder")).toString());
  // Needed before showSquareFor(false), which ticks the box from squareWanted.
  squareWanted = squareCheck->isChecked();
  showSquareFor(sizeCheck->isChecked());
  // Inside the group, so the extra options are read from the same key.
  loadOptions(settings);
  settings.endGroup();
  // The single plan the blocked signals held back.
  planNow();
}

void SharingDialog::setSecret(const QString& file) { fileEdit->setText(file); }

QString SharingDialog::outputFolder() const { return folderEdit->text().trimmed(); }

// The tick is remembered only while the box is enabled, so a second call with true keeps it:
// ticked, then size on, gives squareWanted true and an unticked, disabled box; size off ticks it
// again.
void SharingDialog::showSquareFor(bool sizeOfSecret) {
  if (sizeOfSecret) {
    if (squareCheck->isEnabled()) squareWanted = squareCheck->isChecked();
    squareCheck->setChecked(false);
  } else {
    squareCheck->setChecked(squareWanted);
  }
  squareCheck->setDisabled(sizeOfSecret);
}

bool SharingDialog::forceSquare() const {
  // A tick counts only while shares are not the secret's size.
  return squareCheck->isChecked() && !sizeCheck->isChecked();
}

void SharingDialog::chooseSecret() { FileChooser::chooseSecret(this, fileEdit); }

void SharingDialog::chooseFolder() {
  // An empty field starts at the last folder chosen, or at home.
  const QString start =
      outputFolder().isEmpty() ? FileChooser::lastFolder(QDir::homePath()) : outputFolder();
  const QString folder =
      FileChooser::folderName(this, tr("Choose the folder for the shares"), start);
  if (folder.isEmpty()) return;
  FileChooser::rememberFolder(folder);
  folderEdit->setText(folder);
}

// Debounced: planNow() runs once the timer runs out.
void SharingDialog::replan() { planTimer->start(); }

ShareRequest SharingDialog::requestOf(const SchemeParameters& parameters) const {
  ShareRequest request;
  request.scheme = parameters;
  request.secretFile = fileEdit->text();
  request.outputDirectory = outputFolder();
  request.format = fileTypeBox->format();
  request.conversion = secretPanel->conversion();
  request.covers = coverList->covers();
  // Without a choice of the user's, the format picks the blocks: square
  // ones where the file can say its pixels are stretched.
  request.forceSquare = forceSquare();
  // Same size as the secret wins; then square blocks; otherwise the format's default.
  request.layout = sizeCheck->isChecked() ? ShareLayout::SizeInvariant
                   : request.forceSquare  ? ShareLayout::Expanded
                                          : defaultLayout(request.format);
  return request;
}

void SharingDialog::planNow() {
  // Stopped, since planNow() may be called directly while a replan is pending.
  planTimer->stop();
  SchemeParameters parameters;
  Refusal refusal;
  // A choice that cannot be shared keeps Share enabled: pressing it says
  // why, as it always has.
  if (!schemeParameters(&parameters, &refusal)) {
    secretPanel->showProblem(refusal.text);
    shareButton->setEnabled(true);
    return;
  }
  if (!secretPanel->secretSize().isValid()) {
    // What is wrong with the name shows as soon as it is typed.
    secretPanel->showProblem(secretPanel->readProblem().isEmpty()
                                 ? tr("Choose a picture to see what sharing it takes.")
                                 : secretPanel->readProblem());
    shareButton->setEnabled(true);
    return;
  }
  // A folder that cannot take the shares is said here, not after Share.
  if (const QString folder = outputFolder(); !folder.isEmpty()) {
    const QFileInfo info(folder);
    QString problem;
    if (!info.exists())
      problem = tr("The folder \"%1\" does not exist: choose another, or create it first.")
                    .arg(QDir::toNativeSeparators(folder));
    else if (!info.isDir())
      problem = tr("\"%1\" is not a folder.").arg(QDir::toNativeSeparators(folder));
    else if (!info.isWritable())
      problem = tr("The folder \"%1\" cannot be written to: choose another.")
                    .arg(QDir::toNativeSeparators(folder));
    if (!problem.isEmpty()) {
      secretPanel->showProblem(problem);
      // Here and for a failed basis Share is disabled, unlike the two checks above.
      shareButton->setEnabled(false);
      return;
    }
  }
  const ShareRequest request = requestOf(parameters);
  const std::optional<BasisResult> basis = bases->find(parameters, request.layout);
  // Not in the cache: a build is started, and the ready signal runs planNow() again.
  if (!basis) {
    secretPanel->showProblem(tr("Working out what sharing takes …"));
    bases->build(parameters, request.layout);
    return;
  }
  // A result without a basis is a failed build; its reason shows.
  if (!basis->basis) {
    secretPanel->showProblem(basis->outcome.reason);
    shareButton->setEnabled(false);
    return;
  }
  const SharePlan plan = planSharing(*basis->basis, request, secretPanel->secretSize());
  secretPanel->showPlan(plan);
  // Share is enabled only while the plan stays within the budget.
  shareButton->setEnabled(plan.withinBudget());
  showSharePreview(basis->basis, request, plan);
}

void SharingDialog::showSharePreview(const BasisPtr& basis, const ShareRequest& request,
                                     const SharePlan& plan) {
  // With no covers, a plan over budget or no reduced secret, any running preview is cancelled and
  // the pane cleared.
  if (request.covers.isEmpty() || !plan.withinBudget() || secretPanel->reducedSecret().isNull()) {
    previewJobs->cancel();
    secretPanel->showSharePreview({}, {});
    return;
  }
  // The first covered participant's share, one grey a block: of a secret
  // the pane's size, or smaller where its blocks would make the share
  // large. A cover is read whole, a second for a large photo: on a worker,
  // and kept small for the next time.
  struct Preview {
    QImage share;
    QString refusal;  // why a cover would show nothing
    int participant = 0;
    QMap<QString, QImage> read;  // covers read this time, reduced
  };
  // The larger side of a block sets how small the secret is painted.
  const int side = static_cast<int>(std::max(plan.blockWidth, plan.blockHeight));
  previewJobs->start<Preview>(
      [basis, request, side, reduced = secretPanel->reducedSecret(),
       known = coverPictures](const CancelToken& token) {
        constexpr int kShown = 240;
        constexpr int kMostCells = 2400;  // across a side of the share painted
        Preview preview;
        // A block side of 20 gives 2400 / 20 = 120 pixels; a side of 5 gives 480, capped at 240; a
        // side of 0 counts as 1.
        const int shown = std::min(kShown, kMostCells / std::max(1, side));
        const QImage secret =
            reduced.scaled(QSize(shown, shown), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMap<int, QImage> covers;
        for (auto it = request.covers.begin(); it != request.covers.end(); ++it) {
          if (token.cancelled()) return preview;
          // Covers read earlier come first, then those read this run, so a picture covering two
          // participants is read once.
          QImage cover = known.value(it.value(), preview.read.value(it.value()));
          if (!known.contains(it.value()) && !preview.read.contains(it.value())) {
            const QImage picture = readPicture(it.value()).picture;
            // An unreadable cover is kept as a null image, so it is not read again, and passed on
            // as such.
            cover = picture.isNull() ? QImage()
                                     : picture.scaled(QSize(480, 480), Qt::KeepAspectRatio,
                                                      Qt::SmoothTransformation);
            preview.read.insert(it.value(), cover);
          }
          covers.insert(it.key(), cover);
        }
        // The smallest participant number with a cover; the check above ensures there is one.
        preview.participant = request.covers.firstKey();
        Outcome refusal;
        preview.share =
            previewShare(*basis, request, secret, covers, preview.participant, &refusal);
        // A null share comes with the reason from previewShare(), which the pane shows in its
        // place.
        if (preview.share.isNull()) preview.refusal = refusal.reason;
        return preview;
      },
      [this](Preview preview) {
        // Covers read this run join the dialog's cache, unreadable ones included, so later
        // previews skip them.
        for (auto it = preview.read.begin(); it != preview.read.end(); ++it)
          coverPictures.insert(it.key(), it.value());
        secretPanel->showSharePreview(preview.share,
                                      preview.share.isNull()
                                          ? preview.refusal
                                          : tr("Participant %1's share").arg(preview.participant));
      });
}

// A cancelled job still letting go of its files counts as sharing, so no new request starts
// meanwhile.
bool SharingDialog::isSharing() const { return shareJobs->busy() || shareJobs->stopping(); }

void SharingDialog::cancelSharing() { shareJobs->cancel(); }

void SharingDialog::dropSharePreview() {
  previewJobs->cancel();
  secretPanel->showSharePreview({}, {});
}

void SharingDialog::shareSecret(bool refuseEmptyName, bool closeWhenFinal) {
  const QString name = fileEdit->text();
  // The caller chooses whether an empty name is refused here.
  if (refuseEmptyName && name.isEmpty()) {
    MessageBox::information(this, tr("Error"), tr("You have to supply a secret to share!"));
    return;
  }
  if (isSharing()) {
    MessageBox::information(this, tr("Busy"),
                            tr("Shares are being written already; wait for them, or cancel "
                               "them, before you start another request."));
    return;
  }
  SchemeParameters parameters;
  Refusal refusal;
  if (!schemeParameters(&parameters, &refusal)) {
    MessageBox::information(this, refusal.title, refusal.text);
    return;
  }
  const ShareRequest request = requestOf(parameters);
  // A basis built for the plan is used as it is; otherwise the job builds
  // it, with the progress dialog's Cancel in reach.
  const std::optional<BasisResult> built = bases->find(parameters, request.layout);
  // Only a basis already built gives a plan, and so the disk size, before writing; otherwise no
  // question is asked.
  if (built && built->basis) {
    // Files of a gigabyte and more are worth a second thought before the
    // disk fills with noise.
    const SharePlan plan = planSharing(*built->basis, request, secretPanel->secretSize());
    // In double, so shares times participants cannot overflow an integer.
    const double total = static_cast<double>(plan.shareFileBytes) * plan.participants;
    if (plan.withinBudget() && total >= static_cast<double>(limits::kLargeRequestBytes) &&
        !MessageBox::question(
            this, tr("Large request"),
            tr("These %1 shares take %2 of disk (%3 each). Write them?")
                .arg(plan.participants)
                .arg(limits::humanBytes(total),
                     limits::humanBytes(static_cast<double>(plan.shareFileBytes)))))
      return;
  }
  // A null basis when none is cached: the job builds it.
  ShareRunner::start(
      this, *shareJobs, request, built ? built->basis : BasisPtr(),
      [this, closeWhenFinal](const ShareJobResult& result) { shareEnded(result, closeWhenFinal); });
}

void SharingDialog::shareEnded(const ShareJobResult& result, bool closeWhenFinal) {
  // Only a set written saves its options; failures and cancels leave the settings as they were.
  if (result.outcome.ok()) {
    // The options of the last set written are the ones offered next time.
    QSettings settings;
    settings.beginGroup(key);
    settings.setValue(QStringLiteral("square"),
                      sizeCheck->isChecked() ? squareWanted : squareCheck->isChecked());
    settings.setValue(QStringLiteral("sizeOfSecret"), sizeCheck->isChecked());
    const Conversion conversion = secretPanel->conversion();
    settings.setValue(QStringLiteral("conversion"),
                      conversion.mode == Conversion::Mode::Threshold ? QStringLiteral("threshold")
                      : conversion.mode == Conversion::Mode::Dither  ? QStringLiteral("dither")
                                                                     : QStringLiteral("exact"));
    settings.setValue(QStringLiteral("threshold"), conversion.threshold);
    settings.setValue(QStringLiteral("invert"), conversion.invert);
    settings.setValue(QStringLiteral("colour"), conversion.colour);
    settings.setValue(QStringLiteral("outputFolder"), folderEdit->text());
    saveOptions(settings);
    settings.endGroup();
    FileChooser::rememberFolder(result.files.first());
  }
  ShareRunner::report(this, result);
  // Refused and cancelled requests keep the dialog open for another try.
  if (closeWhenFinal && ShareRunner::isFinal(result)) accept();
}

void SharingDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Placed now, so their places give the order.
  layout()->activate();
  followLayoutWithTab();
  fileEdit->setFocus(Qt::OtherFocusReason);
}

void SharingDialog::dragEnterEvent(QDragEnterEvent* event) {
  // Anything but a single local file is not accepted, so no drop is offered.
  if (!droppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void SharingDialog::dropEvent(QDropEvent* event) {
  const QString file = droppedFile(event->mimeData());
  if (file.isEmpty()) return;
  setSecret(file);
  event->acceptProposedAction();
}
