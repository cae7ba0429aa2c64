// SPDX-License-Identifier: GPL-3.0-or-later
// PdfOptionsDialog: the page, the dot size and fitting of a share PDF.
//
// The same choices as the command line's print options: A4 or Letter, the
// printed size of one share pixel, or the largest dot size that fits the
// page. Opens with what suits the shares (0.25 mm a pixel, or fitting when
// that does not fit). Tests answer it through setHook() instead.
#ifndef TESSELLON_GUI_PDFOPTIONSDIALOG_H
#define TESSELLON_GUI_PDFOPTIONSDIALOG_H

#include <QDialog>
#include <QSize>
#include <functional>
#include <optional>

#include "core/print/printlayout.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;

class PdfOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // `pixelAspect`: a share pixel's width and height as printed (see
  // pixelAspectOf()).
  PdfOptionsDialog(const PrintOptions& initial, QSize shareSize, QSizeF pixelAspect = {1, 1},
                   QWidget* parent = nullptr);
  PrintOptions options() const;

  // The options chosen, or nothing when the user cancelled.
  static std::optional<PrintOptions> ask(QWidget* parent, const PrintOptions& initial,
                                         QSize shareSize, QSizeF pixelAspect = {1, 1});
  using Hook = std::function<std::optional<PrintOptions>(const PrintOptions& initial)>;
  // Answers ask() in place of the dialog until setHook({}).
  static void setHook(Hook hook);

 private slots:
  void update();

 private:
  QComboBox* pageBox;
  QDoubleSpinBox* dotSpin;
  QCheckBox* fitCheck;
  QLabel* summary;
  const QSize shareSize;
  const QSizeF aspect;
  PrintOptions base;
};

#endif  // TESSELLON_GUI_PDFOPTIONSDIALOG_H
