// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/gasgui.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/limits.h"
#include "core/scheme/schemefactory.h"
#include "gui/messagebox.h"

// Several widgets placed here (the file field, Open, Share, Cancel and the square check box) are
// members of SharingDialog. They are only laid out here, and finishConstruction runs last, after
// the layout and connections exist.
GasGUI::GasGUI()
    : SharingDialog(QStringLiteral("gas"), tr("GAS-VCS – Tessellon")),
      setEdit(new QLineEdit),
      setList(new QListWidget) {
  // Names for tests and accessibility tools.
  setEdit->setObjectName(QStringLiteral("setEdit"));
  setList->setObjectName(QStringLiteral("setList"));
  // The style marks a focused list only by a faint frame round its current
  // row; a frame round the whole list says where the keys go.
  setList->setStyleSheet(
      QStringLiteral("QListWidget:focus { border: 2px solid palette(highlight); }"));
  setEdit->setToolTip(
      tr("The participants of one qualified set, e.g. 1,2 or 2 3 4; Enter "
         "adds it to the list"));
  setList->setToolTip(
      tr("Each row is a group that sees the secret when it stacks its shares, "
         "e.g. 1,2 and 2,3,4"));
  auto* addButton = new QPushButton(tr("Add"));
  auto* removeButton = new QPushButton(tr("Remove"));
  // Turning auto-default off keeps these buttons from taking Enter when focused, so Enter in the
  // set field reaches the filter below.
  for (QPushButton* b : {addButton, removeButton}) b->setAutoDefault(false);
  // Enter in the set field adds the set; elsewhere it shares.
  setEdit->installEventFilter(this);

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
  addCommonRows(layout);

  connect(addButton, &QPushButton::clicked, this, &GasGUI::add);
  connect(openButton, &QPushButton::clicked, this, &GasGUI::open);
  connect(removeButton, &QPushButton::clicked, this, &GasGUI::remove);
  connect(shareButton, &QPushButton::clicked, this, &GasGUI::share);
  // Adding and removing rows replan through these model signals, so add() and remove() need no
  // replan call of their own.
  connect(setList->model(), &QAbstractItemModel::rowsInserted, this, &GasGUI::replan);
  connect(setList->model(), &QAbstractItemModel::rowsRemoved, this, &GasGUI::replan);
  finishConstruction();
}

// Return or Enter in the set field is consumed after adding, so it never also triggers sharing.
// Every other event passes to SharingDialog.
bool GasGUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == setEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      add();
      return true;
    }
  }
  return SharingDialog::eventFilter(watched, event);
}

// Rows are parsed again from their text; add() writes that text from a parsed set, so parsing it
// again gives the same participants.
std::vector<ParticipantSet> GasGUI::listedRows() const {
  std::vector<ParticipantSet> rows;
  for (int row = 0; row < setList->count(); ++row)
    rows.push_back(AccessStructure::parseParticipants(setList->item(row)->text()));
  return rows;
}

// refusalOfListedSets judges the whole list. Its title and reason are translated, and when the
// list is empty or holds no qualified set, the text is replaced with how to enter one here.
bool GasGUI::schemeParameters(SchemeParameters* parameters, Refusal* refusal) const {
  const std::vector<ParticipantSet> rows = listedRows();
  if (const auto refused = refusalOfListedSets(rows)) {
    *refusal = {tr(qPrintable(refused->title)), tr(qPrintable(refused->outcome.reason))};
    // The sets are entered here one by one.
    if (rows.empty() || refused->title == QLatin1String("No qualified sets"))
      refusal->text =
          tr("Enter at least one qualified set of two or more participants, for "
             "example 1,2, and press Add.");
    return false;
  }
  // The listed rows as the factory reads them: "1,2;2,3".
  QStringList sets;
  for (const ParticipantSet& set : rows) {
    QStringList members;
    for (int participant : set) members << QString::number(participant);
    sets << members.join(QLatin1Char(','));
  }
  parameters->kind = SchemeParameters::Kind::Gas;
  parameters->sets = sets.join(QLatin1Char(';'));
  return true;
}

void GasGUI::open() { chooseSecret(); }

// The row text is built from the parsed set, not from what was typed, so the duplicate search
// compares sets in one written form, and "1 2" matches a listed "1,2".
void GasGUI::add() {
  const ParticipantSet set = AccessStructure::parseParticipants(setEdit->text());
  QStringList numbers;
  for (int participant : set) numbers << QString::number(participant);
  const QString row = numbers.join(QStringLiteral(","));
  QString problem;
  // The checks run in order and stop at the first that fails. An empty set comes first, then
  // participant 0, then the largest number (the set's last member) against the limit, then a set
  // of one.
  if (set.empty()) {
    problem = tr("Type the participants of a qualified set, e.g. 1,2 or 2 3 4.");
  } else if (set.count(0) != 0) {
    problem = tr("Participants are numbered from 1: remove 0 from \"%1\".").arg(row);
  } else if (*set.rbegin() > limits::kMaxGasParticipants) {
    problem = tr("Participant %1 is beyond the limit: at most %2 participants can share.")
                  .arg(*set.rbegin())
                  .arg(limits::kMaxGasParticipants);
  } else if (set.size() == 1) {
    problem = tr("A qualified set needs two or more participants: participant %1 alone "
                 "would see the secret from a single share, and would get none.")
                  .arg(row);
  }
  if (!problem.isEmpty()) {
    MessageBox::information(this, tr("Not added"), problem);
    return;
  }
  // The match is exact and case-sensitive on the row text. A duplicate is selected in the list,
  // reported and cleared from the field, and the list stays unchanged.
  const QList<QListWidgetItem*> listed =
      setList->findItems(row, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (!listed.isEmpty()) {
    setList->setCurrentItem(listed.first());
    MessageBox::information(this, tr("Already listed"),
                            tr("The set %1 is already listed.").arg(row));
    setEdit->clear();
    return;
  }
  // Adding the row fires rowsInserted, which replans.
  setList->addItem(row);
  setEdit->clear();
}

// Deleting a QListWidgetItem takes it out of its list, which fires rowsRemoved and so replans.
// With nothing selected, nothing changes.
void GasGUI::remove() { qDeleteAll(setList->selectedItems()); }

void GasGUI::share() { shareSecret(false, false); }
