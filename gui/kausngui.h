// SPDX-License-Identifier: GPL-3.0-or-later
// KausNGUI: shares a picture among n participants of whom any k suffice.
#ifndef TESSELLON_GUI_KAUSNGUI_H
#define TESSELLON_GUI_KAUSNGUI_H

#include "gui/sharingdialog.h"

class QCheckBox;
class QSpinBox;

class KausNGUI : public SharingDialog {
  Q_OBJECT

 public:
  // A top-level dialog: no parent window.
  KausNGUI();

 private slots:
  void shareNow();
  void open();
  // Keeps k <= n: n's new value becomes k's maximum.
  void nchanged(int n);

 private:
  bool schemeParameters(SchemeParameters* parameters, Refusal* refusal) const override;
  void loadOptions(const QSettings& settings) override;
  void saveOptions(QSettings& settings) const override;

  QSpinBox* nSpin;
  QSpinBox* kSpin;
  QCheckBox* optimalCheck;  // the best contrast k of n allows
};

#endif  // TESSELLON_GUI_KAUSNGUI_H
