// SPDX-License-Identifier: GPL-3.0-or-later
// What every command shares on its way out: exit codes, messages on
// standard error, the progress line, the stop token the signals set, and
// the guard in front of each file a command writes.
#ifndef TESSELLON_CLI_OUTPUT_H
#define TESSELLON_CLI_OUTPUT_H

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdint>
#include <functional>

#include "core/base/canceltoken.h"
#include "core/base/outcome.h"
#include "core/sharing/shareplan.h"

namespace cli {

enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kUnreadable = 2,   // the secret or a share cannot be read
  kRefused = 3,      // invalid structure, over the memory budget, sizes differ
  kWriteFailed = 4,  // a file could not be written
  kInterrupted = 130,
};

// Ctrl-C, SIGTERM and SIGHUP stop whatever job runs: every long step asks
// this token. onInterrupt() is the signal handler that sets it.
extern CancelToken stopToken;
void onInterrupt(int);

QTextStream& err();
// Says "tessellon-cli: MESSAGE" on standard error and returns `code`.
// Erases a progress line left on the terminal (before output that is not
// an error).
void clearProgressLine();
// With -q/--quiet: no status lines, no progress; errors only.
extern bool quiet;
// Where status lines and notes go: standard error, or nowhere when quiet.
QTextStream& status();
// Each of a job's notes (what it found in the folder and left alone) as a
// status line of its own.
void sayNotes(const QStringList& notes);
// `message` as every message of the command line reads: no capital after
// the program's name, no full stop at its end, and no control character
// raw (a name holding one is quoted as standard output quotes it).
QString inOurTone(const QString& message);
int fail(int code, const QString& message);
// Names written one per line, each as it is unless it holds a control
// character (a line break would split it in two): then quoted as a shell
// reads it back, $'a\nb', the way `ls` shows such names.
QString nameLines(const QStringList& names);
// Standard input kept whole as a file of the process's own, which the
// system removes when the process ends, however it ends (nothing is left
// in a temporary folder): its name for the job, or empty with the
// failure reported in *failure. Reading stops at the memory budget.
QString standardInputFile(int* failure);
// Writes a command's result (names, figures, JSON) to standard output:
// kOk, or kWriteFailed reported as "standard output: REASON" when it
// cannot be written (a full disk, a closed stream), so that a script never
// takes a lost result for one that was written.
int printResult(const QString& text);
// Ends a job that was stopped by a signal: nothing was written.
int interruptedExit();
// The name given to -o, kept: `fallback`'s extension added when it has
// none, another than `fallback` or `other` a usage failure (reported);
// "-" is standard output, written through a temporary `stdoutName`.
struct OutputName {
  QString name;
  bool toStdout = false;
  int failure = kOk;
};
OutputName outputName(const QString& given, const QString& fallback, const QString& other,
                      const QString& stdoutName);
// kOk when `needed` bytes are within the memory budget; otherwise refuses
// (kRefused): "`what` would need ... of memory; the limit is ...".
int withinBudget(const QString& what, double needed);
// For "-o -": `write` writes the output to a temporary file called
// `fileName` (its suffix picks the format), which then goes to standard
// output; its failure code, or kOk.
int throughStandardOutput(const QString& fileName, const std::function<int(const QString&)>& write);
// Checks OUT before any work: never one of the inputs, never a folder, an
// existing file only with --force. kOk, or the failure (already reported).
int guardedOutput(const QString& target, const QStringList& inputs, bool force,
                  const QStringList& otherOutputs = {});
// Reports a job's outcome that is not Done with its exit code (kOk for
// Done, which reports nothing): the remedy worded in this program's options.
int failWith(const Outcome& outcome);
// A progress line on stderr, only when stderr is a terminal; false once a
// signal came. While the basis is built the total is not known (0).
bool progressLine(std::int64_t done, std::int64_t total);
// A refusal with the way forward worded in this program's options.
QString withSuggestion(const QString& reason, const Outcome::Suggestion& suggestion);
QString withSuggestion(const SharePlan& plan);

}  // namespace cli

#endif  // TESSELLON_CLI_OUTPUT_H
