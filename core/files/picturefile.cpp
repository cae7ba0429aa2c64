// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/picturefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/base/limits.h"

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
  if (error == ENAMETOOLONG) return QStringLiteral("its name is too long");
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

// Whether a PNG's chunks run to its end chunk: walked by their lengths,
// nothing decoded.
bool pngComplete(const uchar* data, std::int64_t size) {
  std::int64_t at = 8;
  while (at + 8 <= size) {
    const std::int64_t length =
        (std::int64_t{data[at]} << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
    if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

// Whether a JPEG has its end marker after its first scan. The segments
// before the scan are walked by their lengths (an embedded thumbnail's end
// marker lies inside one of them); the scan's data never holds the marker's
// two bytes, so the first after it is the picture's end.
bool jpegComplete(const uchar* data, std::int64_t size) {
  std::int64_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const uchar marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9) return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::int64_t length = (data[at + 2] << 8) | data[at + 3];
    if (marker == 0xDA) {
      const uchar* scan = data + at + 2 + length;
      const uchar* end = data + size;
      for (const uchar* p = scan; p + 1 < end; ++p) {
        p = static_cast<const uchar*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p - 1)));
        if (!p) return false;
        if (p[1] == 0xD9) return true;
      }
      return false;
    }
    at += 2 + length;
  }
  return false;
}

// Whether a GIF's blocks run to its trailer, or at least end whole after
// an image (some writers leave the trailer out).
bool gifComplete(const uchar* data, std::int64_t size) {
  if (size < 13) return false;
  std::int64_t at = 13;
  if (data[10] & 0x80) at += 3 * (std::int64_t{2} << (data[10] & 7));
  auto subBlocks = [&]() {
    while (at < size) {
      const uchar length = data[at++];
      if (length == 0) return true;
      at += length;
    }
    return false;
  };
  bool image = false;
  while (at < size) {
    const uchar block = data[at++];
    if (block == 0x3B) return true;
    if (block == 0x21) {
      ++at;  // the extension's label
      if (!subBlocks()) return false;
    } else if (block == 0x2C) {
      if (at + 9 > size) return false;
      const uchar packed = data[at + 8];
      at += 9;
      if (packed & 0x80) at += 3 * (std::int64_t{2} << (packed & 7));
      ++at;  // the code size
      if (!subBlocks()) return false;
      image = true;
    } else {
      return image;
    }
  }
  return image;
}

// Why the picture in `file` is not whole, or empty: a file that ends
// before its picture does is refused rather than decoded into a picture
// whose missing part is blank (the decoders only warn).
QString truncation(QFile& file) {
  if (QString bmp = bmpTruncation(file); !bmp.isEmpty()) return bmp;
  const QByteArray magic = file.peek(8);
  enum class Kind { Png, Jpeg, Gif, Other };
  Kind kind = Kind::Other;
  if (magic.startsWith("\x89PNG\r\n\x1a\n")) kind = Kind::Png;
  if (magic.startsWith("\xff\xd8\xff")) kind = Kind::Jpeg;
  if (magic.startsWith("GIF87a") || magic.startsWith("GIF89a")) kind = Kind::Gif;
  if (kind == Kind::Other) return {};
  const std::int64_t size = file.size();
  uchar* data = file.map(0, size);
  if (!data) return {};
  bool complete = true;
  switch (kind) {
    case Kind::Png:
      complete = pngComplete(data, size);
      break;
    case Kind::Jpeg:
      complete = jpegComplete(data, size);
      break;
    case Kind::Gif:
      complete = gifComplete(data, size);
      break;
    case Kind::Other:
      break;
  }
  file.unmap(data);
  if (complete) return {};
  return QStringLiteral("the file is truncated: it ends before its picture does (%1 bytes)")
      .arg(size);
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

// A zlib stream inflated, at most `limit` bytes of it (a small chunk may
// inflate to gigabytes); what was read before an error.
QByteArray inflated(const QByteArray& compressed, std::uint32_t limit) {
  QByteArray out(static_cast<qsizetype>(limit), Qt::Uninitialized);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = limit;
  inflate(&stream, Z_FINISH);
  out.truncate(static_cast<qsizetype>(stream.total_out));
  inflateEnd(&stream);
  return out;
}

// The description's text chunks of a PNG (keys "tessellon.*"), before or
// after the image data, found by walking the chunk list and reading only
// those chunks, each bounded in size: a share is outside input, and the
// picture library would read every text chunk whole, however large. A key
// given twice is reported as "tessellon.repeated" = the key.
QMap<QString, QString> pngDescriptionText(QFile& file) {
  QMap<QString, QString> text;
  const qint64 start = file.pos();
  auto be32 = [](const QByteArray& bytes, int at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  constexpr std::uint32_t kLongest = limits::kMaxQualifiedSetsText + 64;
  if (!file.seek(8)) return text;
  for (int chunks = 0; chunks < 1000000; ++chunks) {
    const QByteArray head = file.read(8);
    if (head.size() < 8) break;
    const std::uint32_t length = be32(head, 0);
    const QByteArray type = head.mid(4, 4);
    if (type == "IEND") break;
    bool ours = false;
    if ((type == "tEXt" || type == "zTXt") && length <= kLongest)
      ours = file.peek(10) == "tessellon.";
    if (ours) {
      const QByteArray data = file.read(length);
      const qsizetype zero = data.indexOf('\0');
      if (zero > 0) {
        const QString key = QString::fromLatin1(data.left(zero));
        // zTXt: a compression byte (0, deflate), then the compressed text.
        const QByteArray value =
            type == "tEXt" ? data.mid(zero + 1) : inflated(data.mid(zero + 2), kLongest);
        if (text.contains(key)) text.insert(QStringLiteral("tessellon.repeated"), key);
        text.insert(key, QString::fromLatin1(value));
      }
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
  reader.setAutoTransform(true);
  if (!reader.canRead()) {
    *why = QStringLiteral("it is not a picture");
    return false;
  }
  const QString truncated = truncation(file);
  if (!truncated.isEmpty()) {
    *why = truncated;
    return false;
  }
  return true;
}

}  // namespace

PictureHeader readPictureHeader(const QString& fileName) {
  QFile file;
  return openPicture(fileName, file);
}

PictureHeader openPicture(const QString& fileName, QFile& file) {
  PictureHeader header;
  QImageReader reader;
  QString why;
  if (!prepare(fileName, file, reader, &why)) {
    header.outcome = Outcome::unreadable(why, fileName);
    return header;
  }
  if (reader.format() == "png") header.text = pngDescriptionText(file);
  header.pixelAspect = bmpAspect(file);
  header.size = reader.size();
  // A photo taken sideways is read upright (its orientation tag).
  if (header.size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
    header.size.transpose();
  if (!header.size.isValid()) {
    // Formats that cannot tell their size up front are decoded to learn it.
    const QImage picture = reader.read();
    header.size = picture.size();
    if (picture.isNull())
      header.outcome = Outcome::unreadable(QStringLiteral("it is not a picture"), fileName);
  }
  reader.setDevice(nullptr);
  if (header.ok() && !file.seek(0))
    header.outcome = Outcome::unreadable(file.errorString(), fileName);
  if (!header.ok()) file.close();
  return header;
}

PictureReadResult readPicture(const QString& fileName) {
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
  if (!problem.isEmpty()) return {QImage(), Outcome::unreadable(problem, fileName)};
  return {picture, Outcome::done()};
}
