// SPDX-License-Identifier: GPL-3.0-or-later
// NausNGUI: shares a picture among k participants who are all needed.
#ifndef TESSELLON_GUI_NAUSNGUI_H
#define TESSELLON_GUI_NAUSNGUI_H

#include "gui/sharingdialog.h"

class QSpinBox;

class NausNGUI : public SharingDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window.
  NausNGUI();

 private slots:
  void shareNow();
  void open();

 private:
  bool schemeParameters(SchemeParameters* parameters, Refusal* refusal) const override;
  void loadOptions(const QSettings& settings) override;
  void saveOptions(QSettings& settings) const override;

  QSpinBox* userSpin;
};

#endif  // TESSELLON_GUI_NAUSNGUI_H
