// VCryptScheme: the abstract sharing scheme.
//
// A scheme is its participant count n and two basis matrices, one for white
// and one for black secret pixels (row = sub-pixel, column = participant).
// Subclasses supply only buildBasis(); everything else happens here once for
// every scheme: reading the secret, reducing and padding the matrices, one
// random row arrangement per secret pixel, painting and writing the shares.
//
// Shares are written as Share1.bmp ... Sharen.bmp beside the secret, all or
// nothing: a request that fails or is cancelled leaves the directory as it
// was.
#ifndef TESSELLON_CORE_VCRYPTSCHEME_H
#define TESSELLON_CORE_VCRYPTSCHEME_H

#include <QByteArray>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/matrix.h"

class RandomSource;
class ShareCanvas;

// Called with (done, total) work units while shares are made; return false
// to stop the request, which then writes nothing.
using ProgressCallback = std::function<bool(std::int64_t done, std::int64_t total)>;

// What a request will take, worked out before any heavy work.
struct SharePlan {
  std::uint32_t participants = 0;
  std::uint32_t builtExpansion = 0;  // rows of the basis as built
  std::uint32_t expansion = 0;       // m: rows left after removing common rows
  std::uint32_t blockWidth = 0;
  std::uint32_t blockHeight = 0;
  QSize secretSize;  // invalid when no secret was given
  std::int64_t shareWidth = 0;
  std::int64_t shareHeight = 0;
  std::int64_t shareFileBytes = 0;  // one share as written (24-bit BMP)
  std::int64_t memoryBytes = 0;     // peak working memory of writeShares
  // The least difference, over the scheme's qualified groups, between the
  // black sub-pixels a group stacks for a black and for a white pixel,
  // relative to the pixel expansion (padding not counted).
  double relativeContrast = 0;
  std::int64_t memoryBudget = 0;
  bool withinBudget = true;
  QString refusal;  // why not, when !withinBudget
};

// The outcome of writeShares.
struct ShareResult {
  enum class Status { Written, SecretUnreadable, Refused, WriteFailed, Cancelled };
  Status status = Status::SecretUnreadable;
  QStringList files;   // Written: the share names, participant 1 first
  QString failedFile;  // WriteFailed: the file that could not be written
  QString reason;      // a sentence for the user, empty when Written

  bool ok() const { return status == Status::Written; }
};

class VCryptScheme {
 public:
  // 2 GiB: room for the shares of a large request while a machine with 8 GB
  // keeps its desktop and the rest of the program.
  static constexpr std::int64_t kDefaultMemoryBudget = std::int64_t{2} << 30;

  VCryptScheme(const VCryptScheme&) = delete;
  VCryptScheme& operator=(const VCryptScheme&) = delete;
  virtual ~VCryptScheme();

  std::uint32_t participantCount() const { return participants; }

  // The secret's file name as UTF-8. Always returns 1.
  int setSecretFile(const QByteArray& name);
  const QByteArray& secret() const { return secretFile; }
  // Writes the shares into `directory` instead of beside the secret (an
  // empty name restores that).
  void setOutputDirectory(const QString& directory) { outputDirectory = directory; }

  // Builds, draws and saves all shares. On success the result lists the
  // written names; otherwise it says whether the secret was unreadable, the
  // request refused (over the memory budget, or nothing to draw), a file
  // unwritable (which, and why) or the request cancelled, and no share file
  // was created or replaced.
  ShareResult writeShares(bool forceSquare, const ProgressCallback& progress = {});

  // Rebuilds and reduces the basis and works out what sharing a secret of
  // `secretSize` would take (an invalid size leaves the picture-dependent
  // figures at 0). Leaves the scheme's matrices built and reduced.
  SharePlan plan(bool forceSquare, QSize secretSize = QSize());

  // Hands out the basis matrices (the scheme keeps them) and returns 1, or
  // returns 0 and leaves the arguments untouched if they are not built.
  int getBasisMatrices(const Matrix*& white, const Matrix*& black) const;

  void setMemoryBudget(std::int64_t bytes) { memoryBudget = bytes; }
  std::int64_t budget() const { return memoryBudget; }
  // The source of the per-pixel permutations; the calling thread's
  // cryptographic source unless a test substitutes one, which is then drawn
  // from in pixel order on one thread. `source` must outlive the scheme.
  void setRandomSource(RandomSource& source) { random = &source; }

  // True if cells 0 .. count-1 of row rowA of a and row rowB of b are equal;
  // false if a matrix is absent or a row index is out of range.
  static bool rowsEqual(const Matrix* a, std::uint32_t rowA, const Matrix* b, std::uint32_t rowB,
                        std::uint32_t count);
  // a with a[i] |= b[i] for every i below the shorter length.
  static Matrix::Row orVectors(const Matrix::Row& a, const Matrix::Row& b);

  // Block of w columns and h rows for pixel expansion m.
  struct Block {
    std::uint32_t width;
    std::uint32_t height;
  };
  static Block blockSize(std::uint32_t m, bool forceSquare);

  // Paints values[k] (1 black, else white) at (x*w + k mod w, y*h + k div w).
  static int drawBlock(ShareCanvas& share, int x, int y, const std::uint8_t* values,
                       std::uint32_t count, std::uint32_t w, std::uint32_t h);

  // A secret pixel is black exactly when red, green and blue are all 0.
  static bool isBlack(QRgb colour) {
    return qRed(colour) == 0 && qGreen(colour) == 0 && qBlue(colour) == 0;
  }

 protected:
  explicit VCryptScheme(std::uint32_t n);

  // Fills whiteBasis and blackBasis: both with n columns and the same number
  // of rows. Called with both empty.
  virtual void buildBasis() = 0;
  // Groups (participant indexes from 0) that must see the secret; the
  // contrast of the scheme is the least any of them sees. Schemes that
  // look alike to every group of a size may give one representative.
  virtual std::vector<std::vector<std::uint32_t>> qualifiedGroups() const = 0;

  // Deletes each white row together with an equal black row, scanning as
  // the share format has always done (see the definition). Nothing happens
  // unless both matrices exist.
  void removeCommonRows();
  // Inserts w*h - m all-black rows at the top of both matrices. Returns 0
  // and changes nothing if the block is smaller than m, else 1.
  int padBasis(std::uint32_t w, std::uint32_t h);
  // The basis for a secret pixel of this colour, or nullptr when the
  // matrices are not built.
  const Matrix* pickBasis(QRgb colour) const;

  std::unique_ptr<Matrix> whiteBasis;
  std::unique_ptr<Matrix> blackBasis;
  const std::uint32_t participants;

 private:
  void rebuildBasis();
  SharePlan planFor(std::uint32_t built, bool forceSquare, QSize secretSize) const;

  double contrast() const;

  QByteArray secretFile;
  QString outputDirectory;
  std::int64_t memoryBudget = kDefaultMemoryBudget;
  RandomSource* random = nullptr;  // nullptr: the system's source
};

#endif  // TESSELLON_CORE_VCRYPTSCHEME_H
