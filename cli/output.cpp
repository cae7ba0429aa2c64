// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/output.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/limits.h"
#include "core/files/outputguard.h"

namespace cli {

// Shared by the whole process: the signal handler cancels it, progressLine reports false once it
// is cancelled, and commands such as print hand its address to their jobs to poll.
CancelToken stopToken;

// Only marks the token. The job that polls it stops, and failWith turns its Cancelled outcome into
// interruptedExit.
void onInterrupt(int) { stopToken.cancel(); }

namespace {
// A progress line is on the terminal without its newline: a message must
// start on a line of its own.
bool lineOpen = false;

// Ends an open progress line with a newline instead of erasing it, so the last percentage stays on
// screen above the error that fail prints next.
void endProgressLine() {
  if (!lineOpen) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  lineOpen = false;
}
}  // namespace

namespace {

// C0 controls below 0x20 and DEL. Tab and line feed count too, so any text holding them is not
// plain.
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

// The characters of a $'...' quote: control characters as a shell writes
// them, the quote's own characters escaped.
QString escaped(const QString& text) {
  QString quoted;
  for (const QChar c : text) {
    if (c == QLatin1Char('\n')) {
      quoted += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\t')) {
      quoted += QStringLiteral("\\t");
    } else if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) {
      // Inside $'...' a bare backslash would start an escape and a bare single quote would end the
      // quote, so both get a backslash.
      quoted += QLatin1Char('\\') + c;
    } else if (isControl(c)) {
      // Any other control character becomes a backslash and three octal digits: ESC (0x1b) gives
      // \033.
      quoted += QStringLiteral("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
    } else {
      quoted += c;
    }
  }
  return quoted;
}

bool plain(const QString& text) { return std::none_of(text.begin(), text.end(), isControl); }

// A message with a name in it that holds control characters (an escape
// sequence would recolour the terminal, a line break forge a line of its
// own): each such "name" is quoted the way names are on standard output,
// $'...', and any other control character is escaped where it stands.
QString shownSafely(const QString& message) {
  // Text with no control character is returned as it is, quotes included.
  if (plain(message)) return message;
  const QStringList parts = message.split(QLatin1Char('"'));
  QString shown;
  for (qsizetype i = 0; i < parts.size(); ++i) {
    // An odd part lies between a pair of quotes only if a later part exists, that is, if the quote
    // was closed. A last, unmatched quote falls to the first branch, which puts the quote back and
    // escapes its text where it stands.
    const bool quoted = i % 2 == 1 && i + 1 < parts.size();
    if (!quoted) {
      if (i > 0) shown += QLatin1Char('"');
      shown += plain(parts[i]) ? parts[i] : escaped(parts[i]);
    } else if (plain(parts[i])) {
      shown += QLatin1Char('"') + parts[i] + QLatin1Char('"');
      // The text after the closing quote is used up here, so i is odd again at the next quoted
      // part. For example, parts ["x ", "a<LF>b", " y"] give x $'a\nb' y.
      ++i;
      if (i < parts.size()) shown += parts[i];
    } else {
      shown += QStringLiteral("$'") + escaped(parts[i]) + QLatin1Char('\'');
      ++i;
      if (i < parts.size()) shown += plain(parts[i]) ? parts[i] : escaped(parts[i]);
    }
  }
  return shown;
}

}  // namespace

QTextStream& err() {
  static QTextStream stream(stderr);
  return stream;
}

bool quiet = false;

QTextStream& status() {
  // A few lines at most: kept and dropped.
  static QString nowhere;
  static QTextStream silent(&nowhere);
  // Dropped text is cleared on each call, so a long quiet run never piles it up. quiet is read on
  // each call, so setting it after the first call still takes effect.
  nowhere.clear();
  return quiet ? silent : err();
}

void sayNotes(const QStringList& notes) {
  for (const QString& note : notes)
    status() << "tessellon-cli: note: " << shownSafely(note) << Qt::endl;
}

void clearProgressLine() {
  if (!lineOpen) return;
  // Twenty-two spaces cover both progress texts this file writes ("Building the basis …" is the
  // longer one). The final \r puts the next output at column 0.
  std::fputs("\r                      \r", stderr);
  std::fflush(stderr);
  lineOpen = false;
}

QString inOurTone(const QString& raw) {
  const QString message = shownSafely(raw);
  // Reasons come worded for a window's message box too ("Sharing this ...
  // would need ...", "Permission denied."); on the command line every
  // message reads as one clause after the program's name.
  QString first = message;
  // "BMP", "PDF": words in capitals keep them.
  qsizetype wordEnd = 0;
  while (wordEnd < first.size() && first[wordEnd].isLetter()) ++wordEnd;
  const QString word = first.left(wordEnd);
  // A word that is all capitals keeps its case: "BMP files ..." stays, while "Permission denied."
  // becomes "permission denied". A single capital letter is always lowered.
  if (!word.isEmpty() && word[0].isUpper() && (word.size() == 1 || word != word.toUpper()))
    first[0] = first[0].toLower();
  // A trailing "..." is kept as an ellipsis; only a single full stop is dropped.
  if (first.endsWith(QLatin1Char('.')) && !first.endsWith(QLatin1String(".."))) first.chop(1);
  return first;
}

int fail(int code, const QString& message) {
  // An open progress line is ended first, so the message starts on a line of its own. Errors go to
  // err() and are shown even with -q.
  endProgressLine();
  err() << "tessellon-cli: " << inOurTone(message) << Qt::endl;
  return code;
}

QString nameLines(const QStringList& names) {
  QString lines;
  for (const QString& name : names)
    lines += plain(name) ? name + QLatin1Char('\n')
                         : QStringLiteral("$'") + escaped(name) + QStringLiteral("'\n");
  return lines;
}

QString standardInputFile(int* failure) {
  // The memory file lives only while a descriptor refers to it, so nothing has to be removed
  // afterwards.
  const int memory = ::memfd_create("standard input", MFD_CLOEXEC);
  if (memory < 0) {
    *failure = fail(kWriteFailed, QStringLiteral("standard input cannot be kept: %1")
                                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return {};
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  std::int64_t total = 0;
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
    // A read interrupted by a signal is simply retried; a cancel is noticed later, through the
    // token.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *failure = errno == EBADF
                     ? fail(kUnreadable, QStringLiteral("standard input is closed"))
                     : fail(kUnreadable, QStringLiteral("standard input could not be read: %1")
                                             .arg(QString::fromLocal8Bit(std::strerror(errno))));
      return {};
    }
    if (n == 0) break;
    // The total is checked before the chunk is written, so the kept file never holds more than the
    // budget. Input of exactly the budget is accepted.
    total += n;
    // A picture file larger than the memory budget could not be shared
    // anyway; reading stops there.
    if (total > limits::kDefaultMemoryBudget) {
      *failure =
          fail(kRefused,
               QStringLiteral("the picture on standard input is larger than %1")
                   .arg(limits::humanBytes(static_cast<double>(limits::kDefaultMemoryBudget))));
      return {};
    }
    // write may take less than asked; the loop resumes at `at` until the whole chunk is kept.
    for (ssize_t at = 0; at < n;) {
      const ssize_t w = ::write(memory, buffer.data() + at, static_cast<std::size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *failure = fail(kWriteFailed, QStringLiteral("standard input cannot be kept: %1")
                                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return {};
      }
      at += w;
    }
  }
  *failure = kOk;
  // The descriptor stays open for the rest of the process, because this path names the file only
  // while it is open.
  return QStringLiteral("/proc/self/fd/%1").arg(memory);
}

int printResult(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  qsizetype written = 0;
  while (written < bytes.size()) {
    // A plain ::write on descriptor 1 sees each failure at once; no stdio buffer hides it until
    // exit.
    const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + written,
                              static_cast<std::size_t>(bytes.size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so it is reported with EIO's wording.
      const int error = n < 0 ? errno : EIO;
      QString reason = error == EBADF || error == EPIPE
                           ? QStringLiteral("it is closed")
                           : QString::fromLocal8Bit(std::strerror(error));
      // The system's wording starts with a capital ("No space left on device"). inOurTone lowers
      // only the message's first letter, which here is the "s" of "standard".
      reason[0] = reason[0].toLower();
      return fail(kWriteFailed, QStringLiteral("standard output: ") + reason);
    }
    written += n;
  }
  return kOk;
}

namespace {

// Why standard output took no more: closed (never opened, or its reader
// gone), or the system's words.
QString standardOutputTrouble(const QString& reason) {
  // Reads errno rather than the QFile error. Callers set errno to 0 before the call, so a stale
  // value is not taken for a closed stream.
  if (errno == EBADF || errno == EPIPE) return QStringLiteral("standard output: it is closed");
  return QStringLiteral("standard output: %1").arg(reason);
}

}  // namespace

int throughStandardOutput(const QString& fileName,
                          const std::function<int(const QString&)>& write) {
  // The folder and the file in it go away when this function returns, on every path.
  const QTemporaryDir folder;
  if (!folder.isValid())
    return fail(
        kWriteFailed,
        QStringLiteral("no temporary folder for standard output: %1").arg(folder.errorString()));
  const QString name = folder.filePath(fileName);
  // The failure from `write` has already been reported and is passed on unchanged.
  if (const int failure = write(name); failure != kOk) return failure;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly))
    return fail(kWriteFailed, QStringLiteral("standard output: %1").arg(file.errorString()));
  QFile out;
  errno = 0;
  if (!out.open(stdout, QIODevice::WriteOnly))
    return fail(kWriteFailed, standardOutputTrouble(out.errorString()));
  while (!file.atEnd()) {
    // Copied in 1 MiB chunks, each flushed, so a failing stdout is caught at the chunk that
    // failed.
    const QByteArray chunk = file.read(1 << 20);
    errno = 0;
    if (out.write(chunk) != chunk.size() || !out.flush())
      return fail(kWriteFailed, standardOutputTrouble(out.errorString()));
  }
  return kOk;
}

OutputName outputName(const QString& given, const QString& fallback, const QString& other,
                      const QString& stdoutName) {
  OutputName result;
  result.toStdout = given == QLatin1String("-");
  result.name = result.toStdout ? stdoutName : given;
  // The check is on the last suffix, lowercased. With fallback "png" and other "bmp": "result"
  // becomes "result.png", "OUT.PNG" is kept as given, and "photo.jpg" or "v1.2" is a usage
  // failure.
  const QString suffix = QFileInfo(result.name).suffix().toLower();
  if (suffix.isEmpty()) {
    result.name += QLatin1Char('.') + fallback;
  } else if (suffix != fallback && suffix != other) {
    result.failure = fail(kUsage, QStringLiteral("-o takes a name ending in .%1 or .%2 (or - for "
                                                 "standard output), not \"%3\"")
                                      .arg(fallback, other, given));
  }
  return result;
}

int withinBudget(const QString& what, double needed) {
  const auto budget = static_cast<double>(limits::kDefaultMemoryBudget);
  // A need exactly equal to the budget passes.
  if (needed <= budget) return kOk;
  return fail(kRefused, QStringLiteral("%1 would need %2 of memory; the limit is %3")
                            .arg(what, limits::humanBytes(needed, budget),
                                 limits::humanBytes(budget, needed)));
}

int failWith(const Outcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Kind::Done:
      return kOk;
    case Outcome::Kind::Unreadable:
      return fail(kUnreadable, outcome.reason);
    case Outcome::Kind::Refused:
      // The checks run in order: an existing OUT first, then other shares in the way (the wording
      // agrees with their count), and only then the general remedy.
      if (outcome.outputExists)
        return fail(kRefused, outcome.reason + "; give --force to replace it");
      if (outcome.suggestion.otherShares > 0)
        return fail(kRefused, outcome.reason + (outcome.suggestion.otherShares == 1
                                                    ? "; give --force to replace it"
                                                    : "; give --force to replace them"));
      return fail(kRefused, withSuggestion(outcome.reason, outcome.suggestion));
    case Outcome::Kind::WriteFailed:
      return fail(kWriteFailed, outcome.reason);
    case Outcome::Kind::Cancelled:
      return interruptedExit();
  }
  // Reached only for a kind outside the listed enumerators.
  return kOk;
}

int interruptedExit() { return fail(kInterrupted, "interrupted: nothing was written"); }

int guardedOutput(const QString& target, const QStringList& inputs, bool force,
                  const QStringList& otherOutputs) {
  const GuardResult verdict =
      guardOutput(target, inputs, force ? Replace::Allowed : Replace::Never, otherOutputs);
  if (verdict.outcome.ok()) return kOk;
  if (verdict.existing)
    return fail(kRefused, verdict.outcome.reason + "; give --force to replace it");
  // A refusal that is not an existing file (an input or a folder given as OUT) has no --force
  // remedy; only WriteFailed keeps its own exit code.
  return fail(verdict.outcome.kind == Outcome::Kind::WriteFailed ? kWriteFailed : kRefused,
              verdict.outcome.reason);
}

// A progress line on stderr, only when stderr is a terminal; false once
// Ctrl-C (or SIGTERM, SIGHUP) came, which makes the core stop and write
// nothing. While the basis is built the total is not known (0).
bool progressLine(std::int64_t done, std::int64_t total) {
  // With -q nothing is drawn, but a signal still stops the job.
  if (quiet) return !stopToken.cancelled();
  // Starts at -1 so the first percentage, even 0, is printed. After that, a line is printed only
  // when the whole percent changes.
  static int shown = -1;
  // Makes sure "Building the basis …" is printed once, however many zero-total calls come.
  static bool building = false;
  if (total == 0) {
    if (!building && isatty(STDERR_FILENO)) {
      std::fputs("\rBuilding the basis …", stderr);
      std::fflush(stderr);
      lineOpen = true;
    }
    building = true;
    return !stopToken.cancelled();
  }
  if (isatty(STDERR_FILENO)) {
    if (building) {
      // Blanks out the building text. The percentage that follows starts with \r and so overwrites
      // the blanks.
      std::fputs("\r                      ", stderr);
      building = false;
    }
    // Integer percent: done 1 of total 3 shows 33. Only a negative total reaches the 100 branch,
    // because zero returned above.
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent != shown) {
      shown = percent;
      // At 100 the line ends with its own newline, so nothing is left open for fail or
      // clearProgressLine.
      std::fprintf(stderr, "\rSharing: %3d%%%s", percent, percent == 100 ? "\n" : "");
      std::fflush(stderr);
      lineOpen = percent != 100;
    }
  }
  return !stopToken.cancelled();
}

// A refusal over the memory budget, with the way forward on this command
// line.
QString withSuggestion(const QString& reason, const Outcome::Suggestion& suggestion) {
  QString worded = reason;
  // Fragments are appended in a fixed order, each worded to follow the one before it. A size of
  // 800x600 adds " Use --max-size 800x600.", and dotMm 0.2 adds "--dot 0.200mm".
  if (suggestion.size.isValid())
    worded += QStringLiteral(" Use --max-size %1x%2.")
                  .arg(suggestion.size.width())
                  .arg(suggestion.size.height());
  if (suggestion.sizeOfSecret) worded += QStringLiteral(" (use --size-invariant)");
  if (suggestion.convert) worded += QStringLiteral(" Use --threshold T or --dither.");
  if (suggestion.smooth) worded += QStringLiteral(", or smooth the stack (--smooth R)");
  if (suggestion.describedShares)
    worded += QStringLiteral(
        ". Shares written with share --format png describe themselves and "
        "recover exactly");
  if (suggestion.dotMm > 0)
    worded += QStringLiteral(" Use --fit, or --dot %1mm.").arg(suggestion.dotMm, 0, 'f', 3);
  return worded;
}

QString withSuggestion(const SharePlan& plan) {
  return withSuggestion(plan.outcome.reason, plan.outcome.suggestion);
}

}  // namespace cli
