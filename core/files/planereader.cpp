// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/planereader.h"

#include <png.h>

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <optional>
#include <thread>

#include "core/base/limits.h"
#include "core/files/picturefile.h"
#include "core/files/sharedescription.h"

BitPlane::BitPlane(int width, int height) { reset(width, height); }

void BitPlane::reset(int across, int down) {
  width = across;
  height = down;
  wordsPerRow = static_cast<std::size_t>((across + 63) / 64);
  bits.assign(wordsPerRow * static_cast<std::size_t>(down), 0);
}

namespace {

constexpr int kRowsBetweenAsks = 64;

// Each byte of `v` with its bits in reverse order. A 1-bit file keeps its
// leftmost cell in a byte's top bit, a plane in bit 0; eight bytes are
// turned at once, and the mirror is its own inverse.
constexpr std::uint64_t mirroredBytes(std::uint64_t v) {
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// What a set bit of a 1-bit file row is: PNG grey and a palette of black,
// then white, set white; a palette of white, then black, sets black.
enum class SetBit { White, Black };

// A packed 1-bit file row into plane row `out` (`words` long), cells past
// the width clear.
void unpackOneBit(const std::uint8_t* in, int width, SetBit set, std::uint64_t* out,
                  std::size_t words) {
  const std::uint64_t flip = set == SetBit::White ? ~std::uint64_t{0} : 0;
  const std::size_t count = (static_cast<std::size_t>(width) + 7) / 8;
  const std::size_t whole = count / 8;
  for (std::size_t i = 0; i < whole; ++i) {
    std::uint64_t w;
    std::memcpy(&w, in + 8 * i, 8);
    out[i] = mirroredBytes(w) ^ flip;
  }
  if (whole < words) {
    std::uint64_t w = 0;
    std::memcpy(&w, in + 8 * whole, count - 8 * whole);
    out[whole] = mirroredBytes(w) ^ flip;
  }
  if (width % 64 != 0) out[width / 64] &= (std::uint64_t{1} << (width % 64)) - 1;
}

// --- PNG through libpng -------------------------------------------------

struct PngSource {
  QFile* file = nullptr;
  QString error;
};

void pngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->file->read(reinterpret_cast<char*>(data), static_cast<qint64>(length)) !=
      static_cast<qint64>(length))
    png_error(png, "the file is truncated");
}

void pngFail(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  if (source->error.isEmpty()) source->error = QString::fromUtf8(message);
  png_longjmp(png, 1);
}

void pngIgnore(png_structp, png_const_charp) {}

// What one read needs, prepared outside the function that holds the
// setjmp, so that a jump back clobbers no local of it.
struct PngReadJob {
  PngSource source;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PlaneReadResult* out = nullptr;
  const CancelToken* token = nullptr;
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> whole;  // interlaced 1-bit files: every row, packed
  bool wantInks = false;
  bool stopped = false;
  bool notBlackAndWhite = false;  // a cell of another colour: the toolkit's path
  bool fallBack = false;          // a kind of file this reader leaves to the toolkit
};

// Pure black or white, opaque, in 16-bit RGBA; -1 for anything else.
int cellOf(const std::uint8_t* p) {
  static constexpr std::array<std::uint8_t, 8> kWhite{0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF};
  static constexpr std::array<std::uint8_t, 8> kBlack{0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(p, kWhite.data(), 8) == 0) return 0;
  if (std::memcmp(p, kBlack.data(), 8) == 0) return 1;
  return -1;
}

// A palette file's colours and, where it has them, their opacities.
struct Palette {
  png_colorp colours = nullptr;
  int count = 0;
  png_bytep alpha = nullptr;
  int alphas = 0;
};

Palette paletteOf(const PngReadJob& job, bool transparent) {
  Palette p;
  png_get_PLTE(job.png, job.info, &p.colours, &p.count);
  png_color_16p unused = nullptr;
  if (transparent) png_get_tRNS(job.png, job.info, &p.alpha, &p.alphas, &unused);
  return p;
}

// Each palette index's or grey value's cell: 1 black, 0 white, -1 any
// other colour (or a transparent one).
std::array<int, 256> cellsOfValues(const PngReadJob& job, int colour, int depth, bool transparent) {
  std::array<int, 256> cells;
  cells.fill(-1);
  if (colour != PNG_COLOR_TYPE_PALETTE) {
    cells[0] = 1;
    cells[static_cast<std::size_t>((1 << depth) - 1)] = 0;
    return cells;
  }
  const Palette p = paletteOf(job, transparent);
  for (int i = 0; i < p.count && i < 256; ++i) {
    const png_color c = p.colours[i];
    if (i < p.alphas && p.alpha[i] != 0xFF) continue;
    if (c.red == 0 && c.green == 0 && c.blue == 0) cells[static_cast<std::size_t>(i)] = 1;
    if (c.red == 0xFF && c.green == 0xFF && c.blue == 0xFF) cells[static_cast<std::size_t>(i)] = 0;
  }
  return cells;
}

// Each palette index's inks (bit 0 cyan, 1 magenta, 2 yellow) when every
// entry is an opaque ink colour and some are neither black nor white: a
// colour share's palette. Empty otherwise.
std::optional<std::array<std::uint8_t, 256>> inksOfPalette(const PngReadJob& job,
                                                           bool transparent) {
  const Palette p = paletteOf(job, transparent);
  // Indices past the palette are no colour; libpng refuses them.
  std::array<std::uint8_t, 256> inks{};
  bool colour = false;
  for (int i = 0; i < p.count && i < 256; ++i) {
    const png_color c = p.colours[i];
    if (i < p.alphas && p.alpha[i] != 0xFF) return std::nullopt;
    unsigned laid = 0;
    int bit = 0;
    for (const png_byte channel : {c.red, c.green, c.blue}) {
      if (channel != 0 && channel != 0xFF) return std::nullopt;
      if (channel == 0) laid |= 1u << bit;
      ++bit;
    }
    colour = colour || (laid != 0 && laid != 7);
    inks[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(laid);
  }
  if (!colour) return std::nullopt;
  return inks;
}

// The rows of a colour share's palette indices (a byte a pixel) into its
// three ink planes; false at a stopped token.
bool readInkCells(PngReadJob& job, std::size_t rowBytes, const std::array<std::uint8_t, 256>& inks,
                  std::array<BitPlane, 3>& planes) {
  job.row.assign(rowBytes, 0);
  const int width = planes[0].width;
  for (int y = 0; y < planes[0].height; ++y) {
    if (y % kRowsBetweenAsks == 0 && CancelToken::stopped(job.token)) {
      job.stopped = true;
      return false;
    }
    png_read_row(job.png, job.row.data(), nullptr);
    std::array<std::uint64_t*, 3> lines{planes[0].row(y), planes[1].row(y), planes[2].row(y)};
    for (int x = 0; x < width; ++x) {
      const unsigned laid = inks[job.row[static_cast<std::size_t>(x)]];
      for (std::size_t ink = 0; ink < 3; ++ink)
        lines[ink][x / 64] |= static_cast<std::uint64_t>((laid >> ink) & 1u) << (x % 64);
    }
  }
  return true;
}

// Every row of the picture (`rowBytes` each, as the transforms set make
// them) into `plane`, a cell at a time from `cellAt(row, x)`; false at a
// stopped token or a cell of another colour. Holds nothing that a
// decoding error's jump would leave undestroyed.
template <typename CellAt>
bool readCells(PngReadJob& job, std::size_t rowBytes, BitPlane& plane, CellAt cellAt) {
  job.row.assign(rowBytes, 0);
  const auto width = static_cast<png_uint_32>(plane.width);
  for (int y = 0; y < plane.height; ++y) {
    if (y % kRowsBetweenAsks == 0 && CancelToken::stopped(job.token)) {
      job.stopped = true;
      return false;
    }
    png_read_row(job.png, job.row.data(), nullptr);
    std::uint64_t* line = plane.row(y);
    for (png_uint_32 x = 0; x < width; ++x) {
      const int cell = cellAt(job.row.data(), x);
      if (cell < 0) {
        job.notBlackAndWhite = true;
        return false;
      }
      line[x / 64] |= static_cast<std::uint64_t>(cell) << (x % 64);
    }
  }
  return true;
}

bool runPngRead(PngReadJob& job) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_read_fn(job.png, &job.source, pngRead);
  png_set_user_limits(job.png, 0x7fffffff, 0x7fffffff);
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_IGNORE_ADLER32)
  // Every chunk's CRC already covers each byte of the compressed stream;
  // the stream's own sum over the same cells again costs a quarter of the
  // reading and catches nothing more in a damaged file.
  png_set_option(job.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(job.png, job.info);
  const png_uint_32 width = png_get_image_width(job.png, job.info);
  const png_uint_32 height = png_get_image_height(job.png, job.info);
  const int depth = png_get_bit_depth(job.png, job.info);
  const int colour = png_get_color_type(job.png, job.info);
  const bool interlaced = png_get_interlace_type(job.png, job.info) != PNG_INTERLACE_NONE;
  const bool transparent = png_get_valid(job.png, job.info, PNG_INFO_tRNS) != 0;
  png_uint_32 resX = 0;
  png_uint_32 resY = 0;
  int unit = 0;
  PlaneReadResult& out = *job.out;
  out.dotsPerMeter = newPictureDotsPerMeter();
  if (png_get_pHYs(job.png, job.info, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER)
    out.dotsPerMeter = QSize(static_cast<int>(resX), static_cast<int>(resY));
  const bool oneBit = depth == 1 && colour == PNG_COLOR_TYPE_GRAY && !transparent;
  if (interlaced && !oneBit) {
    job.fallBack = true;
    return false;
  }
  out.plane.reset(static_cast<int>(width), static_cast<int>(height));
  BitPlane& plane = out.plane;
  if (oneBit) {
    const std::size_t rowBytes = (width + 7) / 8;
    if (interlaced) {
      // Every pass refines rows already read: they are kept packed (no
      // more than the plane itself) until the last pass.
      const int passes = png_set_interlace_handling(job.png);
      png_read_update_info(job.png, job.info);
      job.whole.assign(rowBytes * height, 0xFF);
      for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
          if (y % kRowsBetweenAsks == 0 && CancelToken::stopped(job.token)) {
            job.stopped = true;
            return false;
          }
          png_read_row(job.png, job.whole.data() + y * rowBytes, nullptr);
        }
      }
      for (png_uint_32 y = 0; y < height; ++y)
        unpackOneBit(job.whole.data() + y * rowBytes, static_cast<int>(width), SetBit::White,
                     plane.row(static_cast<int>(y)), plane.wordsPerRow);
      job.whole = {};
    } else {
      png_read_update_info(job.png, job.info);
      job.row.assign(rowBytes, 0);
      for (png_uint_32 y = 0; y < height; ++y) {
        if (y % kRowsBetweenAsks == 0 && CancelToken::stopped(job.token)) {
          job.stopped = true;
          return false;
        }
        png_read_row(job.png, job.row.data(), nullptr);
        unpackOneBit(job.row.data(), static_cast<int>(width), SetBit::White,
                     plane.row(static_cast<int>(y)), plane.wordsPerRow);
      }
    }
  } else if (colour == PNG_COLOR_TYPE_PALETTE ||
             (colour == PNG_COLOR_TYPE_GRAY && depth <= 8 && !transparent)) {
    // Palettes and grey of up to eight bits, as other programs write
    // black and white: a byte a pixel, each value's cell from a table.
    const std::array<int, 256> cells = cellsOfValues(job, colour, depth, transparent);
    png_set_packing(job.png);
    png_read_update_info(job.png, job.info);
    if (job.wantInks && colour == PNG_COLOR_TYPE_PALETTE) {
      if (const auto inks = inksOfPalette(job, transparent)) {
        out.plane = BitPlane();
        for (BitPlane& ink : out.inks)
          ink = BitPlane(static_cast<int>(width), static_cast<int>(height));
        return readInkCells(job, width, *inks, out.inks);
      }
    }
    return readCells(job, width, plane,
                     [&cells](const png_byte* row, png_uint_32 x) { return cells[row[x]]; });
  } else {
    // Every other kind as 16-bit RGBA, so that one test tells pure black
    // and white from every other colour whatever the file's depth.
    png_set_expand(job.png);
    png_set_expand_16(job.png);
    png_set_gray_to_rgb(job.png);
    png_set_add_alpha(job.png, 0xFFFF, PNG_FILLER_AFTER);
    png_read_update_info(job.png, job.info);
    return readCells(job, static_cast<std::size_t>(width) * 8, plane,
                     [](const png_byte* row, png_uint_32 x) {
                       return cellOf(row + static_cast<std::size_t>(x) * 8);
                     });
  }
  // The rest of the file (text after the pixels, the end) is checked by
  // the header's walk; nothing more is read here.
  return true;
}

enum class Decoded { Done, Stopped, Failed, FallBack };

Decoded readPng(QFile& file, PlaneReadResult& out, const CancelToken* token, bool wantInks) {
  PngReadJob job;
  job.wantInks = wantInks;
  job.source.file = &file;
  job.out = &out;
  job.token = token;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job.source, pngFail, pngIgnore);
  if (job.png) job.info = png_create_info_struct(job.png);
  if (!job.png || !job.info) {
    png_destroy_read_struct(&job.png, &job.info, nullptr);
    out.outcome = Outcome::unreadable(QStringLiteral("there is not enough memory to read it"));
    return Decoded::Failed;
  }
  const bool read = runPngRead(job);
  png_destroy_read_struct(&job.png, &job.info, nullptr);
  if (read) return Decoded::Done;
  out.plane = BitPlane();
  out.inks = {};
  if (job.stopped) return Decoded::Stopped;
  if (job.fallBack || job.notBlackAndWhite) return Decoded::FallBack;
  out.outcome = Outcome::unreadable(job.source.error.isEmpty()
                                        ? QStringLiteral("it is not a picture that can be decoded")
                                        : job.source.error);
  return Decoded::Failed;
}

// --- BMP by its rows -----------------------------------------------------

// The top bit of each byte of `v`, byte 0 in bit 0.
unsigned topBits(std::uint64_t v) {
  return static_cast<unsigned>(((v & 0x8080808080808080ull) * 0x0002040810204081ull) >> 56);
}

// For four BGR pixels, given each byte's "is 0xFF" bit (12 bits): the
// black pixels (bit i for pixel i), or 0xFF when a pixel is neither black
// nor white.
struct FourPixels {
  std::array<std::uint8_t, 4096> table{};
  FourPixels() {
    for (unsigned bits = 0; bits < 4096; ++bits) {
      unsigned black = 0;
      for (unsigned i = 0; i < 4; ++i) {
        const unsigned pixel = (bits >> (3 * i)) & 7u;
        if (pixel == 0) black |= 1u << i;
        if (pixel != 0 && pixel != 7) black = 0xFF;
        if (black == 0xFF) break;
      }
      table[bits] = static_cast<std::uint8_t>(black);
    }
  }
};

// The black cells of a 24-bit row, eight pixels at a time, into `line`:
// how many pixels were done (a multiple of 8), or -1 when a pixel is
// neither black nor white.
int blackOf24Bit(const std::uint8_t* row, int width, std::uint64_t* line) {
  static const FourPixels four;
  constexpr std::uint64_t kInner = 0xFEFEFEFEFEFEFEFEull;
  auto* bytes = reinterpret_cast<std::uint8_t*>(line);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    std::uint64_t w[3];
    std::memcpy(w, row + static_cast<std::size_t>(x) * 3, 24);
    // Every byte 0x00 or 0xFF: its bits all alike.
    if ((((w[0] << 1) ^ w[0]) | ((w[1] << 1) ^ w[1]) | ((w[2] << 1) ^ w[2])) & kInner) return -1;
    const unsigned ff = topBits(w[0]) | (topBits(w[1]) << 8) | (topBits(w[2]) << 16);
    const unsigned low = four.table[ff & 0xFFFu];
    const unsigned high = four.table[ff >> 12];
    if (low == 0xFF || high == 0xFF) return -1;
    bytes[x / 8] = static_cast<std::uint8_t>(low | (high << 4));
  }
  return x;
}

std::uint32_t le32(const QByteArray& bytes, int at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}
std::uint16_t le16(const QByteArray& bytes, int at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

Decoded readBmp(QFile& file, PlaneReadResult& out, const CancelToken* token) {
  const QByteArray header = file.read(54);
  if (header.size() < 54 || !header.startsWith("BM")) return Decoded::FallBack;
  const std::uint32_t offset = le32(header, 10);
  const std::uint32_t infoSize = le32(header, 14);
  const auto width = static_cast<std::int32_t>(le32(header, 18));
  const auto signedHeight = static_cast<std::int32_t>(le32(header, 22));
  const std::uint16_t planes = le16(header, 26);
  const std::uint16_t bits = le16(header, 28);
  const std::uint32_t compression = le32(header, 30);
  const std::uint32_t coloursUsed = le32(header, 46);
  // The plain forms a share is written in; anything else (compressed,
  // bit fields, an alpha channel the toolkit would honour, palettes of
  // more than two colours) is the toolkit's to read.
  const bool plain = infoSize >= 40 && planes == 1 && compression == 0 && width > 0 &&
                     signedHeight != 0 && signedHeight != INT32_MIN &&
                     (bits == 1 || bits == 24 || (bits == 32 && infoSize == 40));
  if (!plain) return Decoded::FallBack;
  const bool bottomUp = signedHeight > 0;
  const int height = bottomUp ? signedHeight : -signedHeight;
  SetBit set = SetBit::White;
  if (bits == 1) {
    if (coloursUsed > 2) return Decoded::FallBack;
    if (!file.seek(14 + qint64{infoSize})) return Decoded::FallBack;
    const QByteArray palette = file.read(8);
    if (palette.size() < 8) return Decoded::FallBack;
    const auto colourAt = [&](int i) { return le32(palette, 4 * i) & 0x00FFFFFFu; };
    // A set bit is index 1.
    if (colourAt(0) == 0 && colourAt(1) == 0x00FFFFFFu) {
      set = SetBit::White;
    } else if (colourAt(0) == 0x00FFFFFFu && colourAt(1) == 0) {
      set = SetBit::Black;
    } else {
      return Decoded::FallBack;
    }
  }
  const auto perMetre = [](std::uint32_t v) { return static_cast<int>(v); };
  out.dotsPerMeter = QSize(perMetre(le32(header, 38)), perMetre(le32(header, 42)));
  const std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  if (!file.seek(offset)) return Decoded::FallBack;
  out.plane.reset(width, height);
  BitPlane& plane = out.plane;
  std::vector<std::uint8_t> row(stride);
  for (int i = 0; i < height; ++i) {
    if (i % kRowsBetweenAsks == 0 && CancelToken::stopped(token)) {
      out.plane = BitPlane();
      return Decoded::Stopped;
    }
    if (file.read(reinterpret_cast<char*>(row.data()), static_cast<qint64>(stride)) !=
        static_cast<qint64>(stride)) {
      out.plane = BitPlane();
      out.outcome = Outcome::unreadable(
          QStringLiteral("the file is truncated: it ends before its pixel data"));
      return Decoded::Failed;
    }
    const int y = bottomUp ? height - 1 - i : i;
    std::uint64_t* line = plane.row(y);
    if (bits == 1) {
      unpackOneBit(row.data(), width, set, line, plane.wordsPerRow);
      continue;
    }
    int x = 0;
    if (bits == 24) {
      x = blackOf24Bit(row.data(), width, line);
      if (x < 0) {
        out.plane = BitPlane();
        return Decoded::FallBack;
      }
    }
    const std::size_t step = bits / 8;
    for (; x < width; ++x) {
      const std::uint8_t* p = row.data() + static_cast<std::size_t>(x) * step;
      const unsigned sum = unsigned{p[0]} + p[1] + p[2];
      if (sum == 0) {
        line[x / 64] |= std::uint64_t{1} << (x % 64);
      } else if (sum != 3 * 255u) {
        out.plane = BitPlane();
        return Decoded::FallBack;
      }
    }
  }
  return Decoded::Done;
}

// --- everything else through the toolkit --------------------------------

void readWhole(QFile& file, PlaneReadResult& out, const CancelToken* token) {
  file.seek(0);
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  QImage picture = reader.read();
  if (picture.isNull()) {
    out.outcome = Outcome::unreadable(
        QStringLiteral("it is not a picture that can be decoded (%1)").arg(reader.errorString()));
    return;
  }
  if (CancelToken::stopped(token)) {
    out.outcome = Outcome::cancelled();
    return;
  }
  picture = picture.convertToFormat(QImage::Format_ARGB32);
  out.dotsPerMeter = QSize(picture.dotsPerMeterX(), picture.dotsPerMeterY());
  BitPlane plane(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    std::uint64_t* bits = plane.row(y);
    for (int x = 0; x < picture.width(); ++x) {
      if (line[x] == 0xFF000000u) {
        bits[x / 64] |= std::uint64_t{1} << (x % 64);
      } else if (line[x] != 0xFFFFFFFFu) {
        out.picture = std::move(picture);
        return;
      }
    }
  }
  out.plane = std::move(plane);
}

// A picture of ink colours only (opaque, every channel 0 or 255) as its
// three ink planes; false, and nothing set, for any other.
bool splitInks(const QImage& picture, std::array<BitPlane, 3>& inks) {
  std::array<BitPlane, 3> planes;
  for (BitPlane& plane : planes) plane = BitPlane(picture.width(), picture.height());
  for (int y = 0; y < picture.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb c = line[x];
      if (qAlpha(c) != 0xFF) return false;
      for (std::size_t ink = 0; ink < 3; ++ink) {
        const unsigned channel = (c >> (16 - 8 * ink)) & 0xFFu;
        if (channel == 0) {
          planes[ink].row(y)[x / 64] |= std::uint64_t{1} << (x % 64);
        } else if (channel != 0xFF) {
          return false;
        }
      }
    }
  }
  inks = std::move(planes);
  return true;
}

}  // namespace

QImage monoPictureOf(const BitPlane& plane) {
  QImage picture(plane.width, plane.height, QImage::Format_Mono);
  if (picture.isNull()) return picture;
  picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Index 0 is black, so a set bit is white: the plane's word, inverted
  // and mirrored, is the file's eight bytes.
  const std::size_t count = (static_cast<std::size_t>(plane.width) + 7) / 8;
  for (int y = 0; y < plane.height; ++y) {
    const std::uint64_t* in = plane.row(y);
    uchar* out = picture.scanLine(y);
    for (std::size_t i = 0; i * 8 < count; ++i) {
      const std::uint64_t w = ~mirroredBytes(in[i]);
      std::memcpy(out + 8 * i, &w, std::min<std::size_t>(8, count - 8 * i));
    }
  }
  return picture;
}

QSize stackDotsPerMeter(QSize density, QSizeF aspect, int zoom) {
  if (zoom != 1 || density.width() <= 0 || density.height() <= 0)
    density = newPictureDotsPerMeter();
  if (density.width() != density.height() || aspect.width() <= 0 || aspect.height() <= 0)
    return density;
  return {static_cast<int>(std::lround(density.width() / aspect.width())),
          static_cast<int>(std::lround(density.height() / aspect.height()))};
}

QSize newPictureDotsPerMeter() {
  static const QSize density = [] {
    const QImage fresh(1, 1, QImage::Format_ARGB32);
    return QSize(fresh.dotsPerMeterX(), fresh.dotsPerMeterY());
  }();
  return density;
}

OpenedPicture openForReading(const QString& fileName) {
  OpenedPicture opened;
  opened.fileName = fileName;
  opened.file = std::make_shared<QFile>();
  opened.header = openPicture(fileName, *opened.file);
  if (!opened.header.ok()) opened.file.reset();
  return opened;
}

std::vector<OpenedPicture> openForReading(const QStringList& files) {
  std::vector<OpenedPicture> opened;
  opened.reserve(static_cast<std::size_t>(files.size()));
  for (const QString& file : files) opened.push_back(openForReading(file));
  return opened;
}

PlaneReadResult readPlane(const QString& fileName, const CancelToken* token,
                    std::vector<std::uint64_t> storage, InkPlanes inks) {
  return readPlane(openForReading(fileName), token, std::move(storage), inks);
}

PlaneReadResult readPlane(const OpenedPicture& picture, const CancelToken* token,
                    std::vector<std::uint64_t> storage, InkPlanes inks) {
  PlaneReadResult out;
  // Only its capacity: an empty plane until the cells are read.
  out.plane.bits = std::move(storage);
  out.plane.bits.clear();
  const QString& fileName = picture.fileName;
  const PictureHeader& header = picture.header;
  if (!header.ok() || !picture.file) {
    out.outcome = header.ok()
                      ? Outcome::unreadable(QStringLiteral("it could not be opened"), fileName)
                      : header.outcome;
    return out;
  }
  QFile& file = *picture.file;
  if (!file.seek(0)) {
    out.outcome = Outcome::unreadable(file.errorString(), fileName);
    return out;
  }
  out.text = header.text;
  out.pixelAspect = header.pixelAspect;
  if (const DescriptionReadResult described = readDescription(header.text); described.description)
    out.pixelAspect = described.description->pixelAspect();
  const double bytes = BitPlane::bytesFor(header.size);
  if (bytes > static_cast<double>(limits::kDefaultMemoryBudget)) {
    out.outcome = Outcome::refused(
        QStringLiteral("at %1 x %2 pixels it is larger than a picture "
                       "may be once read (%3; the limit is %4)")
            .arg(header.size.width())
            .arg(header.size.height())
            .arg(limits::humanBytes(bytes),
                 limits::humanBytes(static_cast<double>(limits::kDefaultMemoryBudget))),
        fileName);
    return out;
  }
  const QByteArray magic = file.peek(8);
  Decoded decoded = Decoded::FallBack;
  if (magic.startsWith("\x89PNG\r\n\x1a\n")) {
    decoded = readPng(file, out, token, inks == InkPlanes::Yes);
  } else if (magic.startsWith("BM")) {
    decoded = readBmp(file, out, token);
  }
  switch (decoded) {
    case Decoded::Done:
      break;
    case Decoded::Stopped:
      out.outcome = Outcome::cancelled();
      break;
    case Decoded::Failed:
      out.outcome.file = fileName;
      break;
    case Decoded::FallBack:
      readWhole(file, out, token);
      out.outcome.file = out.outcome.ok() ? QString() : fileName;
      // A colour share in another form (24-bit BMP): its inks from the
      // whole picture.
      if (inks == InkPlanes::Yes && !out.picture.isNull() && splitInks(out.picture, out.inks))
        out.picture = QImage();
      break;
  }
  return out;
}

void readPlanesInOrder(const std::vector<OpenedPicture>& pictures, const CancelToken* token,
                       const std::function<bool(int index, PlaneReadResult& read)>& take,
                       InkPlanes inks) {
  const int count = static_cast<int>(pictures.size());
  const int threads =
      std::min({count, 2, static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))});
  // Planes the taker let go of, read over again: fresh pages cost the
  // system a fault and a clearing each.
  std::vector<std::vector<std::uint64_t>> spares(static_cast<std::size_t>(std::max(threads, 1)));
  // A few files at a time, one a thread (this one reads the first), all
  // joined before any is handed on: the join is all the synchronising
  // there is. Each reader asks the caller's token itself.
  for (int first = 0; first < count; first += threads) {
    const int last = std::min(count, first + threads);
    std::vector<PlaneReadResult> reads(static_cast<std::size_t>(last - first));
    std::vector<std::thread> readers;
    for (int i = first + 1; i < last; ++i) {
      const auto at = static_cast<std::size_t>(i - first);
      readers.emplace_back([&pictures, &reads, &spares, token, i, at, inks] {
        reads[at] =
            readPlane(pictures[static_cast<std::size_t>(i)], token, std::move(spares[at]), inks);
      });
    }
    reads[0] =
        readPlane(pictures[static_cast<std::size_t>(first)], token, std::move(spares[0]), inks);
    for (std::thread& reader : readers) reader.join();
    for (int i = first; i < last; ++i) {
      const auto at = static_cast<std::size_t>(i - first);
      if (!take(i, reads[at])) return;
      spares[at] = std::move(reads[at].plane.bits);
    }
  }
}
