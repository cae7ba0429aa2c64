// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The first line: the format and the folder the journal belongs to.
constexpr const char* kMagic = "tessellon journal 2";
// A job journals a few lines per file it writes; anything larger is not
// one of ours.
constexpr qint64 kMaxJournalBytes = 1 << 20;
// The single journal of an earlier format, which named absolute paths.
constexpr const char* kOldJournalName = ".tessellon.journal";

std::function<bool(const QString&)>& writeHook() {
  static std::function<bool(const QString&)> hook;
  return hook;
}

QString systemWords(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QByteArray nativePath(const QString& folder, const QString& name) {
  return QFile::encodeName(folder + QLatin1Char('/') + name);
}

// Names are written percent-encoded, so that a tab or a line break in a
// file name cannot make a line of its own.
QByteArray encoded(const QString& name) { return QFile::encodeName(name).toPercentEncoding(); }
QString decoded(const QByteArray& field) {
  return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

bool bareName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// TARGET.XXXXXX.part -> TARGET; empty when `name` is not of that pattern.
QString targetOfTemporary(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}\\.part$"));
  const QRegularExpressionMatch match = pattern.match(name);
  return match.hasMatch() ? match.captured(1) : QString();
}

// The short hidden temporary of a target with a long name.
bool isHiddenTemporary(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^\\.tessellon-[A-Za-z0-9]{6}\\.part$"));
  return pattern.match(name).hasMatch();
}

// The endings a target's temporary and its backup add to its name.
constexpr qsizetype kTemporaryEndingBytes = sizeof(".XXXXXX.part.old") - 1;

bool sameInode(const QByteArray& path, ino_t inode, bool regularOnly) {
  struct stat status {};
  if (::lstat(path.constData(), &status) != 0) return false;
  if (regularOnly && !S_ISREG(status.st_mode)) return false;
  return status.st_ino == inode;
}

struct Step {
  char kind = 0;
  QString name;    // T: the temporary; B, P: the target
  QString backup;  // B
  QString target;  // T
  ino_t inode = 0;
};

// The journal's steps, or a note on why it is not to be acted on.
struct Parsed {
  std::vector<Step> steps;
  QStringList ignored;  // lines that are not the job's own
  QString reason;       // the whole journal is not to be acted on
};

Parsed parse(const QByteArray& text, const struct stat& folder) {
  Parsed parsed;
  const QList<QByteArray> lines = text.split('\n');
  const QList<QByteArray> head = lines.value(0).split('\t');
  if (head.size() != 3 || head[0] != kMagic) {
    parsed.reason = QStringLiteral("it is not a journal of this version");
    return parsed;
  }
  bool ok1 = false;
  bool ok2 = false;
  const qulonglong device = head[1].toULongLong(&ok1);
  const qulonglong inode = head[2].toULongLong(&ok2);
  if (!ok1 || !ok2 || device != folder.st_dev || inode != folder.st_ino) {
    parsed.reason =
        QStringLiteral("it was written in another folder (copied along with this one?)");
    return parsed;
  }
  std::vector<Step> made;
  auto madeFor = [&](const QString& target) {
    for (const Step& step : made)
      if (step.target == target) return true;
    return false;
  };
  // The temporary the backup's name was made from, of `target`.
  auto temporaryOf = [&](const QString& temporary, const QString& target) {
    for (const Step& step : made)
      if (step.name == temporary && step.target == target) return true;
    return false;
  };
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.isEmpty()) continue;
    const QList<QByteArray> fields = line.split('\t');
    Step step;
    step.kind = fields[0].size() == 1 ? fields[0][0] : '?';
    bool valid = false;
    bool ok = false;
    switch (step.kind) {
      case 'T':
        // Three fields: the target is in the temporary's name; four: it is
        // named, for a temporary of either of the job's patterns.
        step.name = decoded(fields.value(1));
        step.inode = fields.value(2).toULongLong(&ok);
        step.target = fields.size() == 4 ? decoded(fields[3]) : targetOfTemporary(step.name);
        valid = (fields.size() == 3 || fields.size() == 4) && ok && bareName(step.name) &&
                bareName(step.target) &&
                (targetOfTemporary(step.name) == step.target ||
                 (fields.size() == 4 && isHiddenTemporary(step.name)));
        if (valid) made.push_back(step);
        break;
      case 'B': {
        step.name = decoded(fields.value(1));
        step.backup = decoded(fields.value(2));
        step.inode = fields.value(3).toULongLong(&ok);
        const QString temporary =
            step.backup.endsWith(QLatin1String(".old")) ? step.backup.chopped(4) : QString();
        valid = fields.size() == 4 && ok && bareName(step.name) && bareName(step.backup) &&
                temporaryOf(temporary, step.name);
        break;
      }
      case 'P':
        step.name = decoded(fields.value(1));
        valid = fields.size() == 2 && bareName(step.name) && madeFor(step.name);
        break;
      case 'C':
        valid = fields.size() == 1;
        break;
      default:
        break;
    }
    if (valid) {
      parsed.steps.push_back(step);
    } else {
      parsed.ignored << QString::number(i + 1);
    }
  }
  return parsed;
}

void replay(const QString& folder, const std::vector<Step>& steps) {
  const bool committed = !steps.empty() && steps.back().kind == 'C';
  // The inode each temporary had: a target that has it now is the job's
  // new file, anything else is not the job's to remove.
  auto temporaryInodes = [&](const QString& target) {
    std::vector<ino_t> inodes;
    for (const Step& step : steps)
      if (step.kind == 'T' && step.target == target) inodes.push_back(step.inode);
    return inodes;
  };
  // Backwards: the last step is undone first.
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    switch (step->kind) {
      case 'T': {
        const QByteArray path = nativePath(folder, step->name);
        if (sameInode(path, step->inode, true)) ::unlink(path.constData());
        break;
      }
      case 'P': {
        if (committed) break;
        const QByteArray path = nativePath(folder, step->name);
        for (ino_t inode : temporaryInodes(step->name)) {
          if (sameInode(path, inode, true)) {
            ::unlink(path.constData());
            break;
          }
        }
        break;
      }
      case 'B': {
        const QByteArray backup = nativePath(folder, step->backup);
        if (!sameInode(backup, step->inode, false)) break;
        if (committed) {
          ::unlink(backup.constData());
          break;
        }
        // A target that was a link goes back as one, but only where
        // nothing stands: a link put over a file would have what is
        // written there next go wherever it points.
        const QByteArray target = nativePath(folder, step->name);
        struct stat status {};
        struct stat there {};
        if (::lstat(backup.constData(), &status) == 0 && S_ISLNK(status.st_mode) &&
            ::lstat(target.constData(), &there) == 0)
          break;
        ::rename(backup.constData(), target.constData());
        break;
      }
      default:
        break;
    }
  }
}

// Acts on one journal nobody holds; returns a note when something in it
// was ignored. Leaves a journal another job holds alone.
QString recoverOne(const QString& folder, const QString& name, const struct stat& folderStatus) {
  const QByteArray path = nativePath(folder, name);
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status {};
  QString note;
  const QString shown = QDir(folder).filePath(name);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return {};
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || status.st_nlink == 0) {
    ::close(fd);  // its job is still running, or another recovery had it first
    return {};
  }
  if (status.st_uid != ::geteuid()) {
    ::close(fd);
    return QStringLiteral("the journal \"%1\" belongs to another user; it was left alone")
        .arg(shown);
  }
  if (name.endsWith(QLatin1String(".new"))) {
    // Made but never named a journal: its job died before it began.
    ::unlink(path.constData());
    ::close(fd);
    return {};
  }
  QByteArray text;
  if (status.st_size > kMaxJournalBytes) {
    note = QStringLiteral("the journal \"%1\" is too large to be one of ours; it was ignored")
               .arg(shown);
  } else {
    QFile file;
    if (file.open(fd, QIODevice::ReadOnly)) text = file.read(kMaxJournalBytes);
    const Parsed parsed = parse(text, folderStatus);
    if (!parsed.reason.isEmpty()) {
      note = QStringLiteral("the journal \"%1\" was ignored: %2").arg(shown, parsed.reason);
    } else {
      replay(folder, parsed.steps);
      if (!parsed.ignored.isEmpty())
        note = QStringLiteral(
                   "the journal \"%1\" named files that are not its own job's (line %2); "
                   "those lines were ignored")
                   .arg(shown, parsed.ignored.join(QStringLiteral(", ")));
    }
  }
  ::unlink(path.constData());
  ::close(fd);
  return note;
}

}  // namespace

void Journal::setWriteHook(std::function<bool(const QString&)> hook) {
  writeHook() = std::move(hook);
}

bool Journal::isJournalName(const QString& name) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\.tessellon-[A-Za-z0-9]{6}\\.(journal|new)$"));
  return pattern.match(name).hasMatch() || name == QLatin1String(kOldJournalName);
}

Journal::Journal(QString folder) : folderPath(std::move(folder)) {}

Journal::~Journal() { close(); }

Outcome Journal::open() {
  struct stat folder {};
  if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0)
    return Outcome::writeFailed(systemWords(errno));
  QByteArray name = nativePath(folderPath, QStringLiteral(".tessellon-XXXXXX.new"));
  descriptor = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (descriptor < 0) return Outcome::writeFailed(systemWords(errno));
  // Locked before it has a journal's name, so that no recovery ever takes
  // it for the journal of a job that is gone.
  ::flock(descriptor, LOCK_EX);
  const QString header = QStringLiteral("%1\t%2\t%3")
                             .arg(QLatin1String(kMagic))
                             .arg(static_cast<qulonglong>(folder.st_dev))
                             .arg(static_cast<qulonglong>(folder.st_ino));
  QByteArray finalName = name;
  finalName.chop(4);
  finalName += ".journal";
  Outcome opened = write(header);
  if (opened.ok() && ::rename(name.constData(), finalName.constData()) != 0)
    opened = Outcome::writeFailed(systemWords(errno));
  if (!opened.ok()) {
    ::unlink(name.constData());
    ::close(descriptor);
    descriptor = -1;
    return opened;
  }
  path = QFile::decodeName(finalName);
  return Outcome::done();
}

Outcome Journal::write(const QString& line) {
  if (descriptor < 0) return Outcome::writeFailed(QStringLiteral("the journal is not open"));
  if (writeHook() && !writeHook()(line)) return Outcome::writeFailed(systemWords(ENOSPC));
  const QByteArray bytes = line.toUtf8() + '\n';
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(descriptor, bytes.constData() + written,
                              static_cast<std::size_t>(bytes.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Outcome::writeFailed(systemWords(errno));
    }
    written += n;
  }
  return Outcome::done();
}

Outcome Journal::made(const QString& temporary, ino_t inode, const QString& target) {
  return write(QStringLiteral("T\t%1\t%2\t%3")
                   .arg(QString::fromLatin1(encoded(temporary)))
                   .arg(static_cast<qulonglong>(inode))
                   .arg(QString::fromLatin1(encoded(target))));
}

QString Journal::temporaryTemplate(const QString& target) {
  if (QFile::encodeName(target).size() + kTemporaryEndingBytes <= NAME_MAX)
    return target + QStringLiteral(".XXXXXX.part");
  return QStringLiteral(".tessellon-XXXXXX.part");
}

Outcome Journal::movedAside(const QString& target, const QString& backup, ino_t inode) {
  return write(QStringLiteral("B\t%1\t%2\t%3")
                   .arg(QString::fromLatin1(encoded(target)), QString::fromLatin1(encoded(backup)))
                   .arg(static_cast<qulonglong>(inode)));
}

Outcome Journal::placing(const QString& target) {
  return write(QStringLiteral("P\t") + QString::fromLatin1(encoded(target)));
}

Outcome Journal::committed() { return write(QStringLiteral("C")); }

void Journal::close() {
  if (descriptor < 0) return;
  // Removed while still locked, so that no recovery reads it half gone.
  if (!path.isEmpty()) ::unlink(QFile::encodeName(path).constData());
  ::close(descriptor);
  descriptor = -1;
  path.clear();
}

void Journal::leave() {
  if (descriptor < 0) return;
  ::close(descriptor);
  descriptor = -1;
  path.clear();
}

QStringList Journal::recoverFolder(const QString& folder) {
  QStringList notes;
  struct stat status {};
  if (::stat(QFile::encodeName(folder).constData(), &status) != 0) return notes;
  const QByteArray old = nativePath(folder, QString::fromLatin1(kOldJournalName));
  struct stat oldStatus {};
  if (::lstat(old.constData(), &oldStatus) == 0) {
    // It named absolute paths, which no journal may be trusted with.
    if (S_ISREG(oldStatus.st_mode) && oldStatus.st_uid == ::geteuid()) ::unlink(old.constData());
    notes << QStringLiteral(
                 "the journal \"%1\" is of an older format and was ignored; files a request "
                 "killed then left behind (*.part) may remain")
                 .arg(QFile::decodeName(old));
  }
  const QStringList names =
      QDir(folder).entryList({QStringLiteral(".tessellon-*")}, QDir::Files | QDir::Hidden);
  for (const QString& name : names) {
    if (!isJournalName(name) || name == QLatin1String(kOldJournalName)) continue;
    const QString note = recoverOne(folder, name, status);
    if (!note.isEmpty()) notes << note;
  }
  return notes;
}
