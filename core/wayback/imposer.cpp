// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wayback/imposer.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "core/base/limits.h"
#include "core/files/outputguard.h"
#include "core/files/picturefile.h"
#include "core/files/planereader.h"
#include "core/files/sharefileset.h"
#include "core/sharing/secretpicture.h"
#include "core/wayback/planestack.h"

// Colour shares take the first branch, black-and-white planes the second, and anything else is
// already a 32-bit picture returned as it is. Only the plane branch copies the file's density, and
// only when both axes are positive. A failed allocation gives a null picture, which callers see as
// unreadable.
QImage Imposer::Cached::argb() const {
  if (inks) {
    QImage out((*inks)[0].width, (*inks)[0].height, QImage::Format_ARGB32);
    if (out.isNull()) return out;
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      const std::array<const std::uint64_t*, 3> rows{(*inks)[0].row(y), (*inks)[1].row(y),
                                                     (*inks)[2].row(y)};
      for (int x = 0; x < out.width(); ++x) {
        unsigned laid = 0;
        // Ink i sets bit i of the index inkColour maps: cell x sits in word x / 64 at bit x % 64,
        // so x = 70 is bit 6 of word 1.
        for (std::size_t ink = 0; ink < rows.size(); ++ink)
          laid |= static_cast<unsigned>((rows[ink][x / 64] >> (x % 64)) & 1u) << ink;
        line[x] = inkColour(laid);
      }
    }
    return out;
  }
  if (!plane) return picture;
  QImage out(plane->width, plane->height, QImage::Format_ARGB32);
  if (out.isNull()) return out;
  if (dotsPerMeter.width() > 0 && dotsPerMeter.height() > 0) {
    out.setDotsPerMeterX(dotsPerMeter.width());
    out.setDotsPerMeterY(dotsPerMeter.height());
  }
  for (int y = 0; y < plane->height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    const std::uint64_t* bits = plane->row(y);
    for (int x = 0; x < plane->width; ++x)
      line[x] = ((bits[x / 64] >> (x % 64)) & 1u) ? 0xFF000000u : 0xFFFFFFFFu;
  }
  return out;
}

// The cache holds a name only while the file's size and modification time match. A missing file
// has size -1 and a null time, so its entry keeps matching until the file appears.
Imposer::Cached Imposer::entry(const QByteArray& name) {
  const QString fileName = QString::fromUtf8(name);
  const QFileInfo info(fileName);
  const std::int64_t size = info.exists() ? info.size() : -1;
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  auto found = cache.find(name);
  if (found != cache.end() && found->second.fileSize == size && found->second.modified == modified)
    return found->second;
  // The stale entry goes before the read, so its bytes are not counted against the cache limit
  // below.
  if (found != cache.end()) cache.erase(found);
  Cached entry;
  entry.fileSize = size;
  entry.modified = modified;
  PlaneReadResult read = readPlane(fileName, nullptr, {}, InkPlanes::Yes);
  // A failed read leaves neither plane, inks nor picture, so readable() is false. That entry costs
  // 0 bytes and is cached too, and is not read again until the file's size or time changes.
  if (read.outcome.ok() && (read.blackAndWhite() || read.inked())) {
    if (read.inked()) {
      entry.inks = std::make_shared<const std::array<BitPlane, 3>>(std::move(read.inks));
    } else {
      entry.plane = std::make_shared<const BitPlane>(std::move(read.plane));
    }
    entry.dotsPerMeter = read.dotsPerMeter;
    entry.pixelAspect = read.pixelAspect;
  } else if (read.outcome.ok()) {
    // Palette and other formats combine correctly only as 32-bit words.
    entry.picture = std::move(read.picture);
  }
  // The sum runs over every cached entry. When the new one would take it past kCacheBytes, the
  // entry is returned without being kept, so it is decoded again on each call. For example, 900
  // MiB cached plus a 200 MiB entry is not kept.
  std::int64_t cached = 0;
  for (const auto& [key, value] : cache) cached += value.bytes();
  if (cached + entry.bytes() > kCacheBytes) return entry;
  // The caller gets a copy; its planes are shared with the cached entry through shared_ptr.
  return cache.insert_or_assign(name, std::move(entry)).first->second;
}

void Imposer::adoptPictures(const Imposer& other) {
  // Entries under the same name are replaced by the other imposer's.
  for (const auto& [name, entry] : other.cache) cache.insert_or_assign(name, entry);
}

void Imposer::forgetUnused() {
  // Drops every cache entry whose name is no longer listed, such as a candidate that failed to be
  // added.
  const std::set<QByteArray> used(names.begin(), names.end());
  std::erase_if(cache, [&](const auto& entry) { return used.count(entry.first) == 0; });
}

// The cheap checks come first: the header, then the memory budget, then the decode, then the size
// against the first entry.
Imposer::AddResult Imposer::addImageChecked(const QByteArray& name) {
  lastOutcome = Outcome::done();
  // Planned from the header: every listed picture decoded as 32 bits, and
  // the stack itself once more.
  const PictureHeader header = readPictureHeader(QString::fromUtf8(name));
  if (!header.ok()) {
    lastOutcome = header.outcome;
    return AddResult::Unreadable;
  }
  const double pictureBytes = 4.0 * header.size.width() * header.size.height();
  // Each listed picture, the new one and the stack at 4 bytes a pixel. For example, 1000 x 1000
  // with 3 listed gives 4e6 x 5 = 20e6 bytes.
  const double needed = pictureBytes * (static_cast<double>(names.size()) + 2.0);
  if (needed > static_cast<double>(memoryBudget)) {
    lastOutcome = Outcome::refused(
        QStringLiteral("stacking it (%1 x %2 pixels) would need %3 of memory; the limit is %4")
            .arg(header.size.width())
            .arg(header.size.height())
            .arg(limits::humanBytes(needed), limits::humanBytes(static_cast<double>(memoryBudget))),
        QString::fromUtf8(name));
    return AddResult::TooLarge;
  }
  // This decodes the file and may cache it. The forgetUnused() calls on failure drop it again.
  const Cached candidate = entry(name);
  if (!candidate.readable()) {
    forgetUnused();
    lastOutcome =
        Outcome::unreadable(QStringLiteral("it could not be decoded"), QString::fromUtf8(name));
    return AddResult::Unreadable;
  }
  if (!names.empty()) {
    const QSize size = candidate.size();
    // The first entry is looked up again, so its current size on disk is the reference.
    if (entry(names.front()).size() != size) {
      forgetUnused();
      return AddResult::SizeMismatch;
    }
  }
  names.push_back(name);
  return AddResult::Added;
}

bool Imposer::removeImage(const QByteArray& name) {
  // Duplicates are allowed, so every equal entry goes.
  const auto removed = std::erase(names, name);
  forgetUnused();
  return removed > 0;
}

bool Imposer::removeAt(int index) {
  if (index < 0 || index >= count()) return false;
  names.erase(names.begin() + index);
  forgetUnused();
  return true;
}

QByteArray Imposer::nameAt(int index) const {
  if (index < 0 || index >= count()) return {};
  return names[static_cast<std::size_t>(index)];
}

void Imposer::setZoom(std::uint16_t factor) {
  // 0 becomes 1; above 20 becomes 20.
  zoomFactor = std::clamp<std::uint16_t>(factor, 1, 20);
}

std::optional<Imposer::Cached> Imposer::orPlanes(const Cached& first,
                                                 const std::vector<Cached>& layers,
                                                 const CancelToken* token) {
  // Any entry that is only a 32-bit picture gives nullopt, so the caller falls back to the AND of
  // 32-bit pictures. One colour entry makes the whole result three ink planes.
  bool inked = first.inks != nullptr;
  if (!first.plane && !first.inks) return std::nullopt;
  for (const Cached& layer : layers) {
    if (!layer.plane && !layer.inks) return std::nullopt;
    inked = inked || layer.inks;
  }
  if (inked) {
    // Colour shares: each ink's planes ORed; a black-and-white entry's
    // black is every ink.
    auto stacked = std::make_shared<std::array<BitPlane, 3>>(
        first.inks ? *first.inks
                   : std::array<BitPlane, 3>{*first.plane, *first.plane, *first.plane});
    for (const Cached& layer : layers) {
      if (CancelToken::stopped(token)) return std::nullopt;
      for (std::size_t ink = 0; ink < stacked->size(); ++ink) {
        const std::vector<std::uint64_t>& in =
            layer.inks ? (*layer.inks)[ink].bits : layer.plane->bits;
        std::vector<std::uint64_t>& out = (*stacked)[ink].bits;
        // layersOver keeps only entries of the first's size, so the index loop runs over matching
        // words.
        for (std::size_t i = 0; i < in.size(); ++i) out[i] |= in[i];
      }
    }
    // The copy keeps the first entry's density and pixel aspect. The plane is reset so that argb()
    // takes the ink branch.
    Cached merged = first;
    merged.plane.reset();
    merged.inks = std::move(stacked);
    return merged;
  }
  // Black and white: the planes ORed 64 pixels at a time.
  auto stacked = std::make_shared<BitPlane>(*first.plane);
  for (const Cached& layer : layers) {
    if (CancelToken::stopped(token)) return std::nullopt;
    const std::vector<std::uint64_t>& in = layer.plane->bits;
    for (std::size_t i = 0; i < in.size(); ++i) stacked->bits[i] |= in[i];
  }
  Cached merged = first;
  merged.plane = std::move(stacked);
  return merged;
}

std::vector<Imposer::Cached> Imposer::layersOver(const Cached& first, const CancelToken* token) {
  std::vector<Cached> layers;
  for (std::size_t i = 1; i < names.size(); ++i) {
    // An empty list on cancel; callers test the token again.
    if (CancelToken::stopped(token)) return {};
    Cached layer = entry(names[i]);
    // A later entry whose file now has another size is left out, not refused.
    if (layer.size() != first.size()) continue;  // the file changed on disk
    layers.push_back(std::move(layer));
  }
  return layers;
}

QImage Imposer::combined(const CancelToken* token, bool compact) {
  if (names.empty()) return {};
  const Cached first = entry(names.front());
  if (!first.readable()) return {};
  const std::vector<Cached> layers = layersOver(first, token);
  if (CancelToken::stopped(token)) return {};
  // Only when every entry is a plane or a colour share; otherwise the 32-bit path below runs.
  if (const std::optional<Cached> merged = orPlanes(first, layers, token)) {
    // Only the stack is made a picture: 1-bit when asked, else 32-bit
    // (always, for colour).
    if (!compact || merged->inks) return merged->argb();
    QImage mono = monoPictureOf(*merged->plane);
    if (first.dotsPerMeter.width() > 0 && first.dotsPerMeter.height() > 0) {
      mono.setDotsPerMeterX(first.dotsPerMeter.width());
      mono.setDotsPerMeterY(first.dotsPerMeter.height());
    }
    return mono;
  }
  if (CancelToken::stopped(token)) return {};
  QImage result = first.argb();
  const int width = result.width();
  const int height = result.height();
  for (const Cached& cached : layers) {
    if (CancelToken::stopped(token)) return {};
    const QImage layer = cached.argb();
    for (int y = 0; y < height; ++y) {
      auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
      const auto* in = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
      // AND per channel, so the darker channel wins. For example, white 0xFFFFFFFF over red
      // 0xFFFF0000 gives red.
      for (int x = 0; x < width; ++x) out[x] &= in[x];
    }
  }
  // ANDed alpha bytes could leave a pixel translucent, so alpha is forced to 0xFF. A single
  // picture is returned untouched.
  if (!layers.empty()) {
    for (int y = 0; y < height; ++y) {
      auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
      for (int x = 0; x < width; ++x) out[x] |= 0xFF000000u;
    }
  }
  return result;
}

std::uint16_t Imposer::effectiveZoom() {
  if (names.empty()) return 1;
  // The first entry's size is the reference, judged against zoomedLimit.
  return zoomWithin(entry(names.front()).size(), zoomFactor, zoomedLimit);
}

std::uint16_t Imposer::zoomWithin(QSize size, std::uint16_t zoom, std::int64_t limit) {
  const double bytes = 4.0 * size.width() * size.height();
  while (zoom > 1 && bytes * zoom * zoom > static_cast<double>(limit)) --zoom;
  return zoom;
}

QImage Imposer::enlarged(const QImage& picture, int zoom, const CancelToken* token) {
  // Each pixel becomes a zoom x zoom block: the same picture as the
  // toolkit's unsmoothed scaling by a whole factor, in one pass that writes
  // each output row once.
  QImage result(picture.width() * zoom, picture.height() * zoom, picture.format());
  if (result.isNull()) return result;
  // 4 bytes a pixel, which is why a 32-bit format is required.
  const std::size_t rowBytes = static_cast<std::size_t>(result.width()) * sizeof(QRgb);
  for (int y = 0; y < picture.height(); ++y) {
    // The token is tested once every 64 source rows.
    if ((y & 63) == 0 && CancelToken::stopped(token)) return {};
    const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    auto* first = reinterpret_cast<QRgb*>(result.scanLine(y * zoom));
    // The first output row of a band is filled block by block; the other zoom - 1 rows are byte
    // copies of it.
    for (int x = 0; x < picture.width(); ++x) std::fill_n(first + x * zoom, zoom, in[x]);
    for (int copy = 1; copy < zoom; ++copy)
      std::memcpy(result.scanLine(y * zoom + copy), first, rowBytes);
  }
  return result;
}

std::optional<QImage> Imposer::stackUnzoomed(const CancelToken* token) {
  if (names.empty()) return std::nullopt;
  // Compact: a 1-bit picture where every entry is black and white.
  return combined(token, true);
}

std::optional<QImage> Imposer::superimpose(const CancelToken* token) {
  if (names.empty()) return std::nullopt;
  QImage stack = combined(token);
  // A null picture (decode failure or cancel) is returned as present but null, unlike the
  // empty-stack nullopt.
  if (stack.isNull()) return stack;
  const std::uint16_t zoom = effectiveZoom();
  if (zoom != 1) stack = enlarged(stack, zoom, token);
  const Cached first = entry(names.front());
  // Only stacks built from planes get their density from stackDotsPerMeter, scaled for the zoom
  // used.
  if (!stack.isNull() && (first.plane || first.inks)) {
    const QSize density = stackDotsPerMeter(first.dotsPerMeter, first.pixelAspect, zoom);
    stack.setDotsPerMeterX(density.width());
    stack.setDotsPerMeterY(density.height());
  }
  return stack;
}

Outcome Imposer::saveRefusal(const QByteArray& name, bool replace) const {
  QStringList inputs;
  for (const QByteArray& listed : names) inputs << QString::fromUtf8(listed);
  // Every stacked file is passed as an input, so a name that is one of them is refused.
  return guardOutput(QString::fromUtf8(name), inputs, replace ? Replace::Allowed : Replace::Never)
      .outcome;
}

Outcome Imposer::savePlane(const Cached& merged, const QString& file, bool png,
                           const CancelToken* token) {
  const ShareFormat format = png ? ShareFormat::Png : ShareFormat::Bmp24;
  const QSize size = merged.size();
  // The lower of the memory-limited zoom and the largest zoom the format can hold.
  const int zoom = std::min<int>(effectiveZoom(), zoomThatFits(size, zoomFactor, format));
  // A plane, or one an ink for a colour stack.
  std::array<std::vector<BitPlane>, 3> planes;
  // unique_ptr keeps each PlaneStack at a fixed address, since the row function from rows()
  // captures its this pointer.
  std::vector<std::unique_ptr<PlaneStack>> stacks;
  std::array<BlackRows, 3> rows;
  const std::size_t count = merged.inks ? 3 : 1;
  for (std::size_t ink = 0; ink < count; ++ink) {
    planes[ink].push_back(merged.inks ? (*merged.inks)[ink] : *merged.plane);
    stacks.push_back(std::make_unique<PlaneStack>(planes[ink], zoom));
    rows[ink] = stacks.back()->rows();
  }
  const QSize density = stackDotsPerMeter(merged.dotsPerMeter, merged.pixelAspect, zoom);
  ShareFileSet files({file});
  if (Outcome staged = files.stage(0, token); !staged.ok()) return staged;
  const auto stillGoing = [token](std::int64_t) { return !CancelToken::stopped(token); };
  const PngPacking packing = zoom > 1 ? PngPacking::Deflated : PngPacking::Stored;
  const Outcome written =
      merged.inks ? writeInkRows(rows, format, density, *files.device(0), stillGoing, packing)
                  : writeBlackRows(rows[0], format, density, *files.device(0), stillGoing, packing);
  // A token stopped even after a complete write returns Cancelled, and finish() and commit() are
  // not reached.
  if (written.kind == Outcome::Kind::Cancelled || CancelToken::stopped(token))
    return Outcome::cancelled();
  if (!written.ok()) return Outcome::writeFailed(written.reason, file);
  if (Outcome finished = files.finish(0); !finished.ok()) return finished;
  return files.commit();
}

Outcome Imposer::save(QByteArray& name, bool replace, bool pngByName, const CancelToken* token) {
  // .png counts only with pngByName. For example, "out.png" without it becomes "out.png.bmp", and
  // "a.BMP" is kept as it is.
  const bool png = pngByName && name.toLower().endsWith(".png");
  if (!png && !name.toLower().endsWith(".bmp")) name += ".bmp";
  const QString file = QString::fromUtf8(name);
  // The refusal is judged on the completed name and before the empty check.
  if (Outcome refusal = saveRefusal(name, replace); !refusal.ok()) return refusal;
  if (names.empty()) return Outcome::refused(QStringLiteral("No picture is stacked."));
  {
    // Black and white: the stack's plane enlarged row by row as it is
    // written, as the stack job writes it, never a 32-bit zoomed picture.
    const Cached first = entry(names.front());
    // The plane path writes zoomed rows straight to the file. When any entry is a 32-bit picture,
    // merged is empty and the whole zoomed picture is built below instead.
    const std::optional<Cached> merged =
        first.readable() ? orPlanes(first, layersOver(first, token), token) : std::nullopt;
    if (CancelToken::stopped(token)) return Outcome::cancelled();
    if (merged) return savePlane(*merged, file, png, token);
  }
  const std::optional<QImage> stack = superimpose(token);
  if (!stack) return Outcome::refused(QStringLiteral("No picture is stacked."));
  if (CancelToken::stopped(token)) return Outcome::cancelled();
  if (stack->isNull())
    return Outcome::unreadable(QStringLiteral("The stacked pictures could not be read."));
  ShareFileSet files({file});
  if (Outcome staged = files.stage(0, token); !staged.ok()) return staged;
  DescriptorWriter& device = *files.device(0);
  // A failed encode reports the device's own error when it has one.
  if (!stack->save(&device, png ? "PNG" : "BMP", png ? 0 : 100)) {
    if (CancelToken::stopped(token)) return Outcome::cancelled();
    return Outcome::writeFailed(!device.outcome().ok()
                                    ? device.outcome().reason
                                    : QStringLiteral("the picture could not be encoded"),
                                file);
  }
  if (Outcome finished = files.finish(0); !finished.ok()) return finished;
  return files.commit();
}
