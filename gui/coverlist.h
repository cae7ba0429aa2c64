// SPDX-License-Identifier: GPL-3.0-or-later
// CoverList: the cover pictures of a sharing request, one per participant
// at most, as a list the user adds to (participant, file, Open, Add) and
// removes from. Participants without a cover get noise.
#ifndef TESSELLON_GUI_COVERLIST_H
#define TESSELLON_GUI_COVERLIST_H

#include <QMap>
#include <QString>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QSpinBox;

class CoverList : public QWidget {
  Q_OBJECT

 public:
  explicit CoverList(QWidget* parent = nullptr);
  // Participant (from 1) -> picture.
  QMap<int, QString> covers() const;

 signals:
  void changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void chooseFile();
  void addCover();
  void removeSelected();

  QListWidget* list;
  QSpinBox* participantSpin;
  QLineEdit* fileEdit;
};

#endif  // TESSELLON_GUI_COVERLIST_H
