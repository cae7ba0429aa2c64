// SPDX-License-Identifier: GPL-3.0-or-later
// ShareRunner: one sharing request from a dialog, with feedback.
//
// Runs a sharing job on the dialog's JobRunner, like every other job of a
// window, with a progress dialog that appears only when the work lasts
// more than about a second and whose Cancel stops the request (nothing is
// written then); the windows keep answering all the while. report() shows
// the outcome in the message boxes all sharing dialogs use.
#ifndef TESSELLON_GUI_SHARERUNNER_H
#define TESSELLON_GUI_SHARERUNNER_H

#include <functional>

#include "core/scheme/basis.h"
#include "core/sharing/sharejob.h"
#include "core/sharing/sharerequest.h"

class JobRunner;
class QDialog;
class QProgressDialog;

class ShareRunner {
 public:
  // Starts `request` on `jobs` with `basis`, or, when none is given,
  // builds the basis of the scheme the request names first; `parent` owns
  // the progress dialog while it lasts. `done` gets the outcome on the
  // window's thread unless the request was cancelled; `jobs` goes idle
  // either way.
  static void start(QDialog* parent, JobRunner& jobs, const ShareRequest& request, BasisPtr basis,
                    std::function<void(const ShareJobResult&)> done);

  // The boxes for a result, titled and worded through the dialog's
  // translation context: "Success" with the names, a warning about share
  // files of an earlier set still in the folder, and buttons that open the
  // folder and export the shares as PDF; "Error" with
  // "Unspecified error!" for an unreadable secret or with the reason for a
  // refused or unwritable request; nothing for a cancelled one.
  static void report(QDialog* dialog, const ShareJobResult& result);

  // False for a refused or cancelled request, after which a dialog stays
  // open for another try; true when the request went through or failed.
  static bool isFinal(const ShareJobResult& result) {
    return result.outcome.kind != Outcome::Kind::Refused &&
           result.outcome.kind != Outcome::Kind::Cancelled;
  }

  // How long a request runs before its progress dialog appears (about a
  // second unless a test asks for it at once).
  static void setShowAfter(int milliseconds);

  // A window-modal progress dialog with Cancel for a job of `parent`'s,
  // shown once the job outlasts setShowAfter(); endProgress() when the job
  // ends.
  static QProgressDialog* jobProgress(QWidget* parent, const QString& label, const QString& title,
                                      const QString& objectName);
  // Hides the dialog for good and deletes it once control is back in the
  // event loop. A message box that follows runs its own loop, in which a
  // merely hidden dialog would still show itself when its delay ran out.
  static void endProgress(QProgressDialog* progress);

  // Asks where to write `files` as a print-ready PDF (".pdf" added) and
  // with which page and dot size, writes it on a worker thread (Cancel in
  // reach once it takes a while) and says where it went, or why not.
  static void exportPdf(QWidget* parent, const QStringList& files);

  // The success text: "The Shares", the names one per line, "have been
  // written"; for more than four shares, the first and the last name and
  // their folder in place of the list.
  static QString successText(const QStringList& files);
};

#endif  // TESSELLON_GUI_SHARERUNNER_H
