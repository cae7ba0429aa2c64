// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/secretpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "core/base/limits.h"
#include "core/files/picturefile.h"
#include "gui/jobrunner.h"
#include "gui/windowplacement.h"

namespace {

// The preview pane's size; pictures are read at most this large.
constexpr int kPane = 240;

}  // namespace

// The widgets are made in the initialiser list and go to the layouts in layOut(), while the
// JobRunners and the timer are children of this panel. The preview starts out showing "No
// picture", because reduced is null until setSecretFile() reads something.
SecretPanel::SecretPanel(QWidget* parent)
    : QWidget(parent),
      modeBox(new QComboBox),
      thresholdSlider(new QSlider(Qt::Horizontal)),
      thresholdValue(new QLabel),
      invertCheck(new QCheckBox(tr("Invert"))),
      colourCheck(new QCheckBox(tr("Colour"))),
      colourNote(new QLabel),
      fitCheck(new QCheckBox(tr("Fit into"))),
      fitWidth(new QSpinBox),
      fitHeight(new QSpinBox),
      preview(new QLabel),
      sharePreview(new QLabel),
      shareCaption(new QLabel),
      figures(new QLabel),
      fitButton(new QPushButton),
      warning(new QLabel),
      ditherButton(new QPushButton(tr("Use Dither"))),
      examine(new JobRunner(this)),
      reduce(new JobRunner(this)),
      examineTimer(new QTimer(this)) {
  // Defaults are set before connectControls() runs, so the slider's 128 and the boxes' 1000 never
  // run changedOption or emit changed() during construction.
  setUpWidgets();
  layOut();
  connectControls();
  updatePreview();
}

void SecretPanel::setUpWidgets() {
  // The timer fires once, 300 ms after its last start. Each setSecretFile() restarts it, so a name
  // being typed is examined only once it has stayed put that long.
  examineTimer->setSingleShot(true);
  examineTimer->setInterval(300);
  modeBox->setObjectName(QStringLiteral("conversionBox"));
  modeBox->addItem(tr("Exact black"));
  modeBox->addItem(tr("Threshold"));
  modeBox->addItem(tr("Dither"));
  modeBox->setToolTip(
      tr("Exact black: only pure black pixels are black. Threshold: pixels darker "
         "than the value are black. Dither: error diffusion, for photos."));
  thresholdSlider->setObjectName(QStringLiteral("thresholdSlider"));
  thresholdSlider->setToolTip(tr("With Threshold: pixels darker than this (1 to 255) are black"));
  invertCheck->setToolTip(
      tr("Swap black and white after the conversion, e.g. for light text on "
         "a dark picture"));
  fitCheck->setToolTip(tr("Scale the secret down to fit W x H pixels, keeping its proportions"));
  fitWidth->setToolTip(tr("The width the secret is fitted into (W)"));
  fitHeight->setToolTip(tr("The height the secret is fitted into (H)"));
  // The slider is disabled while the combo box is at index 0 (Exact black); changedOption enables
  // it only for index 1 (Threshold).
  thresholdSlider->setRange(1, 255);
  // Wide enough for ten digit widths, so the slider stays usable next to the combo box and check
  // boxes.
  thresholdSlider->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 10);
  thresholdSlider->setValue(128);
  thresholdSlider->setEnabled(false);
  thresholdValue->setText(QStringLiteral("128"));
  // Four digits' room keeps the label from resizing as the value goes between 1 and 255.
  thresholdValue->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000")));
  invertCheck->setObjectName(QStringLiteral("invertCheck"));
  colourCheck->setObjectName(QStringLiteral("colourCheck"));
  colourCheck->setToolTip(
      tr("Share the picture in colour: its cyan, magenta and yellow inks, each converted as "
         "chosen and shared with the scheme"));
  colourNote->setObjectName(QStringLiteral("colourNote"));
  colourNote->setWordWrap(true);
  colourNote->setText(
      tr("Colour shares stack only when printed in colour on transparencies; they are written "
         "as 24-bit BMP or PNG."));
  colourNote->hide();
  fitCheck->setObjectName(QStringLiteral("fitCheck"));
  // Both fit boxes start at 1000 within 1 to 100000 and stay disabled until Fit into is ticked;
  // conversion() reads them only then.
  for (QSpinBox* box : {fitWidth, fitHeight}) {
    box->setRange(1, 100000);
    box->setValue(1000);
    box->setEnabled(false);
  }
  fitWidth->setObjectName(QStringLiteral("fitWidth"));
  fitHeight->setObjectName(QStringLiteral("fitHeight"));
  preview->setObjectName(QStringLiteral("previewLabel"));
  sharePreview->setObjectName(QStringLiteral("sharePreview"));
  // Hidden until showSharePreview() is given a share or a caption.
  sharePreview->setFixedSize(kPane, kPane);
  sharePreview->setAlignment(Qt::AlignCenter);
  sharePreview->setFrameShape(QFrame::StyledPanel);
  sharePreview->setToolTip(
      tr("How the share will look from a distance: its cover in grey, the secret hidden"));
  sharePreview->hide();
  shareCaption->setObjectName(QStringLiteral("shareCaption"));
  shareCaption->setAlignment(Qt::AlignHCenter);
  shareCaption->setWordWrap(true);
  shareCaption->setFixedWidth(kPane);
  shareCaption->hide();
  preview->setFixedSize(kPane, kPane);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  figures->setObjectName(QStringLiteral("figuresLabel"));
  figures->setWordWrap(true);
  // Selectable, so the plan's figures or a refusal's reason can be copied.
  figures->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fitButton->setObjectName(QStringLiteral("fitButton"));
  fitButton->hide();
  warning->setObjectName(QStringLiteral("warningLabel"));
  warning->setWordWrap(true);
  warning->hide();
  ditherButton->setObjectName(QStringLiteral("ditherButton"));
  // Without auto-default, the button does not become the dialog's default when it takes focus, so
  // Enter still goes to the dialog's own default button.
  ditherButton->setAutoDefault(false);
  ditherButton->setToolTip(
      tr("Share the picture dithered: its greys become patterns of black "
         "and white dots"));
  ditherButton->hide();
}

void SecretPanel::layOut() {
  // One row of conversion options and one row for the fit, stacked over the note, figures, fit
  // button, warning and Dither button; the stretch keeps them at the top.
  auto* conversionRow = new QHBoxLayout;
  conversionRow->addWidget(modeBox);
  conversionRow->addWidget(thresholdSlider);
  conversionRow->addWidget(thresholdValue);
  conversionRow->addWidget(invertCheck);
  conversionRow->addWidget(colourCheck);
  auto* fitRow = new QHBoxLayout;
  fitRow->addWidget(fitCheck);
  fitRow->addWidget(fitWidth);
  fitRow->addWidget(new QLabel(QStringLiteral("x")));
  fitRow->addWidget(fitHeight);
  fitRow->addStretch();
  auto* side = new QVBoxLayout;
  side->addLayout(conversionRow);
  side->addLayout(fitRow);
  side->addWidget(colourNote);
  side->addWidget(figures);
  side->addWidget(fitButton);
  side->addWidget(warning);
  side->addWidget(ditherButton);
  side->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The share's preview goes beside the secret's, not under it: the
  // dialog then grows no taller, which a short screen could not take.
  auto* previews = new QVBoxLayout;
  // The stretch under each fixed-size pane keeps it at the top of its column.
  previews->addWidget(preview);
  previews->addStretch();
  layout->addLayout(previews);
  auto* sharePreviews = new QVBoxLayout;
  sharePreviews->addWidget(sharePreview);
  sharePreviews->addWidget(shareCaption);
  sharePreviews->addStretch();
  layout->addLayout(sharePreviews);
  // Stretch factor 1 gives the text column all the extra width, so the two fixed panes never grow.
  layout->addLayout(side, 1);
}

void SecretPanel::connectControls() {
  connect(examineTimer, &QTimer::timeout, this, &SecretPanel::examineWhole);
  // Selecting index 2 fires currentIndexChanged, so changedOption runs and the warning is worked
  // out again for Dither.
  connect(ditherButton, &QPushButton::clicked, this, [this] { modeBox->setCurrentIndex(2); });
  // Every option change goes through here: the dependent controls are enabled or shown to match,
  // then the preview and warning are redone and changed() asks the dialog to plan again.
  auto changedOption = [this] {
    thresholdSlider->setEnabled(modeBox->currentIndex() == 1);
    thresholdValue->setText(QString::number(thresholdSlider->value()));
    fitWidth->setEnabled(fitCheck->isChecked());
    fitHeight->setEnabled(fitCheck->isChecked());
    colourNote->setVisible(colourCheck->isChecked());
    updatePreview();
    updateWarning();
    emit changed();
  };
  connect(modeBox, &QComboBox::currentIndexChanged, this, changedOption);
  connect(thresholdSlider, &QSlider::valueChanged, this, changedOption);
  connect(invertCheck, &QCheckBox::toggled, this, changedOption);
  connect(colourCheck, &QCheckBox::toggled, this, changedOption);
  connect(fitCheck, &QCheckBox::toggled, this, changedOption);
  // Ticked or unticked by hand, the fit is the user's own.
  connect(fitCheck, &QCheckBox::clicked, this, [this] { fitSuggested = false; });
  connect(fitWidth, &QSpinBox::valueChanged, this, changedOption);
  connect(fitHeight, &QSpinBox::valueChanged, this, changedOption);
  connect(fitButton, &QPushButton::clicked, this, &SecretPanel::fitToSuggestion);
}

// A pending timer counts as busy, because an examination is still due for the current name.
bool SecretPanel::busy() const {
  return examine->busy() || examineTimer->isActive() || reduce->busy();
}

void SecretPanel::examineWhole() {
  // Copied by value: the worker uses this name even if examinedFile changes while it runs.
  const QString file = examinedFile;
  struct Examined {
    // -1 stays when the picture could not be read or the job was cancelled, and updateWarning()
    // then warns of nothing.
    double exactBlack = -1;
    bool blank = false;
  };
  examine->start<Examined>(
      [file](const CancelToken& token) {
        Examined found;
        const QImage whole = readPicture(file).picture;
        if (whole.isNull() || token.cancelled()) return found;
        // The fraction of black under a default Conversion becomes exactBlack.
        found.exactBlack = blackFraction(convertSecret(whole, Conversion()));
        // Blankness is checked only when nothing converted to black, which spares a full scan for
        // most pictures.
        if (found.exactBlack == 0) {
          // White everywhere (a transparent pixel shows the paper)?
          const QImage argb = whole.convertToFormat(QImage::Format_ARGB32);
          found.blank = true;
          for (int y = 0; y < argb.height() && found.blank; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
              // A pixel rules out blank when it is not fully transparent and its RGB bits are not
              // all set. An opaque light grey 0xFFF0F0F0, for example, has RGB F0F0F0 and so is
              // not white. The break leaves only the row; the outer loop's condition then stops
              // the scan.
              if (qAlpha(line[x]) != 0 && (line[x] & 0xFFFFFFu) != 0xFFFFFFu) {
                found.blank = false;
                break;
              }
            }
          }
        }
        return found;
      },
      [this](Examined found) {
        // Stored for updateWarning(), which reads these fields rather than this result.
        exactBlack = found.exactBlack;
        blank = found.blank;
        updateWarning();
      });
}

void SecretPanel::setSecretFile(const QString& file) {
  // Everything known about the previous secret is cleared first. An empty or unreadable name
  // therefore leaves no old size, preview, problem or examination result behind.
  size = QSize();
  reduced = QImage();
  problem.clear();
  exactBlack = -1;
  blank = false;
  examine->cancel();
  examineTimer->stop();
  // An empty name gets a default header, which is not ok, and no problem is reported for it.
  const PictureHeader header = file.isEmpty() ? PictureHeader{} : readPictureHeader(file);
  // Example: "Fit to" set 800 x 600 for a.png. Typing b.png unticks the fit. A half-typed name
  // with no valid header leaves it alone, so going back to a.png keeps it.
  if (fitSuggested && header.ok() && file != fittedFile) {
    // "Fit to" answered the last secret's request; another secret is
    // shared at its own size unless the user fits it again.
    fitSuggested = false;
    // Blocked so changedOption does not run partway through the reset. The boxes are disabled by
    // hand for that reason, and the end of this method updates and emits anyway.
    const QSignalBlocker quiet(fitCheck);
    fitCheck->setChecked(false);
    fitWidth->setEnabled(false);
    fitHeight->setEnabled(false);
  }
  if (!file.isEmpty() && !header.ok())
    problem = tr("\"%1\" cannot be shared: %2.").arg(file, header.outcome.reason);
  if (header.ok() && header.size.isValid()) {
    // Whether any pixel is pure black is a question of the whole picture
    // (a reduced copy greys thin black lines), asked on a worker thread
    // once the name has stayed put a moment: a decode cannot be stopped
    // part-way, so one per keystroke would pile up.
    examinedFile = file;
    examineTimer->start();
    size = header.size;
    // A reduced copy keeps a 6000 x 4000 photo's preview quick: JPEG and
    // others decode straight to the smaller size. PNG and BMP decode whole
    // first, a second for a large one: on a worker, the latest name only.
    const QSize small = fittedSize(size, QSize(2 * kPane, 2 * kPane));
    reduce->start<QImage>(
        [file, small, whole = size](const CancelToken&) {
          QFile picture(file);
          if (!picture.open(QIODevice::ReadOnly)) return QImage();
          QImageReader reader(&picture);
          // Upright, as the core reads it; the reduction applies before the
          // turn.
          reader.setAutoTransform(true);
          // The scaled size applies before the orientation turn. A photo stored on its side must
          // therefore be asked for at the transposed size so that it comes out upright at `small`.
          const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
          // The scaled size is set only when the fitted size differs from the picture's own.
          if (small != whole) reader.setScaledSize(turned ? small.transposed() : small);
          return reader.read();
        },
        [this](QImage picture) {
          // The preview and the plan are redone once the copy arrives, having shown "No picture"
          // until then.
          reduced = std::move(picture);
          updatePreview();
          emit changed();
        });
  } else {
    // With no readable picture, a reduction still running for the previous name is cancelled.
    reduce->cancel();
  }
  updatePreview();
  updateWarning();
  emit changed();
}

void SecretPanel::updateWarning() {
  // Pure black says nothing of a colour secret's inks.
  const bool exact = modeBox->currentIndex() == 0 && !colourCheck->isChecked();
  const bool inverted = invertCheck->isChecked();
  QString text;
  bool offerDither = true;
  // Blank takes precedence, and its Dither button is withheld. Each case needs a size, so a
  // warning never stands without a picture.
  if (blank && !size.isEmpty()) {
    // Nothing to convert: Dither cannot help a white picture.
    text = tr("This picture is blank: every pixel is white, so there is nothing to share.");
    offerDither = false;
  } else if (exact && exactBlack == 0 && !size.isEmpty()) {
    text = inverted ? tr("No pixel of this picture is pure black: inverted, every pixel "
                         "would be black and the stack would show nothing. Use Dither.")
                    : tr("No pixel of this picture is pure black: the shares would hide "
                         "nothing. Use Dither.");
  } else if (exact && exactBlack > 0 && !size.isEmpty()) {
    // Under 1 % (or over 99 %) black, the stack looks uniform.
    const double black = inverted ? 1 - exactBlack : exactBlack;
    const QString percent = QLocale().toString(black * 100, 'g', black >= 0.01 ? 3 : 2);
    if (black < 0.01)
      text = tr("Only %1 % of the picture is black as converted: the stack would show next to "
                "nothing. Use Dither.")
                 .arg(percent);
    else if (black > 0.99)
      text = tr("%1 % of the picture is black as converted: the stack would look almost all "
                "black. Use Dither.")
                 .arg(percent);
  }
  warning->setText(text);
  warning->setVisible(!text.isEmpty());
  // An empty text hides both the warning and the button.
  ditherButton->setVisible(!text.isEmpty() && offerDither);
}

Conversion SecretPanel::conversion() const {
  Conversion c;
  // The indices follow the order addItem() was called in setUpWidgets(), and setConversion() maps
  // them back the same way.
  c.mode = modeBox->currentIndex() == 1   ? Conversion::Mode::Threshold
           : modeBox->currentIndex() == 2 ? Conversion::Mode::Dither
                                          : Conversion::Mode::Exact;
  c.threshold = thresholdSlider->value();
  c.invert = invertCheck->isChecked();
  c.colour = colourCheck->isChecked();
  // An unticked fit leaves maxSize as Conversion's default.
  if (fitCheck->isChecked()) c.maxSize = QSize(fitWidth->value(), fitHeight->value());
  return c;
}

// Each setter that changes a value fires changedOption, so a restore can emit changed() more than
// once. The fit boxes are left untouched.
void SecretPanel::setConversion(const Conversion& c) {
  modeBox->setCurrentIndex(c.mode == Conversion::Mode::Threshold ? 1
                           : c.mode == Conversion::Mode::Dither  ? 2
                                                                 : 0);
  thresholdSlider->setValue(c.threshold);
  invertCheck->setChecked(c.invert);
  colourCheck->setChecked(c.colour);
}

void SecretPanel::updatePreview() {
  if (reduced.isNull()) {
    preview->setPixmap(QPixmap());
    preview->setText(tr("No picture"));
    return;
  }
  // The secret as shared, at most the pane's size: fitted as asked (in the
  // reduced copy's scale), converted, and shown without smoothing.
  Conversion c = conversion();
  // shared is the secret's size after the fit, and shown is that fitted into the pane. The
  // conversion is then bounded by shown within the reduced copy, so the preview loses detail as
  // the fitted secret would, at preview scale.
  const QSize shared = fittedSize(size, c.maxSize);
  const QSize shown = fittedSize(shared, QSize(kPane, kPane));
  c.maxSize = fittedSize(reduced.size(), shown);
  const QImage secret = c.colour ? inkPicture(convertInks(reduced, c)) : convertSecret(reduced, c);
  // In the stack's proportions: a 2 x 1 block makes it twice as wide.
  const double wide = shared.width() * blockAspect.width();
  const double high = shared.height() * blockAspect.height();
  const double scale = std::min(kPane / wide, kPane / high);
  // At least 1 x 1, so a very thin secret still scales to a valid size.
  const QSize filled(std::max(1, static_cast<int>(std::lround(wide * scale))),
                     std::max(1, static_cast<int>(std::lround(high * scale))));
  preview->setPixmap(
      QPixmap::fromImage(secret.scaled(filled, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void SecretPanel::showSharePreview(const QImage& share, const QString& caption) {
  QWidget* top = window();
  // The caption shows whenever either preview state does (a share, or only a reason), so its
  // visibility tells whether the pane was up.
  const bool wasShown = !shareCaption->isHidden();
  // The layouts hold the window at its size until they are worked out
  // again, which they otherwise are only after this returns.
  auto relayout = [this, top] {
    layout()->activate();
    if (top->layout()) top->layout()->activate();
  };
  // A null share with no caption hides the pane.
  if (share.isNull() && caption.isEmpty()) {
    sharePreview->hide();
    shareCaption->hide();
    sharePreview->clear();
    // The room the preview took is given back, so that the dialog is not
    // left stretched with its rows spread apart.
    if (wasShown && top != this && sizeBeforePreview.isValid()) {
      relayout();
      top->resize(sizeBeforePreview.expandedTo(top->minimumSizeHint()));
    }
    // Cleared so that the next showing records the window's size afresh.
    sizeBeforePreview = {};
    return;
  }
  if (share.isNull()) {
    // Why there is no share to show, where it would be.
    sharePreview->clear();
  } else {
    // The block greys fill the pane, in their proportions.
    const QSize filled = share.size().scaled(kPane, kPane, Qt::KeepAspectRatio).expandedTo({1, 1});
    sharePreview->setPixmap(QPixmap::fromImage(share.scaled(
        filled, Qt::IgnoreAspectRatio,
        filled.width() < share.width() ? Qt::SmoothTransformation : Qt::FastTransformation)));
  }
  shareCaption->setText(caption);
  // The size is recorded only on the first showing, so later updates while shown keep the original
  // size to return to.
  if (!wasShown) sizeBeforePreview = top->size();
  shareCaption->show();
  sharePreview->setVisible(!share.isNull());
  // Only a newly shown pane on a visible window is placed, after the layouts have taken the new
  // width.
  if (!wasShown && top != this && top->isVisible()) {
    // Wider now: still all on the screen.
    relayout();
    windowplacement::keepWithinScreen(top);
  }
}

void SecretPanel::showPlan(const SharePlan& plan) {
  // Only the Expanded layout with positive block sides stretches the preview. Every other case
  // prints square, 1 x 1.
  const QSizeF aspect =
      plan.layout == ShareLayout::Expanded && plan.blockWidth > 0 && plan.blockHeight > 0
          ? QSizeF(plan.blockWidth, plan.blockHeight)
          : QSizeF(1, 1);
  // The preview is redone only when the shape changed, since a plan arrives on every change.
  if (aspect != blockAspect) {
    blockAspect = aspect;
    updatePreview();
  }
  suggestion = plan.outcome.suggestion.size;
  // The button shows only for a plan over budget that names a size. Its text follows any valid
  // suggestion.
  fitButton->setVisible(!plan.withinBudget() && suggestion.isValid());
  if (suggestion.isValid())
    fitButton->setText(tr("Fit to %1 x %2").arg(suggestion.width()).arg(suggestion.height()));
  // A refusal's reason replaces all the figures, memory included.
  if (!plan.withinBudget()) {
    figures->setText(plan.outcome.reason);
    return;
  }
  QStringList lines;
  if (plan.secretSize.isValid())
    lines << tr("Secret as shared: %1 x %2")
                 .arg(plan.secretSize.width())
                 .arg(plan.secretSize.height());
  if (plan.shareWidth > 0)
    lines << tr("Each share: %1 x %2 pixels").arg(plan.shareWidth).arg(plan.shareHeight);
  // The contrast line depends on the layout: size-invariant and square give one contrast each, and
  // any other layout also reports padding.
  if (plan.layout == ShareLayout::SizeInvariant) {
    lines << tr("One pixel per secret pixel; contrast %1 on average")
                 .arg(QString::number(plan.relativeContrast, 'g', 3));
  } else if (plan.layout == ShareLayout::Square) {
    lines << tr("Pixel expansion %1 in %2 x %3 blocks printed square; contrast %4")
                 .arg(plan.blockCells)
                 .arg(plan.blockWidth)
                 .arg(plan.blockHeight)
                 .arg(QString::number(plan.writtenContrast, 'g', 3));
  } else {
    lines << tr("Pixel expansion %1 in %2 x %3 blocks; relative contrast %4")
                 .arg(plan.expansion)
                 .arg(plan.blockWidth)
                 .arg(plan.blockHeight)
                 .arg(QString::number(plan.relativeContrast, 'g', 3));
    // Padding cells are black on every share and dilute what the eye sees.
    if (plan.padding > 0)
      lines << (plan.padding == 1
                    ? tr("Contrast as written %1 (1 padding sub-pixel in each block)")
                          .arg(QString::number(plan.writtenContrast, 'g', 3))
                    : tr("Contrast as written %1 (%2 padding sub-pixels in each block)")
                          .arg(QString::number(plan.writtenContrast, 'g', 3))
                          .arg(plan.padding));
  }
  if (plan.darknessSpread > 0)
    lines << tr("Stacked, a pixel is dark %1 (white) or %2 (black) on average, spread %3")
                 .arg(QString::number(plan.whiteDarkness, 'g', 3),
                      QString::number(plan.blackDarkness, 'g', 3),
                      QString::number(plan.darknessSpread, 'g', 3));
  if (plan.covers > 0)
    lines << (plan.covers == 1 ? tr("1 share shows a cover, at contrast %1")
                                     .arg(QString::number(plan.coverContrast, 'g', 3))
                               : tr("%1 shares show covers, at contrast %2")
                                     .arg(plan.covers)
                                     .arg(QString::number(plan.coverContrast, 'g', 3)));
  // The low-contrast reason depends on whether the written contrast itself is under
  // kLegibleContrast or only the noise makes the stack hard to read.
  if (!plan.legible)
    lines << (plan.writtenContrast < kLegibleContrast
                  ? tr("Low contrast: the stack will look almost uniform")
                  : tr("Low contrast: under three standard deviations of the noise, the stack "
                       "will be hard to read"));
  // The total is each share's bytes times the number of participants.
  if (plan.shareFileBytes > 0)
    lines << tr("Files: %1 each, %2 in all")
                 .arg(limits::humanBytes(static_cast<double>(plan.shareFileBytes)),
                      limits::humanBytes(static_cast<double>(plan.shareFileBytes) *
                                         plan.participants));
  lines << tr("Memory: %1 of %2")
               .arg(limits::humanBytes(static_cast<double>(plan.memoryBytes)),
                    limits::humanBytes(static_cast<double>(plan.memoryBudget)));
  figures->setText(lines.join(QLatin1Char('\n')));
}

void SecretPanel::showProblem(const QString& problem) {
  // The suggestion is cleared, so a stale "Fit to" cannot apply a size from an earlier plan.
  suggestion = QSize();
  fitButton->hide();
  figures->setText(problem);
}

void SecretPanel::fitToSuggestion() {
  if (!suggestion.isValid()) return;
  const QSize fit = suggestion;
  // Blocked so the two setValue calls do not each run changedOption and plan twice. fitCheck is
  // not blocked: ticking it from unticked runs changedOption.
  const QSignalBlocker blockWidth(fitWidth);
  const QSignalBlocker blockHeight(fitHeight);
  fitWidth->setValue(fit.width());
  fitHeight->setValue(fit.height());
  fitCheck->setChecked(true);  // plans again
  fitSuggested = true;
  // examinedFile is set only for a header with a valid size, so this names the secret the
  // suggestion was made for. setSecretFile() compares it against the next name.
  fittedFile = examinedFile;
  // The blocked spin boxes gave no update, so the preview and a new plan are asked for here with
  // the fitted size.
  if (fitCheck->isChecked()) {
    updatePreview();
    emit changed();
  }
}
