// SPDX-License-Identifier: GPL-3.0-or-later
// VCryptScheme: the abstract sharing scheme.
//
// A scheme is its participant count n and two basis matrices, one for white
// and one for black secret pixels (row = sub-pixel, column = participant).
// Subclasses supply buildBasis() (and, for speed, the same basis as bit
// masks). What a scheme gives the rest of the program is basis(): the
// reduced basis as an immutable value, built once. Sharing itself is the
// job in core/sharing/sharejob.h; the setters, plan() and writeShares()
// below are the original interface, kept as a thin layer that fills a
// ShareRequest and runs that job (defined in
// core/sharing/vcryptschemesharing.cpp, beside the job).
//
// Shares are written as Share1.bmp ... Sharen.bmp (or .png) beside the
// secret, all or nothing: a request that fails or is cancelled leaves the
// directory as it was.
#ifndef TESSELLON_CORE_SCHEME_VCRYPTSCHEME_H
#define TESSELLON_CORE_SCHEME_VCRYPTSCHEME_H

#include <QByteArray>
#include <QMap>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/limits.h"
#include "core/base/shareformat.h"
#include "core/scheme/basis.h"
#include "core/scheme/matrix.h"
#include "core/scheme/schemeconstruction.h"

class RandomSource;
class ShareCanvas;
struct Conversion;
struct ShareDescription;
struct ShareJobResult;
struct SharePlan;
struct ShareRequest;

// Called with (done, total) work units while shares are made; return false
// to stop the request, which then writes nothing. While the basis is built
// and reduced the amount of work is not known yet: total is then 0.
using ProgressCallback = std::function<bool(std::int64_t done, std::int64_t total)>;

// The outcome of writeShares.
struct [[nodiscard]] ShareResult {
  enum class Status { Written, SecretUnreadable, Refused, WriteFailed, Cancelled };
  Status status = Status::SecretUnreadable;
  QStringList files;         // Written: the share names, participant 1 first
  QString failedFile;        // WriteFailed: the file that could not be written
  QString reason;            // a sentence for the user, empty when Written
  bool replaceable = false;  // Refused only because an output exists

  bool ok() const { return status == Status::Written; }
  // The same ending in the form the jobs report.
  static ShareResult of(const ShareJobResult& outcome);
};

class VCryptScheme {
 public:
  static constexpr std::int64_t kDefaultMemoryBudget = limits::kDefaultMemoryBudget;

  VCryptScheme(const VCryptScheme&) = delete;
  VCryptScheme& operator=(const VCryptScheme&) = delete;
  virtual ~VCryptScheme();

  std::uint32_t participantCount() const { return participants; }

  // The secret's file name as UTF-8. Always returns 1.
  int setSecretFile(const QByteArray& name);
  const QByteArray& secret() const { return secretFile; }
  // Writes the shares into `directory` instead of beside the secret (an
  // empty name restores that).
  void setOutputDirectory(const QString& directory);
  // The file format of the shares (24-bit BMP unless set).
  void setShareFormat(ShareFormat format);
  ShareFormat format() const;
  // How the secret picture becomes black and white, and the size it is
  // fitted into (exact, at its own size, unless set).
  void setConversion(const Conversion& conversion);
  const Conversion& conversion() const;
  // Expanded blocks (the default) or shares the size of the secret.
  void setLayout(ShareLayout layout);
  ShareLayout layout() const;
  // Square layout: basis rows per block (0: all of them).
  void setBlockCells(std::uint32_t cells);
  // Cover pictures, participant (from 1) -> file, and the least contrast
  // each must show (num / den; 0: one row per cover).
  void setCovers(const QMap<int, QString>& pictures, std::int64_t num = 0, std::int64_t den = 1);

  // Builds, draws and saves all shares. On success the result lists the
  // written names; otherwise it says whether the secret was unreadable, the
  // request refused (over the memory budget, or nothing to draw), a file
  // unwritable (which, and why) or the request cancelled, and no share file
  // was created or replaced.
  ShareResult writeShares(bool forceSquare, const ProgressCallback& progress = {});

  // Builds and reduces the basis (once; later calls reuse it) and works out
  // what sharing a secret of `secretSize` (as read; fitted as the
  // conversion says) would take (an invalid size leaves the
  // picture-dependent figures at 0). Asks `stillGoing` every few
  // milliseconds while building; when it says no, the plan comes back with
  // `cancelled` set and not within budget.
  SharePlan plan(bool forceSquare, QSize secretSize = QSize(),
                 const std::function<bool()>& stillGoing = {});

  // The basis for shares in `layout`: for size-invariant shares of schemes
  // that draw a row directly, a value that does so (nothing is built);
  // otherwise the built and reduced basis, made on the first call and kept
  // (a stopped build keeps nothing). Thread-compatible: one thread at a
  // time per scheme; the value returned may be shared with any thread.
  BasisResult basis(ShareLayout layout, const std::function<bool()>& stillGoing = {});

  // The request the setters describe, for this scheme's basis.
  ShareRequest request(bool forceSquare) const;

  // Hands out the basis matrices (the scheme keeps them) and returns 1, or
  // returns 0 and leaves the arguments untouched if they are not built.
  // The matrices are made from the scheme's bit masks on first request.
  int getBasisMatrices(const Matrix*& white, const Matrix*& black) const;

  void setMemoryBudget(std::int64_t bytes);
  std::int64_t budget() const;
  // The source of the per-pixel permutations; the calling thread's
  // cryptographic source unless a test substitutes one, which is then drawn
  // from in pixel order on one thread. `source` must outlive the scheme.
  void setRandomSource(RandomSource& source) { random = &source; }

  // What the scheme's PNG shares say of themselves (participant 0, no set
  // id); undescribed for schemes that do not say.
  ShareDescription describe() const;

  // True if cells 0 .. count-1 of row rowA of a and row rowB of b are equal;
  // false if a matrix is absent or a row index is out of range.
  static bool rowsEqual(const Matrix* a, std::uint32_t rowA, const Matrix* b, std::uint32_t rowB,
                        std::uint32_t count);
  // a with a[i] |= b[i] for every i below the shorter length.
  static Matrix::Row orVectors(const Matrix::Row& a, const Matrix::Row& b);

  // Block of w columns and h rows for pixel expansion m (the sharing
  // planner's expanded block).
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
  // of rows. Called with both empty. Schemes build from their
  // construction (buildFrom); a basis given by hand fills them itself.
  virtual void buildBasis() = 0;
  // Groups (participant indexes from 0) that must see the secret; the
  // contrast of the scheme is the least any of them sees. Schemes that
  // look alike to every group of a size may give one representative.
  virtual std::vector<std::vector<std::uint32_t>> qualifiedGroups() const = 0;
  // What the scheme is made of: the same functions the scheme factory
  // builds from. The default builds through buildBasis() and
  // qualifiedGroups(), for a basis given by hand.
  virtual SchemeConstruction construction() const;

  // Fills whiteBasis and blackBasis from `made`'s masks.
  void buildFrom(const SchemeConstruction& made);

  // Deletes each white row together with an equal black row, scanning as
  // the share format has always done (see rowreduction.h). Nothing happens
  // unless both matrices exist.
  void removeCommonRows();
  // Inserts w*h - m all-black rows at the top of both matrices. Returns 0
  // and changes nothing if the block is smaller than m, else 1.
  int padBasis(std::uint32_t w, std::uint32_t h);
  // The basis for a secret pixel of this colour, or nullptr when the
  // matrices are not built.
  const Matrix* pickBasis(QRgb colour) const;

  // Builds the masks at once (constructors of schemes that promise a built
  // basis call it).
  void buildMasksNow();

  // Matrices of n columns from masks.
  static std::unique_ptr<Matrix> matrixOfMasks(const std::vector<std::uint64_t>& rows,
                                               std::uint32_t n);

  // The basis as matrices: filled by buildBasis(), or made from the masks
  // when getBasisMatrices() first hands them out (hence mutable).
  mutable std::unique_ptr<Matrix> whiteBasis;
  mutable std::unique_ptr<Matrix> blackBasis;
  const std::uint32_t participants;

 private:
  // Leaves the matrices reduced and padded to the block `request` takes,
  // as writeShares always has.
  void keepPaddedMatrices(const Basis& built, const ShareRequest& request);

  QByteArray secretFile;
  // Everything the setters set, as the job takes it.
  std::unique_ptr<ShareRequest> settings;
  RandomSource* random = nullptr;  // nullptr: the system's source

  // The masks as built, before reduction (the constructors of schemes
  // that promise a built basis fill them), until basis() takes them.
  std::vector<std::uint64_t> whiteMasks;
  std::vector<std::uint64_t> blackMasks;
  bool masksBuilt = false;
  // The reduced basis, once built.
  BasisPtr expanded;
};

#endif  // TESSELLON_CORE_SCHEME_VCRYPTSCHEME_H
