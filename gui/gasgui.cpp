#include "gui/gasgui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/gasvcs.h"
#include "gui/filechooser.h"
#include "gui/filetypebox.h"
#include "gui/secretpanel.h"
#include "gui/sharerunner.h"

GasGUI::GasGUI()
    : QDialog(nullptr),
      setEdit(new QLineEdit),
      fileEdit(new QLineEdit),
      squareCheck(new QCheckBox),
      fileTypeBox(new FileTypeBox),
      setList(new QListWidget) {
  // Names for tests and accessibility tools.
  setEdit->setObjectName(QStringLiteral("setEdit"));
  fileEdit->setObjectName(QStringLiteral("fileEdit"));
  squareCheck->setObjectName(QStringLiteral("squareCheck"));
  setList->setObjectName(QStringLiteral("setList"));
  auto* openButton = new QPushButton(tr("Open"));
  auto* addButton = new QPushButton(tr("Add"));
  auto* removeButton = new QPushButton(tr("Remove"));
  shareButton = new QPushButton(tr("Share"));
  auto* cancelButton = new QPushButton(tr("Cancel"));

  auto* fileColumn = new QVBoxLayout;
  fileColumn->addWidget(new QLabel(tr("File to share")));
  fileColumn->addWidget(fileEdit);
  fileColumn->addWidget(new QLabel(tr("Qualified set")));
  auto* openColumn = new QVBoxLayout;
  openColumn->addStretch();
  openColumn->addWidget(openButton);
  openColumn->addStretch();
  auto* fileRow = new QHBoxLayout;
  fileRow->addLayout(fileColumn);
  fileRow->addLayout(openColumn);

  auto* setColumn = new QVBoxLayout;
  setColumn->addWidget(setEdit);
  setColumn->addWidget(new QLabel(QStringLiteral("Qualified Sets")));
  auto* addColumn = new QVBoxLayout;
  addColumn->addWidget(addButton);
  addColumn->addStretch();
  auto* setRow = new QHBoxLayout;
  setRow->addLayout(setColumn);
  setRow->addLayout(addColumn);

  auto* listButtons = new QVBoxLayout;
  listButtons->addWidget(removeButton);
  listButtons->addStretch();
  listButtons->addWidget(shareButton);
  auto* listRow = new QHBoxLayout;
  listRow->addWidget(setList);
  listRow->addLayout(listButtons);

  auto* squareRow = new QHBoxLayout;
  squareRow->addWidget(squareCheck);
  squareRow->addWidget(new QLabel(QStringLiteral("Force Square")));
  squareRow->addStretch();
  squareRow->addWidget(cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fileRow);
  layout->addLayout(setRow);
  layout->addLayout(listRow);
  layout->addLayout(squareRow);

  sizeCheck = new QCheckBox(tr("Shares the size of the secret"));
  sizeCheck->setObjectName(QStringLiteral("sizeInvariantCheck"));
  auto* fileTypeRow = new QHBoxLayout;
  fileTypeRow->addWidget(new QLabel(tr("File type")));
  fileTypeRow->addWidget(fileTypeBox);
  fileTypeRow->addWidget(sizeCheck);
  fileTypeRow->addStretch();
  // Blocks have no shape when each pixel is one pixel.
  connect(sizeCheck, &QCheckBox::toggled, squareCheck, &QCheckBox::setDisabled);
  layout->addLayout(fileTypeRow);

  connect(cancelButton, &QPushButton::clicked, this, &GasGUI::accept);
  connect(addButton, &QPushButton::clicked, this, &GasGUI::add);
  connect(openButton, &QPushButton::clicked, this, &GasGUI::open);
  connect(removeButton, &QPushButton::clicked, this, &GasGUI::remove);
  connect(shareButton, &QPushButton::clicked, this, &GasGUI::share);
  secretPanel = new SecretPanel;
  connect(fileEdit, &QLineEdit::textChanged, secretPanel, &SecretPanel::setSecretFile);
  connect(secretPanel, &SecretPanel::changed, this, &GasGUI::replan);
  connect(squareCheck, &QCheckBox::toggled, this, &GasGUI::replan);
  connect(sizeCheck, &QCheckBox::toggled, this, &GasGUI::replan);
  connect(fileTypeBox, &QComboBox::currentIndexChanged, this, &GasGUI::replan);
  connect(setList->model(), &QAbstractItemModel::rowsInserted, this, &GasGUI::replan);
  connect(setList->model(), &QAbstractItemModel::rowsRemoved, this, &GasGUI::replan);
  layout->addWidget(secretPanel);
  replan();
}

void GasGUI::replan() {
  AccessStructure structure;
  for (int row = 0; row < setList->count(); ++row)
    structure.addQualifiedSet(AccessStructure::parseParticipants(setList->item(row)->text()));
  // A structure that cannot be shared keeps Share enabled: pressing it
  // says why, as it always has.
  if (const auto refusal = GasVCS::refusal(structure)) {
    secretPanel->showProblem(refusal->text);
    shareButton->setEnabled(true);
    return;
  }
  GasVCS scheme(structure);
  scheme.setShareFormat(fileTypeBox->format());
  if (sizeCheck->isChecked()) scheme.setLayout(ShareLayout::SizeInvariant);
  ShareRunner::showPlan(secretPanel, shareButton, scheme,
                        squareCheck->isChecked() && !sizeCheck->isChecked());
}

void GasGUI::open() { FileChooser::chooseSecret(this, fileEdit); }

void GasGUI::add() {
  QStringList numbers;
  for (int participant : AccessStructure::parseParticipants(setEdit->text()))
    numbers << QString::number(participant);
  setList->addItem(numbers.join(QStringLiteral(",")));
}

void GasGUI::remove() { qDeleteAll(setList->selectedItems()); }

void GasGUI::share() {
  AccessStructure structure;
  for (int row = 0; row < setList->count(); ++row)
    structure.addQualifiedSet(AccessStructure::parseParticipants(setList->item(row)->text()));
  if (const auto refusal = GasVCS::refusal(structure)) {
    QMessageBox::information(this, tr(qPrintable(refusal->title)), tr(qPrintable(refusal->text)));
    return;
  }
  GasVCS scheme(structure);
  scheme.setSecretFile(fileEdit->text().toUtf8());
  scheme.setShareFormat(fileTypeBox->format());
  scheme.setConversion(secretPanel->conversion());
  if (sizeCheck->isChecked()) scheme.setLayout(ShareLayout::SizeInvariant);
  ShareRunner::report(
      this, ShareRunner::run(this, scheme, squareCheck->isChecked() && !sizeCheck->isChecked()));
}
