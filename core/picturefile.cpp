// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/picturefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/limits.h"

namespace {

void allowLargePictures() {
  static const bool once = [] {
    const int budgetMb = static_cast<int>(limits::kDefaultMemoryBudget >> 20);
    if (QImageReader::allocationLimit() < budgetMb) QImageReader::setAllocationLimit(budgetMb);
    return true;
  }();
  (void)once;
}

QString systemReason(int error) {
  if (error == ENOENT) return QStringLiteral("it does not exist");
  if (error == EACCES || error == EPERM) return QStringLiteral("permission denied");
  return QString::fromLocal8Bit(std::strerror(error));
}

// Opens `fileName` for reading if it is a regular file. O_NONBLOCK makes
// opening a FIFO return at once instead of waiting for a writer; the type
// is then checked on the opened file itself, so it cannot be swapped
// between the check and the read.
bool openRegular(const QString& fileName, QFile& file, QString* why) {
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = systemReason(errno);
    return false;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    *why = S_ISDIR(status.st_mode) ? QStringLiteral("it is a folder")
                                   : QStringLiteral("it is not a regular file");
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    *why = file.errorString();
    return false;
  }
  return true;
}

std::uint32_t le32(const QByteArray& bytes, int at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// For an uncompressed BMP, whether the file holds all its declared rows;
// an empty string when it does (or when it is no such BMP).
QString bmpTruncation(QFile& file) {
  const QByteArray header = file.peek(54);
  if (header.size() < 54 || !header.startsWith("BM")) return {};
  const std::uint32_t offset = le32(header, 10);
  const std::uint32_t infoSize = le32(header, 14);
  if (infoSize < 40) return {};
  const auto width = static_cast<std::int32_t>(le32(header, 18));
  const auto height = static_cast<std::int32_t>(le32(header, 22));
  const std::uint32_t bits =
      static_cast<unsigned char>(header[28]) | (static_cast<unsigned char>(header[29]) << 8);
  const std::uint32_t compression = le32(header, 30);
  if (compression != 0 && compression != 3) return {};  // run-length data has no fixed size
  const std::int64_t rowBytes = (std::int64_t{width < 0 ? -width : width} * bits + 31) / 32 * 4;
  const std::int64_t needed =
      std::int64_t{offset} + rowBytes * std::int64_t{height < 0 ? -height : height};
  if (file.size() >= needed) return {};
  return QStringLiteral("the file is truncated: it ends before its pixel data (%1 of %2 bytes)")
      .arg(file.size())
      .arg(needed);
}

// The pixel aspect a BMP's densities declare (pixels per metre across and
// down); 1 x 1 when they are missing or equal.
QSizeF bmpAspect(QFile& file) {
  const QByteArray header = file.peek(54);
  if (header.size() < 54 || !header.startsWith("BM") || le32(header, 14) < 40) return {1, 1};
  const double across = le32(header, 38);
  const double down = le32(header, 42);
  if (across <= 0 || down <= 0 || across > 1e7 || down > 1e7) return {1, 1};
  const double most = std::max(across, down);
  return {most / across, most / down};
}

// Text chunks that come after a PNG's image data, which the picture
// library reports only once the pixels are decoded: found by walking the
// chunk list (seeking over the data), never decoding anything.
QMap<QString, QString> pngTrailingText(QFile& file) {
  QMap<QString, QString> text;
  const qint64 start = file.pos();
  auto be32 = [](const QByteArray& bytes, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  if (!file.seek(8)) return text;
  bool afterData = false;
  for (int chunks = 0; chunks < 1000000; ++chunks) {
    const QByteArray head = file.read(8);
    if (head.size() < 8) break;
    const std::uint32_t length = be32(head, 0);
    const QByteArray type = head.mid(4, 4);
    if (type == "IEND") break;
    if (type == "IDAT") afterData = true;
    // Only short text chunks after the data; anything else is skipped.
    if (afterData && type == "tEXt" && length <= 65536) {
      const QByteArray data = file.read(length);
      const qsizetype zero = data.indexOf('\0');
      if (zero > 0)
        text.insert(QString::fromLatin1(data.left(zero)), QString::fromLatin1(data.mid(zero + 1)));
      if (!file.seek(file.pos() + 4)) break;
    } else if (!file.seek(file.pos() + qint64{length} + 4)) {
      break;
    }
  }
  file.seek(start);
  return text;
}

// Opens the file and prepares a reader on it; false with the reason.
bool prepare(const QString& fileName, QFile& file, QImageReader& reader, QString* why) {
  allowLargePictures();
  if (!openRegular(fileName, file, why)) return false;
  reader.setDevice(&file);
  if (!reader.canRead()) {
    *why = QStringLiteral("it is not a picture");
    return false;
  }
  const QString truncated = bmpTruncation(file);
  if (!truncated.isEmpty()) {
    *why = truncated;
    return false;
  }
  return true;
}

}  // namespace

PictureHeader readPictureHeader(const QString& fileName) {
  PictureHeader header;
  QFile file;
  QImageReader reader;
  if (!prepare(fileName, file, reader, &header.reason)) return header;
  for (const QString& key : reader.textKeys()) header.text.insert(key, reader.text(key));
  if (reader.format() == "png") {
    const QMap<QString, QString> trailing = pngTrailingText(file);
    for (auto it = trailing.begin(); it != trailing.end(); ++it)
      if (!header.text.contains(it.key())) header.text.insert(it.key(), it.value());
  }
  header.pixelAspect = bmpAspect(file);
  header.size = reader.size();
  if (!header.size.isValid()) {
    // Formats that cannot tell their size up front are decoded to learn it.
    const QImage picture = reader.read();
    header.size = picture.size();
    if (picture.isNull()) header.reason = QStringLiteral("it is not a picture");
  }
  return header;
}

QImage readPicture(const QString& fileName, QString* why) {
  QFile file;
  QImageReader reader;
  QString problem;
  QImage picture;
  if (prepare(fileName, file, reader, &problem)) {
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    picture = reader.read();
    const int bits =
        format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const double decodedBytes = bits / 8.0 * size.width() * size.height();
    if (picture.isNull() && size.isValid() &&
        decodedBytes > static_cast<double>(QImageReader::allocationLimit()) * (1 << 20)) {
      // The decoder refuses before reading a pixel; its own words ("Unable
      // to read image data") would call a large picture a broken one.
      problem = QStringLiteral(
                    "at %1 x %2 pixels it is larger than a picture may be once decoded "
                    "(%3; the limit is %4)")
                    .arg(size.width())
                    .arg(size.height())
                    .arg(limits::humanBytes(decodedBytes),
                         limits::humanBytes(static_cast<double>(QImageReader::allocationLimit()) *
                                            (1 << 20)));
    } else if (picture.isNull()) {
      problem =
          QStringLiteral("it is not a picture that can be decoded (%1)").arg(reader.errorString());
    }
  }
  if (why) *why = problem;
  return picture;
}

QSize pictureSize(const QString& fileName) { return readPictureHeader(fileName).size; }
