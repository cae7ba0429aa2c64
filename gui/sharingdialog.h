// SPDX-License-Identifier: GPL-3.0-or-later
// SharingDialog: what the three sharing dialogs have in common.
//
// The secret's name with its Open button, Force square, Share and Cancel;
// below each dialog's own rows the file type, "Shares the size of the
// secret", the folder the shares go to, and the SecretPanel with the
// preview and the figures. A dialog places the common widgets in its own
// layout, adds its own choices and says how its scheme is made; this class
// plans the request as the dialog changes, carries it out and reports it,
// takes a picture dropped on the dialog as the secret, and keeps the
// dialog's options for the next run once a set has been written.
#ifndef TESSELLON_GUI_SHARINGDIALOG_H
#define TESSELLON_GUI_SHARINGDIALOG_H

#include <QDialog>
#include <QImage>
#include <QMap>
#include <memory>

#include "core/scheme/basis.h"
#include "core/sharing/shareplan.h"
#include "core/sharing/sharerequest.h"

class JobRunner;
struct ShareJobResult;

class BasisCache;
class CoverList;
class FileTypeBox;
class QBoxLayout;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSettings;
class QTimer;
class SecretPanel;

class SharingDialog : public QDialog {
  Q_OBJECT

 public:
  // Puts `file` in the secret field.
  void setSecret(const QString& file);
  // The folder typed or chosen for the shares; empty: beside the secret.
  QString outputFolder() const;
  // The settings group of this dialog's options and place ("kofk", ...).
  const QString& settingsKey() const { return key; }
  // True while a sharing request runs or winds down.
  bool isSharing() const;
  // Stops the running request as its Cancel button would (nothing is
  // written); does nothing when none runs.
  void cancelSharing();
  // Takes the share preview away and gives its room back, so that the
  // place kept for the next run is the dialog's own size.
  void dropSharePreview();

 protected:
  // A top-level dialog (no parent) titled `title`; `key` names its group
  // in the settings. The widgets are made here, unplaced: the subclass
  // lays them out, then calls addCommonRows() and finishConstruction().
  SharingDialog(const QString& key, const QString& title);

  struct Refusal {
    QString title;
    QString text;
  };
  // The scheme for the dialog's choices as they stand, or false with the
  // reason in *refusal.
  virtual bool schemeParameters(SchemeParameters* parameters, Refusal* refusal) const = 0;
  // The dialog's own options, read and written in its settings group.
  virtual void loadOptions(const QSettings& settings) = 0;
  virtual void saveOptions(QSettings& settings) const = 0;

  // Adds the file type row (with `extraOption` on it, if given), the
  // output folder row, the covers and the secret panel to `layout`.
  void addCommonRows(QBoxLayout* layout, QWidget* extraOption = nullptr);
  // Loads the remembered options and plans the request once.
  void finishConstruction();

  // Starts one sharing request as the dialog stands (an empty name refused
  // when `refuseEmptyName`); the outcome is reported when the job ends, and
  // with `closeWhenFinal` the dialog then closes if the request went
  // through or failed for good (not when refused or cancelled).
  void shareSecret(bool refuseEmptyName, bool closeWhenFinal);
  // Asks for the secret with the file chooser.
  void chooseSecret();
  bool forceSquare() const;
  // Force square as shares the size of the secret allow: off and unticked
  // with them, its own tick back without.
  void showSquareFor(bool sizeOfSecret);

  // A dialog shown again starts at the secret's name.
  void showEvent(QShowEvent* event) override;
  // Tab moves through the widgets in the order a person reads them.
  void followLayoutWithTab();
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  QLineEdit* const fileEdit;
  QCheckBox* const squareCheck;
  bool squareWanted = false;  // Force square's tick while shares the size of the secret hide it
  QPushButton* const openButton;
  QPushButton* const shareButton;
  QPushButton* const cancelButton;
  FileTypeBox* const fileTypeBox;
  QCheckBox* const sizeCheck;  // shares the size of the secret
  SecretPanel* const secretPanel;

 protected slots:
  // Plans the request again once the user pauses (about 200 ms), so that
  // typing a name or stepping a spin box does not rebuild anything.
  void replan();

 private:
  void chooseFolder();
  void shareEnded(const ShareJobResult& result, bool closeWhenFinal);
  // The request as the dialog stands (the scheme from `parameters`).
  ShareRequest requestOf(const SchemeParameters& parameters) const;
  // Shows what the request takes now when its basis is at hand; otherwise
  // has it built on a worker thread and shows the plan when it is.
  void planNow();
  // A preview of the first covered participant's share beside the secret's.
  void showSharePreview(const BasisPtr& basis, const ShareRequest& request, const SharePlan& plan);

  QLineEdit* const folderEdit;
  CoverList* const coverList;
  BasisCache* const bases;
  QTimer* const planTimer;
  const QString key;
  QMap<QString, QImage> coverPictures;  // covers read for the preview, reduced
  JobRunner* previewJobs = nullptr;     // the share preview with covers
  JobRunner* shareJobs = nullptr;       // the sharing request
};

#endif  // TESSELLON_GUI_SHARINGDIALOG_H
