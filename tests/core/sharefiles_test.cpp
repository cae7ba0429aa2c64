// SPDX-License-Identifier: GPL-3.0-or-later
// Share files: the streamed writers of every format, the description PNG
// shares carry, failures while streaming, and painting on two threads.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <random>

#include "core/base/canceltoken.h"
#include "core/files/picturefile.h"
#include "core/files/sharedescription.h"
#include "core/files/sharefileset.h"
#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/sharing/sharecanvas.h"
#include "core/sharing/sharewriter.h"
#include "core/wayback/imposer.h"
#include "core/wayback/recovery.h"
#include "testsupport.h"

namespace {

// A canvas of random bits, with the blocks of a request.
ShareCanvas randomCanvas(int across, int down, std::uint32_t w, std::uint32_t h,
                         std::uint32_t seed) {
  ShareCanvas canvas(across, down, w, h);
  std::mt19937 engine(seed);
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x) canvas.setBlack(x, y, engine() % 2 == 1);
  return canvas;
}

QImage written(const ShareCanvas& canvas, ShareFormat format, ShareDescription description = {}) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  const Outcome outcome = writeShareFile(canvas, format, description, buffer, {});
  EXPECT_DONE(outcome);
  return QImage::fromData(buffer.data());
}

TEST(ShareCanvasTest, RowsAreThePaintedBits) {
  for (std::uint32_t w : {1u, 3u, 8u, 12u, 57u, 70u}) {
    const ShareCanvas canvas = randomCanvas(5, 3, w, 2, w);
    std::vector<std::uint64_t> row((static_cast<std::size_t>(canvas.width()) + 63) / 64);
    for (int y = 0; y < canvas.height(); ++y) {
      canvas.blackRow(y, row.data());
      for (int x = 0; x < canvas.width(); ++x)
        ASSERT_EQ((row[static_cast<std::size_t>(x) / 64] >> (x % 64)) & 1u,
                  canvas.isBlack(x, y) ? 1u : 0u)
            << "block width " << w << " pixel " << x << "," << y;
      if (canvas.width() % 64 != 0) {
        EXPECT_EQ(row.back() >> (canvas.width() % 64), 0u) << "bits past the width";
      }
    }
  }
}

TEST(ShareCanvasTest, BandsAreTheRows) {
  // 1 x 1 blocks take the transposing path; rows past the height and
  // columns past the width stay out.
  for (const QSize blocks : {QSize(1, 1), QSize(3, 2)}) {
    for (const QSize size : {QSize(70, 130), QSize(64, 64), QSize(5, 3)}) {
      const ShareCanvas canvas =
          randomCanvas(size.width(), size.height(), static_cast<std::uint32_t>(blocks.width()),
                       static_cast<std::uint32_t>(blocks.height()), 7);
      const std::size_t stride = (static_cast<std::size_t>(canvas.width()) + 63) / 64 + 1;
      std::vector<std::uint64_t> band(stride * 64);
      std::vector<std::uint64_t> row(stride);
      for (int y0 = 0; y0 < canvas.height(); y0 += 64) {
        canvas.blackBand(y0, band.data(), stride);
        for (int j = 0; j < 64 && y0 + j < canvas.height(); ++j) {
          canvas.blackRow(y0 + j, row.data());
          for (std::size_t w = 0; w + 1 < stride; ++w)
            ASSERT_EQ(band[static_cast<std::size_t>(j) * stride + w], row[w])
                << blocks.width() << "x" << blocks.height() << " blocks, row " << y0 + j;
        }
      }
    }
  }
}

TEST(ShareWriterTest, EveryFormatReadsBackAsThePaintedBits) {
  // Widths around the byte and four-byte row padding of each format.
  for (ShareFormat format : allShareFormats()) {
    for (int across : {1, 7, 8, 9, 31, 33, 65}) {
      // 1 x 1 blocks as size-invariant shares have them, 1 x 2 as others.
      const ShareCanvas canvas =
          randomCanvas(across, 67, 1, across % 2 == 1 ? 1 : 2, static_cast<std::uint32_t>(across));
      const QImage image = written(canvas, format);
      ASSERT_EQ(image.size(), QSize(canvas.width(), canvas.height()))
          << shareFormatName(format).toStdString() << " width " << across;
      EXPECT_EQ(image.depth(), format == ShareFormat::Bmp24 ? 32 : 1)
          << shareFormatName(format).toStdString();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          ASSERT_EQ(image.pixel(x, y), canvas.isBlack(x, y) ? 0xFF000000u : 0xFFFFFFFFu)
              << shareFormatName(format).toStdString() << " pixel " << x << "," << y;
    }
  }
}

TEST(ShareWriterTest, FileSizesAreThePlannedOnes) {
  const ShareCanvas canvas = randomCanvas(37, 11, 3, 2, 1);
  for (ShareFormat format : allShareFormats()) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeShareFile(canvas, format, {}, buffer, {}).ok());
    const std::int64_t planned = shareFileBytes(format, canvas.width(), canvas.height());
    if (format == ShareFormat::Png) {
      EXPECT_LE(buffer.size(), planned) << "the plan is an upper bound for PNG";
    } else {
      EXPECT_EQ(buffer.size(), planned) << shareFormatName(format).toStdString();
    }
  }
}

TEST(ShareWriterTest, StoppingWhileStreamingSaysNoReason) {
  const ShareCanvas canvas(8192, 4000, 1, 1);  // 1-bit rows of 1 KB: four bands of 1 MB
  for (ShareFormat format : allShareFormats()) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int asked = 0;
    const Outcome stopped = writeShareFile(canvas, format, {}, buffer, [&](std::int64_t rows) {
      EXPECT_GT(rows, 0);
      return ++asked < 2;
    });
    EXPECT_EQ(stopped.kind, Outcome::Kind::Cancelled);
    EXPECT_EQ(asked, 2) << shareFormatName(format).toStdString();
  }
}

TEST(ShareWriterTest, FormatNames) {
  EXPECT_EQ(shareFormatFromName("bmp"), ShareFormat::Bmp24);
  EXPECT_EQ(shareFormatFromName("bmp1"), ShareFormat::Bmp1);
  EXPECT_EQ(shareFormatFromName("png"), ShareFormat::Png);
  EXPECT_EQ(shareFormatFromName("PNG"), std::nullopt);
  EXPECT_EQ(shareFormatFromName("gif"), std::nullopt);
}

class ShareFilesTest : public testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QString secret(const QImage& picture) {
    const QString file = path("secret.png");
    EXPECT_TRUE(picture.save(file));
    return file;
  }
  ShareResult share(VCryptScheme& scheme, const QString& secretFile, ShareFormat format) {
    scheme.setSecretFile(secretFile.toUtf8());
    scheme.setShareFormat(format);
    return scheme.writeShares(false);
  }
  QStringList entries() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }
  static QString text(const QString& file, const QString& key) {
    QImageReader reader(file);
    return reader.text("tessellon." + key);
  }

  QTemporaryDir dir;
};

TEST_F(ShareFilesTest, EveryFormatGivesTheSamePixelsForTheSameDraws) {
  const QString file = secret(pictureOf({"#..#", ".##."}));
  std::vector<QImage> first;
  for (ShareFormat format : allShareFormats()) {
    KausN scheme(2, 3);
    SeededSource draws(11);
    scheme.setRandomSource(draws);
    const ShareResult result = share(scheme, file, format);
    ASSERT_DONE(result);
    ASSERT_EQ(result.files.size(), 3);
    EXPECT_TRUE(
        result.files[0].endsWith(format == ShareFormat::Png ? "/Share1.png" : "/Share1.bmp"));
    for (int i = 0; i < 3; ++i) {
      const QImage image = QImage(result.files[i]).convertToFormat(QImage::Format_RGB32);
      if (first.size() < 3) {
        first.push_back(image);
      } else {
        EXPECT_EQ(image, first[static_cast<std::size_t>(i)])
            << shareFormatName(format).toStdString() << " share " << i + 1;
      }
    }
  }
}

TEST_F(ShareFilesTest, PngSharesDescribeThemselves) {
  const QString file = secret(pictureOf({"#.", ".#"}));
  struct Case {
    std::unique_ptr<VCryptScheme> scheme;
    QString kind;
    QString k;
    QString n;
    QString sets;
    QString block;
  };
  AccessStructure structure;
  structure.addQualifiedSet({1, 2});
  structure.addQualifiedSet({2, 3});
  std::vector<Case> cases;
  cases.push_back({std::make_unique<NausN>(3), "kofk", "3", "3", "", "2x2"});
  cases.push_back({std::make_unique<KausN>(2, 3), "kofn", "2", "3", "", "2x2"});
  cases.push_back({std::make_unique<GasVCS>(structure), "gas", "", "3", "1,2;2,3", "2x1"});
  for (auto& c : cases) {
    const ShareResult result = share(*c.scheme, file, ShareFormat::Png);
    ASSERT_DONE(result);
    const QString set = text(result.files[0], "set");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(set).hasMatch()) << set.toStdString();
    for (int i = 0; i < result.files.size(); ++i) {
      const QString share = result.files[i];
      EXPECT_EQ(text(share, "version"), TESSELLON_VERSION);
      EXPECT_EQ(text(share, "scheme"), c.kind);
      EXPECT_EQ(text(share, "k"), c.k);
      EXPECT_EQ(text(share, "n"), c.n);
      EXPECT_EQ(text(share, "sets"), c.sets);
      EXPECT_EQ(text(share, "participant"), QString::number(i + 1));
      EXPECT_EQ(text(share, "block"), c.block);
      EXPECT_EQ(text(share, "layout"), "expanded");
      EXPECT_EQ(text(share, "set"), set) << "one set id for the whole request";
    }
    // The same request again is another set.
    const ShareResult again = share(*c.scheme, file, ShareFormat::Png);
    ASSERT_TRUE(again.ok());
    EXPECT_NE(text(again.files[0], "set"), set);
  }
}

// The same PNG with its text chunks moved after the image data, as some
// tools write them.
QByteArray textAfterData(const QByteArray& png) {
  QByteArray head = png.left(8);
  QByteArray text;
  QByteArray tail;
  for (qsizetype at = 8; at + 12 <= png.size();) {
    const auto length = static_cast<qsizetype>((std::uint32_t(std::uint8_t(png[at])) << 24) |
                                               (std::uint32_t(std::uint8_t(png[at + 1])) << 16) |
                                               (std::uint32_t(std::uint8_t(png[at + 2])) << 8) |
                                               std::uint32_t(std::uint8_t(png[at + 3])));
    const QByteArray chunk = png.mid(at, length + 12);
    const QByteArray type = chunk.mid(4, 4);
    if (type == "tEXt") {
      text += chunk;
    } else if (type == "IEND") {
      tail += text + chunk;
    } else if (tail.isEmpty() && type != "IDAT") {
      head += chunk;
    } else {
      tail += chunk;
    }
    at += length + 12;
  }
  return head + tail;
}

TEST_F(ShareFilesTest, ADescriptionAfterTheImageDataIsRead) {
  const QString file = secret(pictureOf({"#.", ".#"}));
  KausN scheme(2, 3);
  const ShareResult result = share(scheme, file, ShareFormat::Png);
  ASSERT_DONE(result);
  QFile original(result.files[0]);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray moved = textAfterData(original.readAll());
  original.close();
  ASSERT_GT(moved.indexOf("tEXt"), moved.indexOf("IDAT")) << "the fixture moved the text";
  QFile rewritten(dir.filePath("moved.png"));
  ASSERT_TRUE(rewritten.open(QIODevice::WriteOnly));
  rewritten.write(moved);
  rewritten.close();
  const PictureHeader header = readPictureHeader(dir.filePath("moved.png"));
  ASSERT_TRUE(header.ok()) << header.outcome.reason.toStdString();
  EXPECT_EQ(header.text.value("tessellon.scheme"), "kofn");
  EXPECT_EQ(header.text.value("tessellon.participant"), "1");
  const DescriptionReadResult read = readDescription(header.text);
  ASSERT_TRUE(read.description.has_value()) << read.outcome.reason.toStdString();
}

// Writing fails part-way through a share: the file size limit stands in for
// a full disk, failing a write() in the middle of a file.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }

 private:
  rlimit old{};
  void (*oldHandler)(int) = nullptr;
};

TEST_F(ShareFilesTest, AFailedStreamKeepsTheOldSharesInEveryFormat) {
  QImage picture(300, 200, QImage::Format_RGB32);
  picture.fill(Qt::white);
  picture.setPixel(0, 0, qRgb(0, 0, 0));
  const QString file = secret(picture);
  for (ShareFormat format : allShareFormats()) {
    const QString ext = shareFormatExtension(format);
    for (int i = 1; i <= 3; ++i) {
      QFile old(path(QStringLiteral("Share%1.%2").arg(i).arg(ext)));
      ASSERT_TRUE(old.open(QIODevice::WriteOnly));
      old.write("old");
    }
    const QStringList before = entries();
    NausN scheme(3);
    ShareResult result;
    {
      // Each share is 600 x 400 pixels: 30 KB and more in every format.
      FileSizeLimit limit(12000);
      result = share(scheme, file, format);
    }
    EXPECT_EQ(result.status, ShareResult::Status::WriteFailed)
        << shareFormatName(format).toStdString();
    EXPECT_TRUE(result.reason.contains("Share1." + ext)) << result.reason.toStdString();
    EXPECT_TRUE(result.reason.contains("large")) << result.reason.toStdString();
    EXPECT_EQ(entries(), before) << "no temporary file left";
    for (int i = 1; i <= 3; ++i) {
      QFile kept(path(QStringLiteral("Share%1.%2").arg(i).arg(ext)));
      ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
      EXPECT_EQ(kept.readAll(), "old");
    }
  }
}

// The stack and the recovered secret go out through encoders that say
// nothing of why they failed: the reason given is still the system's,
// and nothing is left behind.
TEST_F(ShareFilesTest, OtherOutputsGiveTheSystemsReasonForAFailedWrite) {
  const QImage noise = noisePicture(QSize(300, 200), 7);
  ASSERT_TRUE(noise.save(path("a.bmp")));
  ASSERT_TRUE(noise.mirrored().save(path("b.bmp")));
  const QStringList shares{path("a.bmp"), path("b.bmp")};
  Imposer imposer;
  for (const QString& share : shares) ASSERT_TRUE(imposer.addImage(share.toUtf8()));
  struct Case {
    const char* output;
    std::function<bool(const QString&, QString*)> write;
  };
  const Case cases[] = {
      {"stack.bmp",
       [&](const QString& name, QString* why) {
         QByteArray file = name.toUtf8();
         const Outcome saved = imposer.save(file, true, true);
         *why = saved.reason;
         return saved.ok();
       }},
      // Not PNG: the toolkit's PNG writer leaks its row buffer when a write
      // fails, which the leak checker would hold against this test.
      {"grey.bmp",
       [&](const QString& name, QString* why) {
         const Outcome saved =
             saveRecovered(noise.convertToFormat(QImage::Format_Grayscale8), name);
         *why = saved.reason;
         return saved.ok();
       }},
  };
  const QStringList before = entries();
  for (const Case& c : cases) {
    QString why;
    bool written = true;
    {
      FileSizeLimit limit(2000);
      written = c.write(path(c.output), &why);
    }
    EXPECT_FALSE(written) << c.output;
    EXPECT_TRUE(why.contains("too large")) << c.output << ": " << why.toStdString();
    EXPECT_EQ(entries(), before) << c.output;
  }
}

// What the folder's lock cannot say (a full disk): a file of our own tells.
TEST_F(ShareFilesTest, AFolderThatRefusesFilesSaysWhy) {
  EXPECT_TRUE(checkFolderTakesFiles(dir.path()).ok());
  EXPECT_EQ(checkFolderTakesFiles(path("missing")).reason, "no such file or directory");
  {
    FileSizeLimit limit(0);
    EXPECT_EQ(checkFolderTakesFiles(dir.path()).reason, "file too large");
  }
  EXPECT_EQ(entries(), QStringList()) << "the probe is removed";
}

TEST_F(ShareFilesTest, TwoPaintingThreadsLoseNoSubpixel) {
  // Large enough to paint on two threads with the system's source; every
  // block is checked: 3 of 3 stacks 4 black sub-pixels for black and 3 for
  // white, and every single share and pair looks the same for both. Block
  // columns do not end on a word, so each column's last block lies in the
  // word before the next column's first; the tall, narrow secret has the
  // two threads paint those neighbouring columns at the same time.
  for (const QSize size : {QSize(401, 301), QSize(2, 100003)}) {
    const QImage picture = noisePicture(size, 5);
    const QString file = secret(picture);
    NausN scheme(3);
    const ShareResult result = share(scheme, file, ShareFormat::Bmp1);
    ASSERT_DONE(result);
    std::vector<QImage> shares;
    for (const QString& f : result.files)
      shares.push_back(QImage(f).convertToFormat(QImage::Format_RGB32));
    ASSERT_EQ(shares[0].size(), size * 2);
    auto stacked = [&](const std::vector<int>& who, int bx, int by) {
      int black = 0;
      for (int y = 2 * by; y < 2 * by + 2; ++y) {
        for (int x = 2 * bx; x < 2 * bx + 2; ++x) {
          bool any = false;
          for (int i : who) any = any || qRed(shares[static_cast<std::size_t>(i)].pixel(x, y)) == 0;
          black += any;
        }
      }
      return black;
    };
    for (int by = 0; by < picture.height(); ++by) {
      for (int bx = 0; bx < picture.width(); ++bx) {
        const bool black = qRed(picture.pixel(bx, by)) == 0;
        ASSERT_EQ(stacked({0, 1, 2}, bx, by), black ? 4 : 3) << "block " << bx << "," << by;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(stacked({i}, bx, by), 2);
        ASSERT_EQ(stacked({0, 1}, bx, by), 3);
        ASSERT_EQ(stacked({1, 2}, bx, by), 3);
      }
    }
  }
}

// An encoder that cannot be asked itself (the toolkit's PNG writer of a
// stack) is stopped by its device: the first write after the token stops
// fails, so no more of the picture is encoded or written.
TEST(DescriptorWriterTest, AStoppedTokenFailsTheNextWrite) {
  QTemporaryDir dir;
  QFile file(dir.filePath("stack.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  CancelToken token;
  DescriptorWriter device(file.handle(), FileSystem::system(), &token);
  EXPECT_EQ(device.write("first", 5), 5);
  token.cancel();
  QImage picture(600, 600, QImage::Format_RGB32);
  picture.fill(Qt::gray);
  EXPECT_FALSE(picture.save(&device, "PNG"));
  file.close();
  EXPECT_EQ(QFileInfo(file.fileName()).size(), 5);
}

}  // namespace
