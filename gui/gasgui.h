// SPDX-License-Identifier: GPL-3.0-or-later
// GasGUI: shares a picture under a general access structure entered as a
// list of qualified sets. Stays open after sharing so the structure can be
// changed and shared again.
#ifndef TESSELLON_GUI_GASGUI_H
#define TESSELLON_GUI_GASGUI_H

#include <vector>

#include "core/scheme/accessstructure.h"
#include "gui/sharingdialog.h"

class QListWidget;

class GasGUI : public SharingDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window.
  GasGUI();

 private slots:
  void open();
  // Appends the participants typed in the set field as a row "1,2,5" and
  // empties the field; a set that cannot be one (no number, a single
  // participant, 0, beyond the limit) is refused with the reason, and one
  // already listed is not added twice.
  void add();
  void remove();
  void share();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool schemeParameters(SchemeParameters* parameters, Refusal* refusal) const override;
  void loadOptions(const QSettings&) override {}
  void saveOptions(QSettings&) const override {}
  std::vector<ParticipantSet> listedRows() const;

  QLineEdit* setEdit;
  QListWidget* setList;
};

#endif  // TESSELLON_GUI_GASGUI_H
