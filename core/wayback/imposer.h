// SPDX-License-Identifier: GPL-3.0-or-later
// Imposer: stacks share pictures the way transparencies stack.
//
// Keeps the ordered list of stacked files (names as UTF-8; duplicates
// allowed; the first entry is the size reference) and a zoom factor 1..20.
// superimpose() combines the pictures by a bitwise AND of their red, green
// and blue bytes (black wins) with opaque alpha, and enlarges the result by
// the zoom factor without smoothing.
//
// Decoded pictures are cached and a file is read again only when its size
// or modification time changed, so a refresh costs one pass over the
// pixels, and a file changed on disk still shows its new content.
#ifndef TESSELLON_CORE_WAYBACK_IMPOSER_H
#define TESSELLON_CORE_WAYBACK_IMPOSER_H

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/canceltoken.h"
#include "core/base/outcome.h"
#include "core/files/planereader.h"

class Imposer {
 public:
  // A zoomed stack is held twice while it is shown (picture and pixmap), so
  // it is kept to a quarter of the 2 GB the sharing core allows itself.
  static constexpr std::int64_t kDefaultZoomedBytes = std::int64_t{512} << 20;
  // Decoded pictures are kept up to this much; past it, files are read
  // again at each refresh.
  static constexpr std::int64_t kCacheBytes = std::int64_t{1} << 30;

  enum class AddResult { Added, Unreadable, SizeMismatch, TooLarge };

  Imposer() = default;

  // Appends the name if its file is a readable picture of the first
  // entry's size (any readable picture when the stack is empty) and the
  // stack with it stays within the memory budget, judged from the file's
  // header before anything is decoded. Otherwise outcome() says why.
  AddResult addImageChecked(const QByteArray& name);
  // Takes the decoded pictures `other` holds (shared, not copied), so that
  // a copy that added files on another thread spares this one decoding
  // them again.
  void adoptPictures(const Imposer& other);
  // Why the last addImageChecked() did not add its file (Unreadable or
  // Refused, with the bare cause); Done when it did.
  const Outcome& outcome() const { return lastOutcome; }
  void setMemoryBudget(std::int64_t bytes) { memoryBudget = bytes; }
  bool addImage(const QByteArray& name) { return addImageChecked(name) == AddResult::Added; }
  // Removes every entry equal to the name; true if one went.
  bool removeImage(const QByteArray& name);
  // Removes the entry at index; false and no change when out of range.
  bool removeAt(int index);
  // The entry at index, or an empty string when out of range.
  QByteArray nameAt(int index) const;
  int count() const { return static_cast<int>(names.size()); }

  std::uint16_t zoom() const { return zoomFactor; }
  // 0 becomes 1 and anything above 20 becomes 20.
  void setZoom(std::uint16_t factor);
  // The zoom superimpose() applies: zoom(), lowered if the zoomed stack
  // would exceed the memory limit. 1 with nothing stacked.
  std::uint16_t effectiveZoom();
  // The zoom a stack of `size` gets when `zoom` is asked and zoomed stacks
  // are held within `limit` bytes.
  static std::uint16_t zoomWithin(QSize size, std::uint16_t zoom,
                                  std::int64_t limit = kDefaultZoomedBytes);

  // The combined, zoomed picture; nothing when no entry is stacked. Entries
  // whose file no longer has the first entry's size are skipped. A null
  // picture when `token` stopped it.
  std::optional<QImage> superimpose(const CancelToken* token = nullptr);

  // The same stack unzoomed and as compact as its colours allow, for a
  // window that enlarges only what it shows: a 1-bit picture (index 0
  // black, index 1 white) when every entry is black and white, else the
  // 32-bit picture superimpose() enlarges.
  std::optional<QImage> stackUnzoomed(const CancelToken* token = nullptr);

  // Writes superimpose() as BMP, appending ".bmp" to `name` (in place)
  // unless it already ends so, in any case; true when it was written.
  bool saveImage(QByteArray& name) { return save(name).ok(); }
  // saveImage with the reason: Refused when nothing is stacked, the name
  // is one of the stacked files or the file exists and `replace` is false;
  // WriteFailed when it cannot be written; Cancelled when `token` stopped
  // it. An existing file (or a symbolic link, which is replaced itself,
  // never its target) is replaced only by a complete new one and keeps its
  // permissions.
  // With `pngByName`, a name ending in ".png" is written as PNG instead.
  Outcome save(QByteArray& name, bool replace = true, bool pngByName = false,
               const CancelToken* token = nullptr);

  void setZoomedLimit(std::int64_t bytes) { zoomedLimit = bytes; }

  // A 32-bit picture enlarged `zoom` times without smoothing: each pixel a
  // zoom x zoom block. REQUIRES: a 32-bit format, zoom >= 1.
  // A null picture when `token` stopped it.
  static QImage enlarged(const QImage& picture, int zoom, const CancelToken* token = nullptr);

 private:
  // Why save(name, replace) would refuse to write that name (one of the
  // stacked files; an existing file when `replace` is false), or Done.
  // `name` is taken as save would complete it.
  Outcome saveRefusal(const QByteArray& name, bool replace) const;

  // A file as read: black-and-white pictures as a plane of a bit a pixel
  // (shared between copies of the imposer), others as 32-bit pictures.
  struct Cached {
    std::shared_ptr<const BitPlane> plane;
    // A colour share: its cyan, magenta and yellow cells.
    std::shared_ptr<const std::array<BitPlane, 3>> inks;
    QSize dotsPerMeter;  // the file's, for the picture made from the plane
    QSizeF pixelAspect{1, 1};
    QImage picture;  // Format_ARGB32 when not black and white
    std::int64_t fileSize = -1;
    QDateTime modified;
    bool readable() const { return plane || inks || !picture.isNull(); }
    QSize size() const {
      if (plane) return {plane->width, plane->height};
      if (inks) return {(*inks)[0].width, (*inks)[0].height};
      return picture.size();
    }
    std::int64_t bytes() const {
      if (plane) return static_cast<std::int64_t>(plane->bits.size() * 8);
      if (inks) return static_cast<std::int64_t>((*inks)[0].bits.size() * 8 * 3);
      return picture.sizeInBytes();
    }
    // The 32-bit picture, made from the plane when there is one.
    QImage argb() const;
  };
  // A file as read (unreadable: neither plane nor picture), from the cache
  // unless the file changed since.
  Cached entry(const QByteArray& name);
  // The stack at zoom 1, or a null picture.
  // `compact`: a 1-bit picture where every entry is black and white.
  QImage combined(const CancelToken* token, bool compact = false);
  // The entries after the first that have its size.
  std::vector<Cached> layersOver(const Cached& first, const CancelToken* token);
  // `first` with every plane ORed into its plane (ink by ink where an
  // entry is a colour share, a black cell being every ink); none unless
  // every entry is black and white or a colour share (or when `token`
  // stopped it).
  // Writes the stack `merged` (a plane) zoomed to `file`.
  Outcome savePlane(const Cached& merged, const QString& file, bool png, const CancelToken* token);
  static std::optional<Cached> orPlanes(const Cached& first, const std::vector<Cached>& layers,
                                        const CancelToken* token);
  void forgetUnused();

  std::vector<QByteArray> names;
  std::uint16_t zoomFactor = 1;
  std::int64_t zoomedLimit = kDefaultZoomedBytes;
  std::map<QByteArray, Cached> cache;
  std::int64_t memoryBudget = std::int64_t{2} << 30;
  Outcome lastOutcome;
};

#endif  // TESSELLON_CORE_WAYBACK_IMPOSER_H
