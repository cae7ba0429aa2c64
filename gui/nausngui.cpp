// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/nausngui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/base/limits.h"

// The controls are built first, in three columns beside each other: labels, fields, buttons. The
// rows shared with the other sharing dialogs go beneath them, then the one connection this scheme
// adds. finishConstruction() is called only after every widget and connection is in place.
NausNGUI::NausNGUI()
    : SharingDialog(QStringLiteral("kofk"), tr("K out of K – Tessellon")), userSpin(new QSpinBox) {
  userSpin->setObjectName(QStringLiteral("userSpin"));
  userSpin->setMinimum(limits::kMinParticipants);
  userSpin->setMaximum(limits::kMaxParticipants);
  // The starting value of 2 matches the default that loadOptions() falls back to when no setting
  // is stored.
  userSpin->setValue(2);
  userSpin->setToolTip(tr("How many participants get a share; all of them are needed to see "
                          "the secret (%1 to %2)")
                           .arg(limits::kMinParticipants)
                           .arg(limits::kMaxParticipants));

  auto* labels = new QVBoxLayout;
  labels->addWidget(new QLabel(QStringLiteral("File")));
  // The stretch pushes the "User" label down, level with the spin box row at the foot of the
  // fields column.
  labels->addStretch();
  labels->addWidget(new QLabel(QStringLiteral("User")));

  auto* squareRow = new QHBoxLayout;
  squareRow->addWidget(new QLabel(QStringLiteral("Force square")));
  squareRow->addWidget(squareCheck);
  squareRow->addStretch();
  auto* userRow = new QHBoxLayout;
  userRow->addWidget(userSpin);
  userRow->addWidget(shareButton);
  auto* fields = new QVBoxLayout;
  fields->addWidget(fileEdit);
  fields->addLayout(squareRow);
  fields->addLayout(userRow);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(openButton);
  buttons->addStretch();
  buttons->addWidget(cancelButton);

  auto* layout = new QHBoxLayout;
  layout->addLayout(labels);
  layout->addLayout(fields);
  layout->addLayout(buttons);

  auto* outer = new QVBoxLayout(this);
  outer->addLayout(layout);
  addCommonRows(outer);

  // Any change of the participant count plans the shares again through the shared replan slot.
  connect(userSpin, &QSpinBox::valueChanged, this, &NausNGUI::replan);
  connect(shareButton, &QPushButton::clicked, this, &NausNGUI::shareNow);
  connect(openButton, &QPushButton::clicked, this, &NausNGUI::open);
  finishConstruction();
}

bool NausNGUI::schemeParameters(SchemeParameters* parameters, Refusal*) const {
  parameters->kind = SchemeParameters::Kind::KofK;
  // Here k equals n, so every participant is needed. The refusal is never used and the method
  // always succeeds.
  parameters->n = parameters->k = userSpin->value();
  return true;
}

void NausNGUI::loadOptions(const QSettings& settings) {
  // The blocker keeps the restored value from firing replan while the options are being loaded.
  const QSignalBlocker block(userSpin);
  userSpin->setValue(settings.value(QStringLiteral("participants"), 2).toInt());
}

void NausNGUI::saveOptions(QSettings& settings) const {
  settings.setValue(QStringLiteral("participants"), userSpin->value());
}

void NausNGUI::open() { chooseSecret(); }

void NausNGUI::shareNow() { shareSecret(true, true); }
