// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/coverlist.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "core/base/limits.h"
#include "gui/filechooser.h"

namespace {
// Each row keeps its participant and the picture's full path in these two data roles, because the
// row's text shows only the file name; covers() reads both back from the roles, never from the
// text.
constexpr int kParticipantRole = Qt::UserRole;
constexpr int kFileRole = Qt::UserRole + 1;
}  // namespace

// The list, spin box and field are created in the initialiser list so that eventFilter and the
// slots can compare against them; the grid that follows parents every widget to this one.
CoverList::CoverList(QWidget* parent)
    : QWidget(parent),
      list(new QListWidget),
      participantSpin(new QSpinBox),
      fileEdit(new QLineEdit) {
  list->setObjectName(QStringLiteral("coversList"));
  // As the list of sets: the whole list is framed when it has the focus.
  list->setStyleSheet(
      QStringLiteral("QListWidget:focus { border: 2px solid palette(highlight); }"));
  participantSpin->setObjectName(QStringLiteral("coverParticipant"));
  fileEdit->setObjectName(QStringLiteral("coverFile"));
  list->setMaximumHeight(56);
  list->setToolTip(
      tr("Participants whose shares show a picture of their own; the stack of a qualified group "
         "still shows the secret, and nothing else"));
  // Participants are numbered from 1 here, as covers() promises, up to the same limit the
  // qualified sets are held to.
  participantSpin->setRange(1, limits::kMaxGasParticipants);
  participantSpin->setToolTip(tr("The participant whose share shows the cover"));
  fileEdit->setPlaceholderText(tr("cover picture"));
  fileEdit->setToolTip(
      tr("Any picture, e.g. %1; converted like the secret and fitted to its size")
          .arg(QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Pictures/face.png"))));
  auto* openButton = new QPushButton(tr("Open"));
  auto* addButton = new QPushButton(tr("Add cover"));
  auto* removeButton = new QPushButton(tr("Remove cover"));
  openButton->setObjectName(QStringLiteral("coverOpenButton"));
  addButton->setObjectName(QStringLiteral("addCoverButton"));
  removeButton->setObjectName(QStringLiteral("removeCoverButton"));
  // Turning auto-default off keeps a focused button from becoming the dialog's default, so Enter
  // goes to the field's filter or to the dialog's own default.
  for (QPushButton* b : {openButton, addButton, removeButton}) b->setAutoDefault(false);
  openButton->setToolTip(tr("Choose the cover picture"));
  addButton->setToolTip(tr("Give the participant this cover (replacing one it had)"));
  removeButton->setToolTip(tr("Take the selected covers off the list"));

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addWidget(new QLabel(tr("Covers")), 0, 0);
  grid->addWidget(list, 0, 1, 1, 4);
  grid->addWidget(removeButton, 0, 5, Qt::AlignTop);
  grid->addWidget(new QLabel(tr("Participant")), 1, 0);
  grid->addWidget(participantSpin, 1, 1);
  grid->addWidget(fileEdit, 1, 2, 1, 2);
  grid->addWidget(openButton, 1, 4);
  grid->addWidget(addButton, 1, 5);
  grid->setColumnStretch(2, 1);

  connect(openButton, &QPushButton::clicked, this, &CoverList::chooseFile);
  connect(addButton, &QPushButton::clicked, this, &CoverList::addCover);
  // Enter in the cover's name adds the cover (and shares nothing).
  fileEdit->installEventFilter(this);
  connect(removeButton, &QPushButton::clicked, this, &CoverList::removeSelected);
}

// Only key presses in the cover field are caught. Return or Enter adds the cover and returns true,
// so the key stops here and does not also reach the dialog's default button. All other events go
// on to the base filter.
bool CoverList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      addCover();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// One entry per row, keyed by participant. Keys never collide, because addCover removes a
// participant's earlier row before adding a new one. An empty list gives an empty map.
QMap<int, QString> CoverList::covers() const {
  QMap<int, QString> result;
  for (int row = 0; row < list->count(); ++row) {
    const QListWidgetItem* item = list->item(row);
    result.insert(item->data(kParticipantRole).toInt(), item->data(kFileRole).toString());
  }
  return result;
}

// A cancelled chooser returns an empty name, which leaves the field and the list as they were and
// does not move the remembered folder.
void CoverList::chooseFile() {
  const QString name = FileChooser::openFileName(this, tr("Choose a cover picture"),
                                                 FileChooser::lastFolder(QDir::homePath()),
                                                 tr("Pictures (*.bmp *.png *.jpg);;All (*.*)"));
  if (name.isEmpty()) return;
  FileChooser::rememberFolder(name);
  fileEdit->setText(name);
  // A cover chosen is a cover wanted: listed at once, not left in the
  // field for an Add that is easily forgotten.
  addCover();
}

// A blank or all-space field adds nothing and emits nothing. Any row of the same participant is
// taken out first, so a participant holds at most one cover.
void CoverList::addCover() {
  const QString file = fileEdit->text().trimmed();
  if (file.isEmpty()) return;
  const int participant = participantSpin->value();
  // The loop walks backwards because takeItem shifts every later row up one place, and a forward
  // walk would skip the row after each one removed.
  for (int row = list->count() - 1; row >= 0; --row)
    if (list->item(row)->data(kParticipantRole).toInt() == participant) delete list->takeItem(row);
  auto* item = new QListWidgetItem(
      tr("Participant %1: %2").arg(participant).arg(QFileInfo(file).fileName()));
  item->setData(kParticipantRole, participant);
  item->setData(kFileRole, file);
  item->setToolTip(QDir::toNativeSeparators(file));
  list->addItem(item);
  list->sortItems();
  fileEdit->clear();
  // The next participant is the likely next one to get a cover.
  participantSpin->setValue(participant + 1);
  emit changed();
}

// With nothing selected, nothing changes and no signal is emitted. Each selected item is taken out
// by its current row and then deleted.
void CoverList::removeSelected() {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return;
  for (QListWidgetItem* item : selected) delete list->takeItem(list->row(item));
  emit changed();
}
