// SPDX-License-Identifier: GPL-3.0-or-later
// SecretPanel: the part of each sharing dialog that shows the secret as it
// will be shared and what sharing it takes.
//
// It holds the conversion choice (exact black, a threshold with its value,
// dithering), Invert and the size to fit into; a preview of the converted
// secret; and the figures of the request as the core plans it. When the
// request cannot be done, the reason stands in place of the figures, with
// a button that fits the secret to the largest size that works.
#ifndef TESSELLON_GUI_SECRETPANEL_H
#define TESSELLON_GUI_SECRETPANEL_H

#include <QImage>
#include <QSize>
#include <QWidget>

#include "core/sharing/secretpicture.h"
#include "core/sharing/shareplan.h"

class JobRunner;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTimer;

class SecretPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SecretPanel(QWidget* parent = nullptr);

  // Reads the picture's header and a reduced copy for the preview; an
  // unreadable name clears both. Emits changed().
  void setSecretFile(const QString& file);
  // The size of the secret as read (invalid when there is none).
  QSize secretSize() const { return size; }
  // Why the name typed or chosen is no secret that can be read (does not
  // exist, not a picture, permission denied, too large); empty when it can
  // be read, or when no name is given.
  const QString& readProblem() const { return problem; }
  // True while the whole picture is being looked at.
  bool busy() const;
  Conversion conversion() const;
  // The conversion chosen, as a remembered one is put back (the fit's
  // size is not: it belongs to a picture).
  void setConversion(const Conversion& conversion);

  // The secret as read, reduced to at most twice the preview's size (null
  // when there is none).
  const QImage& reducedSecret() const { return reduced; }
  // Shows `share` (a share as it will look) beside the secret's preview
  // with `caption` under it; a null picture with a caption shows the
  // caption alone (why there is no share to show), and with none hides
  // both.
  void showSharePreview(const QImage& share, const QString& caption);

  // Shows the plan's figures, or its refusal and, when the plan names a
  // size that fits, the button that fits the secret to it.
  void showPlan(const SharePlan& plan);
  // Shows a reason the request cannot be planned (no secret, a refused
  // structure) in place of the figures.
  void showProblem(const QString& problem);

 signals:
  // The secret or an option changed: the dialog plans again.
  void changed();

 private:
  // The constructor in its steps: the widgets made and set up, laid out,
  // and their signals connected.
  void setUpWidgets();
  void layOut();
  void connectControls();
  void updatePreview();
  // Looks at examinedFile whole, on a worker thread.
  void examineWhole();
  void fitToSuggestion();
  // The warning under the figures and its Dither button, as the picture
  // and the conversion stand.
  void updateWarning();

  QComboBox* modeBox;
  QSlider* thresholdSlider;
  QLabel* thresholdValue;
  QCheckBox* invertCheck;
  QCheckBox* colourCheck;
  QLabel* colourNote;
  QCheckBox* fitCheck;
  QSpinBox* fitWidth;
  QSpinBox* fitHeight;
  QLabel* preview;
  QLabel* sharePreview;
  QLabel* shareCaption;
  QLabel* figures;
  QPushButton* fitButton;
  QLabel* warning;
  QPushButton* ditherButton;
  JobRunner* examine;
  JobRunner* reduce;     // the reduced copy for the preview
  QTimer* examineTimer;  // the whole picture is looked at once this fires
  QString examinedFile;
  QString problem;
  // Once the whole picture was looked at: the part of it that is pure
  // black (-1 before), and whether every pixel is white (no conversion
  // can show anything then).
  double exactBlack = -1;
  bool blank = false;
  QSize size;
  QImage reduced;  // the secret, at most the preview's size
  QSize suggestion;
  // The fit was set by "Fit to", for the secret `fittedFile`: a request's
  // way forward, not the user's own setting, so another secret drops it.
  bool fitSuggested = false;
  QString fittedFile;
  // A secret pixel's width and height in the stack (its block's shape;
  // square blocks print square): the preview has the stack's proportions.
  QSizeF blockAspect{1, 1};
  // The window's size before the share preview widened it, given back
  // when the preview goes.
  QSize sizeBeforePreview;
};

#endif  // TESSELLON_GUI_SECRETPANEL_H
