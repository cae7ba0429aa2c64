// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sharing/sharewriter.h"

#include <png.h>
#include <unistd.h>

#include <QByteArray>
#include <QFileDevice>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "core/files/sharedescription.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharecanvas.h"

namespace {

// Rows are handed to the device in bands of about this many bytes: large
// enough that a write costs one system call per band, small enough to stay
// far inside the memory plan.
constexpr std::int64_t kBandBytes = std::int64_t{1} << 20;

std::int64_t bmpRowBytes(ShareFormat format, std::int64_t width) {
  return format == ShareFormat::Bmp1 ? (width + 31) / 32 * 4 : (width * 3 + 3) / 4 * 4;
}

std::int64_t bmpHeaderBytes(ShareFormat format) { return format == ShareFormat::Bmp1 ? 62 : 54; }

// For each byte of black bits (bit 0 = leftmost pixel) the byte a 1-bit
// file stores: leftmost pixel in the top bit, 1 = white.
struct OneBitBytes {
  std::array<std::uint8_t, 256> table{};
  OneBitBytes() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned out = 0;
      for (unsigned bit = 0; bit < 8; ++bit)
        if (!((b >> bit) & 1u)) out |= 0x80u >> bit;
      table[b] = static_cast<std::uint8_t>(out);
    }
  }
};

// For each byte of black bits the 24 bytes of eight BGR pixels.
struct TwentyFourBitBytes {
  std::array<std::array<std::uint8_t, 24>, 256> table{};
  TwentyFourBitBytes() {
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned bit = 0; bit < 8; ++bit)
        for (unsigned c = 0; c < 3; ++c) table[b][bit * 3 + c] = ((b >> bit) & 1u) ? 0x00 : 0xFF;
  }
};

const OneBitBytes& oneBit() {
  static const OneBitBytes bytes;
  return bytes;
}

// Hands out a canvas's rows in any order, a band of 64 at a time.
class RowReader {
 public:
  explicit RowReader(const ShareCanvas& canvas)
      : canvas(canvas),
        stride(static_cast<std::size_t>((canvas.width() + 63) / 64 + 1)),
        band(stride * 64) {}
  const std::uint64_t* row(int y) {
    const int start = y - y % 64;
    if (start != bandStart) {
      canvas.blackBand(start, band.data(), stride);
      bandStart = start;
    }
    return band.data() + static_cast<std::size_t>(y - start) * stride;
  }

 private:
  const ShareCanvas& canvas;
  const std::size_t stride;
  std::vector<std::uint64_t> band;
  int bandStart = -1;
};

// Packs a row of black bits into the 1-bit file layout: (width + 7) / 8
// bytes, unused low bits of the last byte white.
void packOneBit(const std::uint64_t* black, std::int64_t width, std::uint8_t* out) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(black);
  const std::int64_t count = (width + 7) / 8;
  const auto& table = oneBit().table;
  for (std::int64_t i = 0; i < count; ++i) out[i] = table[bytes[i]];
}

void put16(QByteArray& header, std::uint16_t v) {
  header.append(static_cast<char>(v & 0xFF));
  header.append(static_cast<char>(v >> 8));
}
void put32(QByteArray& header, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) header.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes to a file's descriptor directly where there is one, so that a
// failure carries the system's own reason ("No space left on device")
// instead of the toolkit's "Unknown error".
bool writeAll(QIODevice& out, const char* data, std::int64_t size, QString* why) {
  auto* file = qobject_cast<QFileDevice*>(&out);
  const int fd = file ? file->handle() : -1;
  if (fd < 0) {
    if (out.write(data, size) == size) return true;
    *why = out.errorString();
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = QString::fromLocal8Bit(std::strerror(errno));
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

// Pixels per metre across and down: the chosen dot size, or 96 dots per
// inch without one, each divided by the pixel's stretch so that a square
// block prints square.
std::pair<std::uint32_t, std::uint32_t> bmpDensity(const ShareDescription& description) {
  const QSizeF aspect = description.pixelAspect();
  const double base = description.dotMm > 0 ? 1000.0 / description.dotMm : 3780.0;
  return {static_cast<std::uint32_t>(std::lround(base / aspect.width())),
          static_cast<std::uint32_t>(std::lround(base / aspect.height()))};
}

// A colour share's row as 24-bit BGR: blue is kept where there is no
// yellow, green where no magenta, red where no cyan.
void inkBgrRow(const std::array<const std::uint64_t*, 3>& inks, std::int64_t width,
               const TwentyFourBitBytes& expand, std::uint8_t* row) {
  const auto* cyan = reinterpret_cast<const std::uint8_t*>(inks[0]);
  const auto* magenta = reinterpret_cast<const std::uint8_t*>(inks[1]);
  const auto* yellow = reinterpret_cast<const std::uint8_t*>(inks[2]);
  for (std::int64_t i = 0; i < (width + 7) / 8; ++i) {
    const auto& c = expand.table[cyan[i]];
    const auto& m = expand.table[magenta[i]];
    const auto& y = expand.table[yellow[i]];
    std::uint8_t* out = row + i * 24;
    for (int bit = 0; bit < 8; ++bit) {
      out[bit * 3] = y[static_cast<std::size_t>(bit * 3)];
      out[bit * 3 + 1] = m[static_cast<std::size_t>(bit * 3)];
      out[bit * 3 + 2] = c[static_cast<std::size_t>(bit * 3)];
    }
  }
}

bool writeBmp(const BlackRows& rows, const std::array<BlackRows, 3>* inks, ShareFormat format,
              std::pair<std::uint32_t, std::uint32_t> density, QIODevice& out,
              const std::function<bool(std::int64_t rows)>& stillGoing, QString* why) {
  static const TwentyFourBitBytes expand;
  const std::int64_t width = rows.width;
  const std::int64_t height = rows.height;
  const std::int64_t rowBytes = bmpRowBytes(format, width);
  const bool mono = format == ShareFormat::Bmp1;
  QByteArray header;
  header.append("BM");
  put32(header, static_cast<std::uint32_t>(shareFileBytes(format, width, height)));
  put32(header, 0);
  put32(header, static_cast<std::uint32_t>(bmpHeaderBytes(format)));
  put32(header, 40);
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
  put16(header, 1);
  put16(header, mono ? 1 : 24);
  put32(header, 0);  // no compression
  put32(header, static_cast<std::uint32_t>(rowBytes * height));
  put32(header, density.first);
  put32(header, density.second);
  put32(header, mono ? 2 : 0);
  put32(header, mono ? 2 : 0);
  if (mono) {
    put32(header, 0x00000000u);  // index 0 black
    put32(header, 0x00FFFFFFu);  // index 1 white
  }
  if (!writeAll(out, header.constData(), header.size(), why)) return false;

  const std::int64_t rowsPerBand = std::max<std::int64_t>(1, kBandBytes / rowBytes);
  // Slack for the eight pixels of a last, partial byte.
  std::vector<std::uint8_t> band(static_cast<std::size_t>(rowsPerBand * rowBytes + 24));
  std::int64_t inBand = 0;
  for (std::int64_t y = height - 1; y >= 0; --y) {
    std::uint8_t* row = band.data() + inBand * rowBytes;
    if (inks) {
      inkBgrRow({(*inks)[0].row(y), (*inks)[1].row(y), (*inks)[2].row(y)}, width, expand, row);
      std::memset(row + width * 3, 0, static_cast<std::size_t>(rowBytes - width * 3));
    } else if (const std::uint64_t* black = rows.row(y); mono) {
      packOneBit(black, width, row);
      std::memset(row + (width + 7) / 8, 0, static_cast<std::size_t>(rowBytes - (width + 7) / 8));
    } else {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(black);
      for (std::int64_t i = 0; i < (width + 7) / 8; ++i)
        std::memcpy(row + i * 24, expand.table[bytes[i]].data(), 24);
      std::memset(row + width * 3, 0, static_cast<std::size_t>(rowBytes - width * 3));
    }
    if (++inBand == rowsPerBand || y == 0) {
      if (!writeAll(out, reinterpret_cast<const char*>(band.data()), inBand * rowBytes, why))
        return false;
      inBand = 0;
      if (y != 0 && stillGoing && !stillGoing(height - y)) {
        why->clear();
        return false;
      }
    }
  }
  return true;
}

// libpng reports errors by jumping back to the setjmp in writePng; the
// device's own reason is kept here.
struct PngSink {
  QIODevice* out;
  QString error;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (!writeAll(*sink->out, reinterpret_cast<const char*>(data), static_cast<std::int64_t>(length),
                &sink->error)) {
    png_error(png, "write failed");
  }
}

void pngFlush(png_structp) {}

void pngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink->error.isEmpty()) sink->error = QString::fromUtf8(message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// What one PNG needs, prepared before libpng runs, so that the function
// holding the setjmp has no local a jump back could clobber.
struct PngJob {
  const BlackRows* rows = nullptr;
  // A colour share: its cyan, magenta and yellow cells, written as 4-bit
  // indices into the eight ink colours.
  const std::array<BlackRows, 3>* inks = nullptr;
  png_text* text = nullptr;
  int textCount = 0;
  std::uint8_t* row = nullptr;
  std::int64_t rowsPerBand = 1;
  const std::function<bool(std::int64_t rows)>* stillGoing = nullptr;
  PngSink sink;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool stopped = false;
  // The physical size when one was chosen (per metre), else only the
  // pixels' aspect when they are not square (per block side); 0 for none.
  png_uint_32 densityX = 0;
  png_uint_32 densityY = 0;
  int densityUnit = PNG_RESOLUTION_UNKNOWN;
  PngPacking packing = PngPacking::Stored;
};

// A colour share's row as 4-bit palette indices, two cells a byte, the
// left one in the high half: bit 0 of an index cyan, 1 magenta, 2 yellow.
// Eight cells at a time: a byte of an ink's cells spread to a bit a
// nibble, the three inks shifted into their bits.
void inkIndexRow(const std::array<const std::uint64_t*, 3>& inks, std::int64_t width,
                 std::uint8_t* out) {
  static const std::array<std::uint32_t, 256> spread = [] {
    std::array<std::uint32_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
      for (unsigned cell = 0; cell < 8; ++cell)
        if ((b >> cell) & 1u) table[b] |= 1u << (8 * (cell / 2) + (cell % 2 == 0 ? 4 : 0));
    return table;
  }();
  const auto* cyan = reinterpret_cast<const std::uint8_t*>(inks[0]);
  const auto* magenta = reinterpret_cast<const std::uint8_t*>(inks[1]);
  const auto* yellow = reinterpret_cast<const std::uint8_t*>(inks[2]);
  const std::int64_t bytes = (width + 1) / 2;
  for (std::int64_t i = 0; i < (width + 7) / 8; ++i) {
    const std::uint32_t laid =
        spread[cyan[i]] | (spread[magenta[i]] << 1) | (spread[yellow[i]] << 2);
    // The last group may hold fewer than four whole bytes of the row.
    const std::int64_t take = std::min<std::int64_t>(4, bytes - 4 * i);
    std::memcpy(out + 4 * i, &laid, static_cast<std::size_t>(take));
  }
}

bool runPng(PngJob& job) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_write_fn(job.png, &job.sink, pngWrite, pngFlush);
  // Share pixels are noise, which deflate cannot shrink: stored blocks
  // write 8 shares of 12288 x 11264 in about 1.1 s where level 1 takes
  // 3.5 s for no smaller files (tessellon-bench share). A zoomed row
  // filtered against the one above it is all zeros but once a zoom.
  const bool deflated = job.packing == PngPacking::Deflated;
  png_set_compression_level(job.png, deflated ? 1 : 0);
  png_set_filter(job.png, 0, deflated ? PNG_FILTER_UP : PNG_FILTER_NONE);
  png_set_compression_buffer_size(job.png, 1 << 20);
  const std::int64_t width = job.rows->width;
  const std::int64_t height = job.rows->height;
  png_set_IHDR(job.png, job.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               job.inks ? 4 : 1, job.inks ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::array<png_color, 8> palette{};
  if (job.inks) {
    for (unsigned laid = 0; laid < palette.size(); ++laid) {
      const QRgb colour = inkColour(laid);
      palette[laid] = {static_cast<png_byte>(qRed(colour)), static_cast<png_byte>(qGreen(colour)),
                       static_cast<png_byte>(qBlue(colour))};
    }
    png_set_PLTE(job.png, job.info, palette.data(), static_cast<int>(palette.size()));
  }
  if (job.textCount > 0) png_set_text(job.png, job.info, job.text, job.textCount);
  if (job.densityX > 0 && job.densityY > 0)
    png_set_pHYs(job.png, job.info, job.densityX, job.densityY, job.densityUnit);
  png_write_info(job.png, job.info);
  for (std::int64_t y = 0; y < height; ++y) {
    if (job.inks) {
      inkIndexRow({(*job.inks)[0].row(y), (*job.inks)[1].row(y), (*job.inks)[2].row(y)}, width,
                  job.row);
    } else {
      packOneBit(job.rows->row(y), width, job.row);
    }
    png_write_row(job.png, job.row);
    if ((y + 1) % job.rowsPerBand == 0 && y + 1 < height && *job.stillGoing &&
        !(*job.stillGoing)(y + 1)) {
      job.stopped = true;
      return false;
    }
  }
  png_write_end(job.png, job.info);
  return true;
}

// The pHYs chunk of a PNG: per metre, or only an aspect; none when 0.
struct PngDensity {
  png_uint_32 x = 0;
  png_uint_32 y = 0;
  int unit = PNG_RESOLUTION_UNKNOWN;
};

PngDensity pngDensity(const ShareDescription& description) {
  const QSizeF aspect = description.pixelAspect();
  if (description.dotMm > 0)
    return {static_cast<png_uint_32>(std::lround(1000.0 / (description.dotMm * aspect.width()))),
            static_cast<png_uint_32>(std::lround(1000.0 / (description.dotMm * aspect.height()))),
            PNG_RESOLUTION_METER};
  if (aspect.width() != aspect.height())
    return {static_cast<png_uint_32>(description.blockWidth),
            static_cast<png_uint_32>(description.blockHeight), PNG_RESOLUTION_UNKNOWN};
  return {};
}

bool writePng(const BlackRows& rows, const std::array<BlackRows, 3>* inks,
              const QList<QPair<QByteArray, QByteArray>>& chunks, PngDensity density,
              QIODevice& out, const std::function<bool(std::int64_t rows)>& stillGoing,
              QString* why, PngPacking packing = PngPacking::Stored) {
  const std::int64_t width = rows.width;
  const std::int64_t rowBytes = inks ? (width + 1) / 2 : (width + 7) / 8;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes + 8));
  std::vector<png_text> text(static_cast<std::size_t>(chunks.size()));
  for (qsizetype i = 0; i < chunks.size(); ++i) {
    png_text& t = text[static_cast<std::size_t>(i)];
    std::memset(&t, 0, sizeof t);
    t.compression = PNG_TEXT_COMPRESSION_NONE;
    t.key = const_cast<char*>(chunks[i].first.constData());
    t.text = const_cast<char*>(chunks[i].second.constData());
    t.text_length = static_cast<png_size_t>(chunks[i].second.size());
  }
  PngJob job;
  job.rows = &rows;
  job.inks = inks;
  job.text = text.data();
  job.textCount = static_cast<int>(text.size());
  job.row = row.data();
  job.densityX = density.x;
  job.densityY = density.y;
  job.densityUnit = density.unit;
  job.packing = packing;
  job.rowsPerBand = std::max<std::int64_t>(1, kBandBytes / rowBytes);
  job.stillGoing = &stillGoing;
  job.sink.out = &out;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job.sink, pngError, pngWarning);
  if (job.png) job.info = png_create_info_struct(job.png);
  if (!job.png || !job.info) {
    png_destroy_write_struct(&job.png, &job.info);
    *why = QStringLiteral("there is not enough memory to write a PNG file");
    return false;
  }
  const bool written = runPng(job);
  png_destroy_write_struct(&job.png, &job.info);
  if (written) return true;
  if (job.stopped) {
    why->clear();
  } else {
    *why = job.sink.error.isEmpty() ? QStringLiteral("the PNG file could not be written")
                                    : job.sink.error;
  }
  return false;
}

}  // namespace

QString shareFormatLabel(ShareFormat format) {
  switch (format) {
    case ShareFormat::Bmp24:
      return QStringLiteral("BMP, 24-bit");
    case ShareFormat::Bmp1:
      return QStringLiteral("BMP, 1-bit (small)");
    case ShareFormat::Png:
      return QStringLiteral("PNG, 1-bit (small, self-describing)");
  }
  return {};
}

std::int64_t shareFileBytes(ShareFormat format, std::int64_t width, std::int64_t height,
                            bool colour) {
  if (format == ShareFormat::Png) {
    // Stored rows plus a filter byte each, zlib's worst case (5 bytes per
    // 16 KB block plus its header) and the chunks around them.
    const std::int64_t raw = ((colour ? (width + 1) / 2 : (width + 7) / 8) + 1) * height;
    return raw + raw / 16384 * 5 + raw / 8192 * 12 + 2048;
  }
  return bmpHeaderBytes(format) + bmpRowBytes(format, width) * height;
}

std::int64_t shareWriterBytes(ShareFormat format, std::int64_t width, bool colour) {
  const std::int64_t pngRow = colour ? (width + 1) / 2 : (width + 7) / 8;
  const std::int64_t rowBytes = format == ShareFormat::Png ? pngRow : bmpRowBytes(format, width);
  const std::int64_t band = std::max(kBandBytes, rowBytes) + rowBytes;
  // libpng and zlib keep a compression buffer and their own state.
  const std::int64_t png = format == ShareFormat::Png ? (std::int64_t{3} << 20) : 0;
  // A colour share's rows come from bands of 64 rows of three canvases.
  return band + (colour ? 3 * 64 * (width / 8 + 16) : width / 8) + png;
}

namespace {

Outcome writtenOrWhy(bool written, const QString& why) {
  if (written) return Outcome::done();
  // The writers stop without a reason when asked to.
  return why.isEmpty() ? Outcome::cancelled() : Outcome::writeFailed(why);
}

}  // namespace

Outcome writeShareFile(const ShareCanvas& canvas, ShareFormat format,
                       const ShareDescription& description, QIODevice& out,
                       const std::function<bool(std::int64_t rows)>& stillGoing) {
  RowReader reader(canvas);
  BlackRows rows;
  rows.width = canvas.width();
  rows.height = canvas.height();
  rows.row = [&reader](std::int64_t y) { return reader.row(static_cast<int>(y)); };
  return writeDescribedRows(rows, format, description, out, stillGoing);
}

Outcome writeDescribedRows(const BlackRows& rows, ShareFormat format,
                           const ShareDescription& description, QIODevice& out,
                           const std::function<bool(std::int64_t rows)>& stillGoing) {
  QString why;
  const bool written =
      format == ShareFormat::Png
          ? writePng(rows, nullptr, description.textChunks(), pngDensity(description), out,
                     stillGoing, &why)
          : writeBmp(rows, nullptr, format, bmpDensity(description), out, stillGoing, &why);
  return writtenOrWhy(written, why);
}

Outcome writeInkShareFile(const std::array<const ShareCanvas*, 3>& canvases, ShareFormat format,
                          const ShareDescription& description, QIODevice& out,
                          const std::function<bool(std::int64_t rows)>& stillGoing) {
  if (format == ShareFormat::Bmp1)
    return Outcome::refused(QStringLiteral("a 1-bit BMP cannot hold a colour share"));
  std::array<std::unique_ptr<RowReader>, 3> readers;
  std::array<BlackRows, 3> inks;
  for (std::size_t ink = 0; ink < inks.size(); ++ink) {
    readers[ink] = std::make_unique<RowReader>(*canvases[ink]);
    inks[ink].width = canvases[ink]->width();
    inks[ink].height = canvases[ink]->height();
    inks[ink].row = [reader = readers[ink].get()](std::int64_t y) {
      return reader->row(static_cast<int>(y));
    };
  }
  QString why;
  const bool written =
      format == ShareFormat::Png
          ? writePng(inks[0], &inks, description.textChunks(), pngDensity(description), out,
                     stillGoing, &why)
          : writeBmp(inks[0], &inks, format, bmpDensity(description), out, stillGoing, &why);
  return writtenOrWhy(written, why);
}

namespace {

Outcome writeRows(const BlackRows& rows, const std::array<BlackRows, 3>* inks, ShareFormat format,
                  QSize dotsPerMeter, QIODevice& out,
                  const std::function<bool(std::int64_t rows)>& stillGoing, PngPacking packing) {
  QString why;
  const auto across = static_cast<std::uint32_t>(std::max(0, dotsPerMeter.width()));
  const auto down = static_cast<std::uint32_t>(std::max(0, dotsPerMeter.height()));
  PngDensity density;
  if (across > 0 && down > 0) density = {across, down, PNG_RESOLUTION_METER};
  const bool written = format == ShareFormat::Png
                           ? writePng(rows, inks, {}, density, out, stillGoing, &why, packing)
                           : writeBmp(rows, inks, format, {across, down}, out, stillGoing, &why);
  return writtenOrWhy(written, why);
}

}  // namespace

Outcome writeBlackRows(const BlackRows& rows, ShareFormat format, QSize dotsPerMeter,
                       QIODevice& out, const std::function<bool(std::int64_t rows)>& stillGoing,
                       PngPacking packing) {
  return writeRows(rows, nullptr, format, dotsPerMeter, out, stillGoing, packing);
}

Outcome writeInkRows(const std::array<BlackRows, 3>& inks, ShareFormat format, QSize dotsPerMeter,
                     QIODevice& out, const std::function<bool(std::int64_t rows)>& stillGoing,
                     PngPacking packing) {
  if (format == ShareFormat::Bmp1)
    return Outcome::refused(QStringLiteral("a 1-bit BMP cannot hold colours"));
  return writeRows(inks[0], &inks, format, dotsPerMeter, out, stillGoing, packing);
}
