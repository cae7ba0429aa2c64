// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/kausngui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <functional>

#include "core/base/limits.h"

namespace {

// A spin box that says its range when it refuses a typed digit (one that
// would take the number past what it can be): a plain spin box drops the
// key without a word, and "25" for n would read as 2.
class RangeSpinBox : public QSpinBox {
 public:
  // `what`: what the number counts, as the hint names it.
  explicit RangeSpinBox(QString what) : noun(std::move(what)) {}

  QValidator::State validate(QString& input, int& pos) const override {
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Invalid && !input.trimmed().isEmpty()) {
      bool digits = false;
      input.trimmed().toInt(&digits);
      if (digits) {
        auto* self = const_cast<RangeSpinBox*>(this);
        QToolTip::showText(self->mapToGlobal(QPoint(0, height())),
                           tr("%1 to %2 %3").arg(minimum()).arg(highest()).arg(noun), self);
      }
    }
    return state;
  }

 protected:
  // The most that may be typed: the maximum unless a subclass takes more.
  virtual int highest() const { return maximum(); }

 private:
  const QString noun;
};

// The spin box for k. Its maximum is n, so the arrows stop there; a k typed
// above n (up to the participant limit) is taken and raises n first, where
// a plain spin box would refuse the key or fall back to n without a word.
// Like n, it is judged once its editing is done: a digit typed by mistake
// and taken back raises nothing.
class NeededSpinBox : public RangeSpinBox {
 public:
  // `raise(k)` makes k the maximum before the typed value is taken.
  explicit NeededSpinBox(std::function<void(int)> raise)
      : RangeSpinBox(KausNGUI::tr("needed")), raiseTo(std::move(raise)) {}

  QValidator::State validate(QString& input, int& pos) const override {
    bool ok = false;
    const int typed = input.trimmed().toInt(&ok);
    if (ok && typed > maximum() && typed <= limits::kMaxParticipants) return QValidator::Acceptable;
    return RangeSpinBox::validate(input, pos);
  }

  int valueFromText(const QString& text) const override {
    bool ok = false;
    const int typed = text.trimmed().toInt(&ok);
    if (ok && typed > maximum() && typed <= limits::kMaxParticipants) raiseTo(typed);
    return QSpinBox::valueFromText(text);
  }

 protected:
  int highest() const override { return limits::kMaxParticipants; }

 private:
  std::function<void(int)> raiseTo;
};

}  // namespace

KausNGUI::KausNGUI() : SharingDialog(QStringLiteral("kofn"), tr("K out of N – Tessellon")) {
  auto* layout = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  auto* schemeRow = new QHBoxLayout;
  layout->addLayout(fileRow);
  layout->addLayout(schemeRow);

  fileRow->addWidget(new QLabel(QStringLiteral("File")));
  fileRow->addWidget(fileEdit);
  fileRow->addWidget(openButton);

  nSpin = new RangeSpinBox(tr("participants"));
  kSpin = new NeededSpinBox([this](int k) { nSpin->setValue(k); });
  // Names for tests and accessibility tools.
  nSpin->setObjectName(QStringLiteral("nSpin"));
  kSpin->setObjectName(QStringLiteral("kSpin"));
  // n takes effect once its editing is done (Enter, or leaving the
  // field): typing 20 passes through 2, which must not lower k.
  nSpin->setKeyboardTracking(false);
  kSpin->setKeyboardTracking(false);
  nSpin->setMinimum(limits::kMinParticipants);
  nSpin->setMaximum(limits::kMaxParticipants);
  kSpin->setMinimum(limits::kMinParticipants);
  kSpin->setMaximum(nSpin->value());
  kSpin->setToolTip(
      tr("How many shares are needed to see the secret, e.g. 2; typing more "
         "than the participants raises them"));
  nSpin->setToolTip(tr("How many participants get a share, e.g. 3 (%1 to %2)")
                        .arg(limits::kMinParticipants)
                        .arg(limits::kMaxParticipants));
  auto* neededLabel = new QLabel(tr("needed"));
  auto* participantsLabel = new QLabel(tr("participants"));
  neededLabel->setBuddy(kSpin);
  participantsLabel->setBuddy(nSpin);

  schemeRow->addWidget(kSpin);
  schemeRow->addWidget(neededLabel);
  schemeRow->addWidget(new QLabel(QStringLiteral("of")));
  schemeRow->addWidget(nSpin);
  schemeRow->addWidget(participantsLabel);
  schemeRow->addWidget(squareCheck);
  schemeRow->addWidget(new QLabel(QStringLiteral("Force Square")));
  schemeRow->addStretch();
  schemeRow->addWidget(shareButton);
  schemeRow->addWidget(cancelButton);

  optimalCheck = new QCheckBox(tr("Best contrast"));
  optimalCheck->setObjectName(QStringLiteral("optimalCheck"));
  optimalCheck->setToolTip(
      tr("The best contrast k out of n allows, in the smallest basis known (a block design for "
         "2 out of n). Other expanded shares may then need many sub-pixels; shares the size of "
         "the secret always work."));
  addCommonRows(layout, optimalCheck);

  connect(optimalCheck, &QCheckBox::toggled, this, &KausNGUI::replan);
  connect(shareButton, &QPushButton::clicked, this, &KausNGUI::shareNow);
  connect(openButton, &QPushButton::clicked, this, &KausNGUI::open);
  connect(nSpin, &QSpinBox::valueChanged, this, &KausNGUI::nchanged);
  connect(nSpin, &QSpinBox::valueChanged, this, &KausNGUI::replan);
  connect(kSpin, &QSpinBox::valueChanged, this, &KausNGUI::replan);
  finishConstruction();
}

void KausNGUI::nchanged(int n) { kSpin->setMaximum(n); }

bool KausNGUI::schemeParameters(SchemeParameters* parameters, Refusal*) const {
  parameters->kind = SchemeParameters::Kind::KofN;
  parameters->n = nSpin->value();
  parameters->k = std::min(kSpin->value(), nSpin->value());
  parameters->optimal = optimalCheck->isChecked();
  return true;
}

void KausNGUI::loadOptions(const QSettings& settings) {
  const QSignalBlocker blockN(nSpin);
  const QSignalBlocker blockK(kSpin);
  const QSignalBlocker blockBest(optimalCheck);
  nSpin->setValue(settings.value(QStringLiteral("n"), 2).toInt());
  kSpin->setMaximum(nSpin->value());
  kSpin->setValue(settings.value(QStringLiteral("k"), 2).toInt());
  optimalCheck->setChecked(settings.value(QStringLiteral("bestContrast"), false).toBool());
}

void KausNGUI::saveOptions(QSettings& settings) const {
  settings.setValue(QStringLiteral("n"), nSpin->value());
  settings.setValue(QStringLiteral("k"), kSpin->value());
  settings.setValue(QStringLiteral("bestContrast"), optimalCheck->isChecked());
}

void KausNGUI::open() { chooseSecret(); }

void KausNGUI::shareNow() { shareSecret(true, true); }
