// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/print/pagecode.h"

#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <sodium.h>

#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Everything is written in the characters a QR code holds at 5.5 bits
// each (digits, capitals, space and $%*+-./:), which makes the code a
// third smaller than bytes would: a version 5 symbol (37 modules) for a
// k-of-n share, so that it fits beside a share that fills the page.
constexpr char kFirstWord[] = "TESSELLON1";

// The description's keys and theirs in the code.
struct Key {
  const char* description;
  const char* code;
};
constexpr Key kKeys[] = {
    {"scheme", "S"},      {"sets", "G"},    {"k", "K"},         {"n", "N"},
    {"participant", "P"}, {"block", "B"},   {"layout", "L"},    {"construction", "O"},
    {"inks", "I"},        {"covered", "V"}, {"coverrows", "R"}, {"set", "ID"},
};

// The writer's error correction level for the code's M (15 % of it may be
// lost).
constexpr int kCodeEccLevel = 3;

// Sizes up to the largest share a page holds at the least dot, with room.
constexpr int kMaxCells = 1 << 20;

QString number(double value) { return QString::number(value, 'g', 7); }

// Values in the code's characters: capitals, and "+" and "/" for the
// separators "," and ";" of sets and lists.
QByteArray encoded(const QByteArray& value) {
  QByteArray out = value.toUpper();
  out.replace(',', '+');
  out.replace(';', '/');
  return out;
}
QString decoded(const QByteArray& value) {
  QByteArray out = value.toLower();
  out.replace('+', ',');
  out.replace('/', ';');
  return QString::fromLatin1(out);
}

// Feeds the size, then each row packed as the digest takes it.
QByteArray digestOfRows(int width, int height,
                        const std::function<void(int y, std::uint8_t* packed)>& packRow) {
  // Picks the fastest implementation; idempotent and safe from any thread.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kCellsDigestBytes);
  std::uint8_t size[8];
  for (int i = 0; i < 4; ++i) {
    size[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i));
    size[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
  }
  crypto_generichash_update(&state, size, sizeof size);
  std::vector<std::uint8_t> row(static_cast<std::size_t>((width + 7) / 8));
  for (int y = 0; y < height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    packRow(y, row.data());
    crypto_generichash_update(&state, row.data(), row.size());
  }
  QByteArray digest(kCellsDigestBytes, '\0');
  crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(digest.data()),
                           kCellsDigestBytes);
  return digest;
}

}  // namespace

QByteArray cellsDigest(const BitPlane& cells) {
  return digestOfRows(cells.width, cells.height, [&cells](int y, std::uint8_t* packed) {
    // Cell x is bit x % 64 of word x / 64: byte j of the row is byte j % 8
    // of word j / 8, counted from the low end; cells past the row's end
    // are left out of the last byte.
    const std::uint64_t* words = cells.row(y);
    const int bytes = (cells.width + 7) / 8;
    for (int j = 0; j < bytes; ++j)
      packed[j] = static_cast<std::uint8_t>(words[j / 8] >> (8 * (j % 8)));
    if (cells.width % 8 != 0)
      packed[bytes - 1] &= static_cast<std::uint8_t>((1u << (cells.width % 8)) - 1);
  });
}

QByteArray cellsDigest(const QImage& picture) {
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  return digestOfRows(grey.width(), grey.height(), [&grey](int y, std::uint8_t* packed) {
    const std::uint8_t* in = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x)
      if (in[x] < 128) packed[x / 8] |= static_cast<std::uint8_t>(1u << (x % 8));
  });
}

QByteArray pageCodeText(const PageCode& code) {
  QByteArray text(kFirstWord);
  auto add = [&text](const QByteArray& key, const QByteArray& value) {
    text += ' ' + key + ':' + value;
  };
  add("C", QStringLiteral("%1X%2").arg(code.cells.width()).arg(code.cells.height()).toLatin1());
  add("X", (number(code.pixelMm.width()) + 'X' + number(code.pixelMm.height())).toLatin1());
  const ShareDescription& d = code.description;
  if (d.dotMm > 0) add("D", number(d.dotMm).toLatin1());
  if (!code.digest.isEmpty()) add("H", code.digest.toHex().toUpper());
  // The version says which program wrote the file; the file read back is
  // written by this one, which says so itself. Cells a paper copy left
  // uncertain are this copy's own: a print of it is read afresh.
  for (const auto& [key, value] : d.textChunks())
    for (const Key& known : kKeys)
      if (key.mid(10) == known.description) add(known.code, encoded(value));
  return text;
}

PageCodeReadResult readPageCodeText(const QByteArray& text) {
  PageCodeReadResult read;
  const auto refuse = [&read](const QString& why) {
    read.outcome = Outcome::unreadable(why);
    return read;
  };
  const QList<QByteArray> words = text.split(' ');
  if (words.value(0) != kFirstWord) return refuse(QStringLiteral("its code is not a share page's"));
  // Only the characters this program writes: anything else (bytes of
  // another encoding, control characters) is no code of ours, and would
  // only reach a message garbled.
  static const QByteArray kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
  if (!std::all_of(text.begin(), text.end(), [](char c) { return kAlphabet.contains(c); }))
    return refuse(QStringLiteral("its code is damaged (it holds characters no share page's does)"));
  QMap<QString, QByteArray> values;
  QMap<QString, QString> description;
  for (qsizetype i = 1; i < words.size(); ++i) {
    const qsizetype colon = words[i].indexOf(':');
    if (colon <= 0) return refuse(QStringLiteral("its code is damaged (word %1)").arg(i + 1));
    const QString key = QString::fromLatin1(words[i].left(colon));
    const QByteArray value = words[i].mid(colon + 1);
    if (values.contains(key))
      return refuse(QStringLiteral("its code is damaged (%1 is given twice)").arg(key));
    values.insert(key, value);
    bool known = key == QLatin1String("C") || key == QLatin1String("X") ||
                 key == QLatin1String("D") || key == QLatin1String("H");
    for (const Key& each : kKeys) {
      if (key != QLatin1String(each.code)) continue;
      description.insert(QStringLiteral("tessellon.") + each.description, decoded(value));
      known = true;
    }
    if (!known) return refuse(QStringLiteral("its code is damaged (%1)").arg(key));
  }
  static const QRegularExpression sizePattern(
      QStringLiteral("^([1-9][0-9]{0,6})X([1-9][0-9]{0,6})$"));
  const QRegularExpressionMatch cells =
      sizePattern.match(QString::fromLatin1(values.value(QStringLiteral("C"))));
  if (!cells.hasMatch() || cells.captured(1).toInt() > kMaxCells ||
      cells.captured(2).toInt() > kMaxCells)
    return refuse(QStringLiteral("its code is damaged (cells)"));
  read.code.cells = QSize(cells.captured(1).toInt(), cells.captured(2).toInt());
  const QList<QByteArray> pixel = values.value(QStringLiteral("X")).split('X');
  bool wide = false;
  bool high = false;
  read.code.pixelMm = QSizeF(pixel.value(0).toDouble(&wide), pixel.value(1).toDouble(&high));
  // A printed cell between a micrometre and a centimetre.
  if (pixel.size() != 2 || !wide || !high || !(read.code.pixelMm.width() >= 0.001) ||
      !(read.code.pixelMm.height() >= 0.001) || read.code.pixelMm.width() > 10 ||
      read.code.pixelMm.height() > 10)
    return refuse(QStringLiteral("its code is damaged (pixel)"));
  if (!description.isEmpty()) {
    DescriptionReadResult described = readDescription(description);
    if (!described.outcome.ok()) return refuse(described.outcome.reason);
    if (!described.description) return refuse(QStringLiteral("its code is damaged"));
    read.code.description = *described.description;
  }
  if (values.contains(QStringLiteral("H"))) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{32}$"));
    const QByteArray digest = values.value(QStringLiteral("H"));
    if (!hex.match(QString::fromLatin1(digest)).hasMatch())
      return refuse(QStringLiteral("its code is damaged (check)"));
    read.code.digest = QByteArray::fromHex(digest);
  }
  if (values.contains(QStringLiteral("D"))) {
    bool ok = false;
    const double dot = values.value(QStringLiteral("D")).toDouble(&ok);
    if (!ok || !(dot >= 0.001) || dot > 1000)
      return refuse(QStringLiteral("its code is damaged (dot)"));
    read.code.description.dotMm = dot;
  }
  read.outcome = Outcome::done();
  return read;
}

QImage pageCodeSymbol(const QByteArray& text) {
  ZXing::BitMatrix symbol;
  try {
    // Level 3 of the writer's 0 to 8 is the code's level M; no quiet zone
    // (the page leaves room round it), one pixel a module.
    symbol = ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode)
                 .setEccLevel(kCodeEccLevel)
                 .setMargin(0)
                 .encode(text.toStdString(), 0, 0);
  } catch (const std::exception&) {
    return {};  // too long for any code
  }
  const int side = symbol.width();
  if (side <= 0 || symbol.height() != side) return {};
  QImage picture(side, side, QImage::Format_Mono);
  picture.setColorTable({0xff000000u, 0xffffffffu});
  picture.fill(1);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (symbol.get(x, y)) picture.setPixel(x, y, 0);
  return picture;
}
