#include "gui/kausngui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

#include "core/kausn.h"
#include "core/limits.h"
#include "core/optimalthreshold.h"
#include "gui/filechooser.h"
#include "gui/filetypebox.h"
#include "gui/secretpanel.h"
#include "gui/sharerunner.h"

KausNGUI::KausNGUI() : QDialog(nullptr) {
  auto* layout = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  auto* schemeRow = new QHBoxLayout;
  layout->addLayout(fileRow);
  layout->addLayout(schemeRow);

  fileEdit = new QLineEdit;
  auto* openButton = new QPushButton(tr("Open"));
  fileRow->addWidget(new QLabel(QStringLiteral("File")));
  fileRow->addWidget(fileEdit);
  fileRow->addWidget(openButton);

  squareCheck = new QCheckBox;
  nSpin = new QSpinBox;
  kSpin = new QSpinBox;
  auto* cancelButton = new QPushButton(tr("Cancel"));
  shareButton = new QPushButton(tr("Share"));
  // Names for tests and accessibility tools.
  fileEdit->setObjectName(QStringLiteral("fileEdit"));
  nSpin->setObjectName(QStringLiteral("nSpin"));
  kSpin->setObjectName(QStringLiteral("kSpin"));
  squareCheck->setObjectName(QStringLiteral("squareCheck"));
  nSpin->setMinimum(limits::kMinParticipants);
  nSpin->setMaximum(limits::kMaxParticipants);
  kSpin->setMinimum(limits::kMinParticipants);
  kSpin->setMaximum(nSpin->value());

  schemeRow->addWidget(kSpin);
  schemeRow->addWidget(new QLabel(QStringLiteral("of")));
  schemeRow->addWidget(nSpin);
  schemeRow->addWidget(squareCheck);
  schemeRow->addWidget(new QLabel(QStringLiteral("Force Square")));
  schemeRow->addStretch();
  schemeRow->addWidget(shareButton);
  schemeRow->addWidget(cancelButton);

  fileTypeBox = new FileTypeBox;
  sizeCheck = new QCheckBox(tr("Shares the size of the secret"));
  sizeCheck->setObjectName(QStringLiteral("sizeInvariantCheck"));
  auto* fileTypeRow = new QHBoxLayout;
  fileTypeRow->addWidget(new QLabel(tr("File type")));
  fileTypeRow->addWidget(fileTypeBox);
  fileTypeRow->addWidget(sizeCheck);
  optimalCheck = new QCheckBox(tr("Best contrast"));
  optimalCheck->setObjectName(QStringLiteral("optimalCheck"));
  optimalCheck->setToolTip(
      tr("The best contrast k out of n allows. Expanded shares may then need many sub-pixels; "
         "shares the size of the secret always work."));
  fileTypeRow->addWidget(optimalCheck);
  fileTypeRow->addStretch();
  // Blocks have no shape when each pixel is one pixel.
  connect(sizeCheck, &QCheckBox::toggled, squareCheck, &QCheckBox::setDisabled);
  layout->addLayout(fileTypeRow);

  secretPanel = new SecretPanel;
  connect(fileEdit, &QLineEdit::textChanged, secretPanel, &SecretPanel::setSecretFile);
  connect(secretPanel, &SecretPanel::changed, this, &KausNGUI::replan);
  connect(squareCheck, &QCheckBox::toggled, this, &KausNGUI::replan);
  connect(sizeCheck, &QCheckBox::toggled, this, &KausNGUI::replan);
  connect(fileTypeBox, &QComboBox::currentIndexChanged, this, &KausNGUI::replan);
  connect(optimalCheck, &QCheckBox::toggled, this, &KausNGUI::replan);
  layout->addWidget(secretPanel);

  connect(shareButton, &QPushButton::clicked, this, &KausNGUI::shareNow);
  connect(openButton, &QPushButton::clicked, this, &KausNGUI::open);
  connect(cancelButton, &QPushButton::clicked, this, &KausNGUI::accept);
  connect(nSpin, &QSpinBox::valueChanged, this, &KausNGUI::nchanged);
  connect(nSpin, &QSpinBox::valueChanged, this, &KausNGUI::replan);
  connect(kSpin, &QSpinBox::valueChanged, this, &KausNGUI::replan);
  replan();
}

void KausNGUI::nchanged(int n) { kSpin->setMaximum(n); }

void KausNGUI::replan() {
  const auto n = static_cast<std::uint32_t>(nSpin->value());
  const auto k = static_cast<std::uint32_t>(std::min(kSpin->value(), nSpin->value()));
  std::unique_ptr<VCryptScheme> scheme;
  if (optimalCheck->isChecked()) {
    scheme = std::make_unique<OptimalThreshold>(k, n);
  } else {
    scheme = std::make_unique<KausN>(k, n);
  }
  scheme->setShareFormat(fileTypeBox->format());
  if (sizeCheck->isChecked()) scheme->setLayout(ShareLayout::SizeInvariant);
  ShareRunner::showPlan(secretPanel, shareButton, *scheme,
                        squareCheck->isChecked() && !sizeCheck->isChecked());
}

void KausNGUI::open() { FileChooser::chooseSecret(this, fileEdit); }

void KausNGUI::shareNow() {
  const QString name = fileEdit->text();
  if (name.isEmpty()) {
    QMessageBox::information(this, tr("Error"), tr("You have to supply a secret to share!"));
    return;
  }
  const auto n = static_cast<std::uint32_t>(nSpin->value());
  const auto k = static_cast<std::uint32_t>(kSpin->value());
  std::unique_ptr<VCryptScheme> scheme;
  if (optimalCheck->isChecked()) {
    scheme = std::make_unique<OptimalThreshold>(k, n);
  } else {
    scheme = std::make_unique<KausN>(k, n);
  }
  scheme->setSecretFile(name.toUtf8());
  scheme->setShareFormat(fileTypeBox->format());
  scheme->setConversion(secretPanel->conversion());
  if (sizeCheck->isChecked()) scheme->setLayout(ShareLayout::SizeInvariant);
  const ShareResult result =
      ShareRunner::run(this, *scheme, squareCheck->isChecked() && !sizeCheck->isChecked());
  ShareRunner::report(this, result);
  if (ShareRunner::isFinal(result)) accept();
}
