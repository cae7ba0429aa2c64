#include "gui/nausngui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/limits.h"
#include "core/nausn.h"
#include "gui/filechooser.h"
#include "gui/filetypebox.h"
#include "gui/secretpanel.h"
#include "gui/sharerunner.h"

NausNGUI::NausNGUI()
    : QDialog(nullptr),
      fileEdit(new QLineEdit),
      userSpin(new QSpinBox),
      squareCheck(new QCheckBox),
      fileTypeBox(new FileTypeBox) {
  // Names for tests and accessibility tools.
  fileEdit->setObjectName(QStringLiteral("fileEdit"));
  userSpin->setObjectName(QStringLiteral("userSpin"));
  squareCheck->setObjectName(QStringLiteral("squareCheck"));
  userSpin->setMinimum(limits::kMinParticipants);
  userSpin->setMaximum(limits::kMaxParticipants);
  userSpin->setValue(2);

  shareButton = new QPushButton(tr("Share"));
  auto* openButton = new QPushButton(tr("Open"));
  auto* cancelButton = new QPushButton(tr("Cancel"));

  auto* labels = new QVBoxLayout;
  labels->addWidget(new QLabel(QStringLiteral("File")));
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

  sizeCheck = new QCheckBox(tr("Shares the size of the secret"));
  sizeCheck->setObjectName(QStringLiteral("sizeInvariantCheck"));
  auto* fileTypeRow = new QHBoxLayout;
  fileTypeRow->addWidget(new QLabel(tr("File type")));
  fileTypeRow->addWidget(fileTypeBox);
  fileTypeRow->addWidget(sizeCheck);
  fileTypeRow->addStretch();
  // Blocks have no shape when each pixel is one pixel.
  connect(sizeCheck, &QCheckBox::toggled, squareCheck, &QCheckBox::setDisabled);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(layout);
  outer->addLayout(fileTypeRow);

  secretPanel = new SecretPanel;
  connect(fileEdit, &QLineEdit::textChanged, secretPanel, &SecretPanel::setSecretFile);
  connect(secretPanel, &SecretPanel::changed, this, &NausNGUI::replan);
  connect(squareCheck, &QCheckBox::toggled, this, &NausNGUI::replan);
  connect(sizeCheck, &QCheckBox::toggled, this, &NausNGUI::replan);
  connect(fileTypeBox, &QComboBox::currentIndexChanged, this, &NausNGUI::replan);
  connect(userSpin, &QSpinBox::valueChanged, this, &NausNGUI::replan);
  outer->addWidget(secretPanel);
  replan();

  connect(shareButton, &QPushButton::clicked, this, &NausNGUI::shareNow);
  connect(openButton, &QPushButton::clicked, this, &NausNGUI::open);
  connect(cancelButton, &QPushButton::clicked, this, &NausNGUI::accept);
}

void NausNGUI::replan() {
  NausN scheme(static_cast<std::uint32_t>(userSpin->value()));
  scheme.setShareFormat(fileTypeBox->format());
  if (sizeCheck->isChecked()) scheme.setLayout(ShareLayout::SizeInvariant);
  ShareRunner::showPlan(secretPanel, shareButton, scheme,
                        squareCheck->isChecked() && !sizeCheck->isChecked());
}

void NausNGUI::setSecret(const QString& file) { fileEdit->setText(file); }

void NausNGUI::open() { FileChooser::chooseSecret(this, fileEdit); }

void NausNGUI::shareNow() {
  const QString name = fileEdit->text();
  if (name.isEmpty()) {
    QMessageBox::information(this, tr("Error"), tr("You have to supply a secret to share!"));
    return;
  }
  NausN scheme(static_cast<std::uint32_t>(userSpin->value()));
  scheme.setSecretFile(name.toUtf8());
  scheme.setShareFormat(fileTypeBox->format());
  scheme.setConversion(secretPanel->conversion());
  if (sizeCheck->isChecked()) scheme.setLayout(ShareLayout::SizeInvariant);
  const ShareResult result =
      ShareRunner::run(this, scheme, squareCheck->isChecked() && !sizeCheck->isChecked());
  ShareRunner::report(this, result);
  if (ShareRunner::isFinal(result)) accept();
}
