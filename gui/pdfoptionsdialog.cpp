// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/pdfoptionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// This function-local static is the one hook for every ask(). It is empty until setHook() installs
// one, and setHook({}) empties it again.
PdfOptionsDialog::Hook& hook() {
  static PdfOptionsDialog::Hook installed;
  return installed;
}
}  // namespace

// `base` keeps the fields the dialog does not show, such as dpi, so options() hands them back
// unchanged.
PdfOptionsDialog::PdfOptionsDialog(const PrintOptions& initial, QSize size, QSizeF pixelAspect,
                                   QWidget* parent)
    : QDialog(parent),
      pageBox(new QComboBox),
      dotSpin(new QDoubleSpinBox),
      fitCheck(new QCheckBox(tr("Largest dots that fit the page"))),
      summary(new QLabel),
      shareSize(size),
      aspect(pixelAspect),
      base(initial) {
  setWindowTitle(tr("PDF options – Tessellon"));
  pageBox->setObjectName(QStringLiteral("pageBox"));
  dotSpin->setObjectName(QStringLiteral("dotSpin"));
  fitCheck->setObjectName(QStringLiteral("fitCheck"));
  summary->setObjectName(QStringLiteral("pdfSummary"));
  pageBox->addItem(tr("A4"));
  pageBox->addItem(tr("Letter"));
  // Index 1 means Letter and any other index means A4. options() reads the same mapping, so the
  // order of the addItem calls must stay as it is.
  pageBox->setCurrentIndex(initial.page == PrintOptions::Page::Letter ? 1 : 0);
  dotSpin->setDecimals(3);
  // Three decimals keep values such as 0.425 mm exact. The range runs from 0.01 to 10 mm.
  dotSpin->setRange(0.01, 10.0);
  dotSpin->setSingleStep(0.05);
  dotSpin->setSuffix(tr(" mm"));
  dotSpin->setValue(initial.dotMm);
  dotSpin->setToolTip(
      tr("The printed size of one share pixel, rounded to whole printer dots "
         "and never under 4 of them; 0.42 mm suits transparencies stacked by "
         "hand."));
  fitCheck->setChecked(initial.fit);
  summary->setWordWrap(true);

  auto* form = new QFormLayout;
  form->addRow(tr("Page"), pageBox);
  form->addRow(tr("Dot size"), dotSpin);
  form->addRow(QString(), fitCheck);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(summary);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Each of the three controls recomputes the summary and the OK state when it changes. The call
  // to update() at the end of the constructor makes both right before the dialog is first shown.
  connect(pageBox, &QComboBox::currentIndexChanged, this, &PdfOptionsDialog::update);
  connect(dotSpin, &QDoubleSpinBox::valueChanged, this, &PdfOptionsDialog::update);
  connect(fitCheck, &QCheckBox::toggled, this, &PdfOptionsDialog::update);
  update();
}

PrintOptions PdfOptionsDialog::options() const {
  // The result starts from `base` and overrides only the page, the dot size and the fit flag.
  PrintOptions chosen = base;
  chosen.page = pageBox->currentIndex() == 1 ? PrintOptions::Page::Letter : PrintOptions::Page::A4;
  chosen.dotMm = dotSpin->value();
  chosen.fit = fitCheck->isChecked();
  return chosen;
}

void PdfOptionsDialog::update() {
  // While fitting is checked, the plan chooses the dot size, so the typed size is greyed out.
  dotSpin->setEnabled(!fitCheck->isChecked());
  // Without a valid share size, nothing can be planned: the summary goes blank and the OK button
  // keeps its state.
  if (!shareSize.isValid()) {
    summary->clear();
    return;
  }
  const PrintPlan plan = planPrint(shareSize, options(), aspect);
  // This looks up the only button box, which the constructor adds before its first call to
  // update().
  QPushButton* ok = findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  // OK is disabled while the shares do not fit the page, so the user cannot accept such options.
  // The summary then gives the plan's reason instead.
  ok->setEnabled(plan.fits());
  if (!plan.fits()) {
    summary->setText(plan.outcome.reason);
    return;
  }
  QString text = tr("Each share prints %1 x %2 mm, one pixel %3 mm (%4 printer dots at %5 dpi); "
                    "stacked by hand, shares may be off by %6 mm.")
                     .arg(plan.shareMm.width(), 0, 'f', 1)
                     .arg(plan.shareMm.height(), 0, 'f', 1)
                     .arg(plan.dotMm, 0, 'g', 3)
                     .arg(plan.dots)
                     .arg(base.dpi)
                     .arg(plan.toleranceMm, 0, 'f', 2);
  // Lacking room for the page code only adds a note to the summary; OK stays enabled.
  if (!placePageCode(plan, kTypicalCodeModules, base.dpi).placed())
    text += QLatin1Char(' ') + tr("The pages leave no room for the code a scan of them is read "
                                  "back by; a smaller dot leaves room.");
  summary->setText(text);
}

std::optional<PrintOptions> PdfOptionsDialog::ask(QWidget* parent, const PrintOptions& initial,
                                                  QSize shareSize, QSizeF pixelAspect) {
  // With a hook installed, no dialog is built. The hook sees only `initial`; the share size and
  // aspect are not passed to it.
  if (hook()) return hook()(initial);
  PdfOptionsDialog dialog(initial, shareSize, pixelAspect, parent);
  // Cancel, Escape or closing the window all give no options.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.options();
}

void PdfOptionsDialog::setHook(Hook installed) { hook() = std::move(installed); }
