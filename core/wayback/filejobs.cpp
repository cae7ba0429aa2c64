// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/wayback/filejobs.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <memory>

#include "core/files/picturefile.h"
#include "core/files/planereader.h"
#include "core/files/sharefileset.h"
#include "core/print/pagecode.h"
#include "core/sharing/sharewriter.h"
#include "core/wayback/imposer.h"
#include "core/wayback/planestack.h"
#include "core/wayback/unscan.h"

namespace {

Outcome guarded(const FileJobRequest& request) {
  const GuardResult verdict = guardOutput(request.output, request.shares, request.replace);
  Outcome outcome = verdict.outcome;
  outcome.outputExists = verdict.existing;
  return outcome;
}

// Every share's header was readable when `check` read it; with `size`,
// all of one size, which goes there.
Outcome checkHeaders(const StackCheckResult& check, const QStringList& shares, QSize* size) {
  if (!check.headers.ok()) return check.headers;
  // With `size` null, as recovery passes it, the loop never runs and only the headers' outcome
  // counts. Otherwise the first size fixes `*size` when it came in invalid, and each later one
  // must equal it. The i-th size is taken as the i-th share's. Example: sizes 200x100, 200x100,
  // 201x100 refuse the third share, naming it and the first.
  for (std::size_t i = 0; i < check.sizes.size() && size; ++i) {
    const QSize& each = check.sizes[i];
    if (size->isValid() && each != *size)
      return Outcome::refused(QStringLiteral("\"%1\" differs in size from \"%2\"")
                                  .arg(shares.at(static_cast<qsizetype>(i)), shares.first()),
                              shares.at(static_cast<qsizetype>(i)));
    *size = each;
  }
  return Outcome::done();
}

// A described set whose block does not divide the pictures names a layout
// they do not have: refused, as recovery refuses it, before anything is
// stacked or printed by it.
Outcome blocksDivide(const StackCheckResult& check, QSize size) {
  // Sets that carry no description have no block to check, so they pass here.
  if (!check.described) return Outcome::done();
  return checkBlocksDivide(check.set, size);
}

// The sum is compared as a double, so a product of large widths, heights and share counts cannot
// wrap as an integer would. Example: 3e9 bytes needed against a 2e9 budget is refused, and both
// figures are shown through humanBytes.
Outcome withinMemory(const QString& what, double needed, std::int64_t memoryBudget) {
  const auto budget = static_cast<double>(memoryBudget);
  if (needed <= budget) return Outcome::done();
  return Outcome::refused(
      QStringLiteral("%1 would need %2 of memory; the limit is %3")
          .arg(what, limits::humanBytes(needed, budget), limits::humanBytes(budget, needed)));
}

// Each write failure a job reports goes through here, so its reason is prefixed with the output's
// name and its kind is WriteFailed.
Outcome notWritten(const QString& file, const QString& why) {
  return Outcome::writeFailed(QStringLiteral("\"%1\" could not be written: %2").arg(file, why),
                              file);
}

// The match ignores case, so "STACK.PNG" is written as PNG too.
bool stackAsPng(const StackRequest& request) {
  return request.output.endsWith(QLatin1String(".png"), Qt::CaseInsensitive);
}

// A stack is written as a 24-bit BMP (what every viewer opens) or, by its
// name, as a 1-bit PNG.
ShareFormat stackFormat(const StackRequest& request) {
  return stackAsPng(request) ? ShareFormat::Png : ShareFormat::Bmp24;
}

// Rows of the stack and of the files' encoders, besides the planes.
constexpr double kStackRowsBytes = 64.0 * (1 << 20);

// The shares of a stack, each read once into a plane; not black and white
// when one of them is not (nothing is kept then: the 32-bit path reads
// them again).
struct SharePlanes {
  // Filled only while every share read so far is black and white; it is emptied once a colour
  // share turns the read into inks.
  std::vector<BitPlane> planes;
  // Colour shares (and black-and-white ones among them): each share's
  // planes an ink, in the shares' order.
  std::array<std::vector<BitPlane>, 3> inks;
  // Once set it stays set, and `count()` and `first()` then look at ink 0, which gets one plane
  // for each share.
  bool inked = false;
  QSize dotsPerMeter;  // the first share's
  QSizeF pixelAspect{1, 1};
  bool blackAndWhite = true;
  Outcome outcome;
  std::size_t count() const { return inked ? inks[0].size() : planes.size(); }
  const BitPlane& first() const { return inked ? inks[0].front() : planes.front(); }
};

// readPlanesInOrder calls the lambda once per share, in order, and a false return stops the
// reading. There are four ways out: cancelled, unreadable, refused for size, or a share that is
// neither black and white nor inked. That last one sets `blackAndWhite` false but leaves `outcome`
// as it was, so the caller tells it apart by the flag.
SharePlanes readSharePlanes(const QStringList& shares, const std::vector<OpenedPicture>& opened,
                            const CancelToken* token) {
  SharePlanes read;
  readPlanesInOrder(
      opened, token,
      [&](int index, PlaneReadResult& plane) {
        const QString& share = shares.at(index);
        // The token is also asked directly, so a stop that comes after a plane was read cleanly
        // still ends the read.
        if (plane.outcome.kind == Outcome::Kind::Cancelled || CancelToken::stopped(token)) {
          read.outcome = Outcome::cancelled();
          return false;
        }
        if (!plane.outcome.ok()) {
          read.outcome =
              Outcome::unreadable(QStringLiteral("\"%1\" could not be read as a picture: %2")
                                      .arg(share, plane.outcome.reason),
                                  share);
          return false;
        }
        // One share of another kind drops every plane read so far. This frees their memory before
        // the 32-bit path reads all the shares again.
        if (!plane.blackAndWhite() && !plane.inked()) {
          read.planes.clear();
          read.inks = {};
          read.blackAndWhite = false;
          return false;
        }
        // For a colour share, ink 0 stands for its size; its other inks are taken to match it.
        const BitPlane& cells = plane.inked() ? plane.inks[0] : plane.plane;
        // Only the first share's density and pixel aspect are kept; later shares are checked for
        // size alone.
        if (read.count() == 0) {
          read.dotsPerMeter = plane.dotsPerMeter;
          read.pixelAspect = plane.pixelAspect;
        } else if (cells.width != read.first().width || cells.height != read.first().height) {
          read.outcome = Outcome::refused(
              QStringLiteral("\"%1\" differs in size from \"%2\"").arg(share, shares.first()),
              share);
          return false;
        }
        const bool inked = plane.inked();  // asked once: its planes are moved out below
        // Example: two black-and-white shares and then a colour one. Each of the three inks first
        // gets copies of the two planes, then the colour share's own ink plane, so every ink ends
        // with three.
        if (inked && !read.inked) {
          // A black cell is every ink: the black-and-white shares so far
          // become a plane an ink.
          for (std::vector<BitPlane>& ink : read.inks) ink = read.planes;
          read.planes.clear();
          read.inked = true;
        }
        if (read.inked) {
          for (std::size_t ink = 0; ink < read.inks.size(); ++ink)
            read.inks[ink].push_back(inked ? std::move(plane.inks[ink]) : plane.plane);
        } else {
          read.planes.push_back(std::move(plane.plane));
        }
        return true;
      },
      InkPlanes::Yes);
  return read;
}

FileJobResult stackPictures(const StackRequest& request, const JobControl& control,
                            FileJobResult result);

Outcome secretUnreadable(const PreviewRequest& request, const QString& why) {
  return Outcome::unreadable(
      QStringLiteral("The secret picture \"%1\" could not be read: %2.").arg(request.secret, why),
      request.secret);
}

// `result` is read while the outcome is made, so it is moved only here.
FileJobResult ended(FileJobResult& result, Outcome outcome) {
  result.outcome = std::move(outcome);
  return std::move(result);
}

}  // namespace

FileJobResult planStackJob(const StackRequest& request) {
  // The checks run from the cheapest up: no shares, the group's descriptions, the output guard,
  // the extension, the header sizes, the block layout, and memory. The zoom is worked out only
  // when all of them pass.
  FileJobResult result;
  if (request.shares.isEmpty())
    return ended(result, Outcome::refused(QStringLiteral("No picture is stacked.")));
  // Shares that describe themselves are checked as a group first.
  result.check = checkStack(request.shares);
  if (!result.check.outcome.ok()) return ended(result, result.check.outcome);
  if (Outcome guard = guarded(request); !guard.ok()) return ended(result, guard);
  // The guard ruled on this very name, so it is the one written.
  if (!stackAsPng(request) && !request.output.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive))
    return ended(result, Outcome::refused(QStringLiteral("\"%1\": a stacked picture is written "
                                                         "as BMP or PNG, so its name ends in "
                                                         "\".bmp\" or \".png\"")
                                              .arg(request.output),
                                          request.output));
  // Black-and-white shares as planes of a bit a cell, and a row or two of
  // the stack; pictures of other colours are judged again as 32 bits when
  // they are read.
  QSize size;
  if (Outcome read = checkHeaders(result.check, request.shares, &size); !read.ok())
    return ended(result, read);
  if (Outcome blocks = blocksDivide(result.check, size); !blocks.ok()) return ended(result, blocks);
  // The estimate is one packed plane per share, or three for a described set with inks (one per
  // ink), plus a fixed 64 MiB for rows. Example: four colour shares count twelve planes.
  if (Outcome memory = withinMemory(
          QStringLiteral("stacking these %1 pictures").arg(request.shares.size()),
          BitPlane::bytesFor(size) * static_cast<double>(request.shares.size()) *
                  (result.check.described && !result.check.set.inks.isEmpty() ? 3.0 : 1.0) +
              kStackRowsBytes,
          request.memoryBudget);
      !memory.ok())
    return ended(result, memory);
  // The zoom asked for is lowered if the zoomed picture would not fit the chosen format.
  result.zoom = zoomThatFits(size, request.zoom, stackFormat(request));
  return ended(result, Outcome::done());
}

FileJobResult runStackJob(const StackRequest& request, const JobControl& control) {
  // Running starts with the plan, so a run refuses exactly where planStackJob would.
  FileJobResult result = planStackJob(request);
  if (!result.outcome.ok()) return result;
  SharePlanes read = readSharePlanes(request.shares, result.check.opened, control.token);
  if (!read.outcome.ok()) return ended(result, read.outcome);
  // `result` is passed by value and carries the plan's check and zoom on to the 32-bit path.
  if (!read.blackAndWhite) return stackPictures(request, control, result);
  // A stack shows damaged shares as they are; said, since it is no stack
  // of the set as written.
  if (result.check.described) {
    // When this comes back empty, no damage is looked for and no notes are added.
    const std::vector<int> black = blackCellsPerBlock(result.check, control.token);
    if (!black.empty()) {
      // Builds pointers into `read`'s own planes; they stay valid only while `read` lives and is
      // not changed.
      const auto ink = [&](std::size_t i) {
        std::vector<const BitPlane*> planes;
        const std::vector<BitPlane>& of = read.inked ? read.inks[i] : read.planes;
        for (const BitPlane& plane : of) planes.push_back(&plane);
        return planes;
      };
      // Damage is looked for once per ink of a colour stack, or once for black and white. A share
      // found damaged in several inks is still noted only once.
      for (std::size_t i = 0; i < (read.inked ? read.inks.size() : 1); ++i)
        for (const QString& damaged : damagedShares(request.shares, ink(i), result.check, black))
          if (!result.notes.contains(damaged)) result.notes << damaged;
    }
  }
  const ShareFormat format = stackFormat(request);
  // The zoom is worked out again from the size of the planes as they were actually read.
  const QSize size(read.first().width, read.first().height);
  result.zoom = zoomThatFits(size, request.zoom, format);
  // Colour shares stack ink by ink, as transparencies filter light.
  std::vector<std::unique_ptr<PlaneStack>> stacks;
  // One PlaneStack per ink, each stacking the same shares' planes of that ink.
  if (read.inked) {
    for (const std::vector<BitPlane>& ink : read.inks)
      stacks.push_back(std::make_unique<PlaneStack>(ink, result.zoom));
  } else {
    stacks.push_back(std::make_unique<PlaneStack>(read.planes, result.zoom));
  }
  std::array<BlackRows, 3> inkRows;
  // Only the first `stacks.size()` entries are filled; a black-and-white stack uses entry 0 alone.
  for (std::size_t i = 0; i < stacks.size(); ++i) inkRows[i] = stacks[i]->rows();
  // Ink 0's rows also give the total height that progress is measured against.
  const BlackRows& rows = inkRows[0];
  const QSize density = stackDotsPerMeter(read.dotsPerMeter, read.pixelAspect, result.zoom);
  // The output is staged, written through its device, finished and then committed, in that order.
  // Any return before commit leaves the output's name as it was.
  ShareFileSet files({request.output},
                     control.fileSystem ? *control.fileSystem : FileSystem::system());
  const Outcome staged = files.stage(0, control.token);
  result.notes += files.notes();
  if (!staged.ok()) return ended(result, notWritten(request.output, staged.reason));
  // Called as rows are written: it reports progress against the stack's height and returns false
  // once the job is stopped, which ends the writing.
  const auto stillGoing = [&](std::int64_t written) {
    if (control.progress) control.progress(written, rows.height);
    return !control.stopped();
  };
  // A PNG stack is deflated only when zoomed; at zoom 1 its data is stored unpacked.
  const PngPacking packing = result.zoom > 1 ? PngPacking::Deflated : PngPacking::Stored;
  const Outcome written =
      read.inked ? writeInkRows(inkRows, format, density, *files.device(0), stillGoing, packing)
                 : writeBlackRows(rows, format, density, *files.device(0), stillGoing, packing);
  // Cancellation is tested before failure, so a write cut short by a stop is reported as
  // Cancelled, not as a failed write.
  if (written.kind == Outcome::Kind::Cancelled || control.stopped())
    return ended(result, Outcome::cancelled());
  if (!written.ok()) return ended(result, notWritten(request.output, written.reason));
  if (Outcome finished = files.finish(0); !finished.ok())
    return ended(result, notWritten(request.output, finished.reason));
  if (Outcome committed = files.commit(); !committed.ok())
    return ended(result, notWritten(request.output, committed.reason));
  return ended(result, Outcome::done());
}

namespace {

// Pictures that are not all black and white, stacked as 32-bit pictures
// (the byte-wise AND of the superimpose tool).
FileJobResult stackPictures(const StackRequest& request, const JobControl& control,
                            FileJobResult result) {
  Imposer imposer;
  // The imposer is given the request's budget, so it can turn away a picture that would not fit
  // (TooLarge).
  imposer.setMemoryBudget(request.memoryBudget);
  for (const QString& share : request.shares) {
    if (control.stopped()) return ended(result, Outcome::cancelled());
    // Each share is added by its UTF-8 name. The stop is tested before each one, so a long list
    // can be cut off between pictures.
    switch (imposer.addImageChecked(share.toUtf8())) {
      case Imposer::AddResult::Added:
        break;
      case Imposer::AddResult::Unreadable:
        return ended(result,
                     Outcome::unreadable(QStringLiteral("\"%1\" could not be read as a picture: %2")
                                             .arg(share, imposer.outcome().reason),
                                         share));
      case Imposer::AddResult::TooLarge:
        return ended(result,
                     Outcome::refused(
                         QStringLiteral("\"%1\": %2").arg(share, imposer.outcome().reason), share));
      case Imposer::AddResult::SizeMismatch:
        return ended(result, Outcome::refused(QStringLiteral("\"%1\" differs in size "
                                                             "from \"%2\"")
                                                  .arg(share, request.shares.first()),
                                              share));
    }
  }
  // The zoom is narrowed to 16 bits. The result reports the zoom the imposer actually uses, which
  // may differ from the one asked for.
  imposer.setZoom(static_cast<std::uint16_t>(request.zoom));
  result.zoom = imposer.effectiveZoom();
  QByteArray name = request.output.toUtf8();
  // The guard has ruled on replacing; the imposer is told to replace.
  if (Outcome saved = imposer.save(name, true, stackAsPng(request), control.token); !saved.ok()) {
    if (control.stopped() || saved.kind == Outcome::Kind::Cancelled)
      return ended(result, Outcome::cancelled());
    return ended(result, notWritten(request.output, saved.reason));
  }
  return ended(result, Outcome::done());
}

}  // namespace

namespace {

// This overload hands the filled-in plan back, so runRecoverJob can recover from it without
// planning a second time.
FileJobResult planRecoverJob(const RecoverRequest& request, RecoveryPlan& plan) {
  FileJobResult result;
  if (Outcome guard = guarded(request); !guard.ok()) return ended(result, guard);
  plan = planRecovery(request.shares, request.smooth, request.memoryBudget);
  // Passing null for `size` checks only that every header was read; share sizes are left to
  // planRecovery's own checks.
  if (Outcome read = checkHeaders(plan.check, request.shares, nullptr); !read.ok())
    return ended(result, read);
  result.check = plan.check;
  result.summary = plan.check.summary;
  // A plan that needed no smoothing promises an exact secret; recovery may later report otherwise.
  result.exact = !plan.smoothed;
  // The plan's own outcome becomes the job's, so a refusal by planRecovery ends the job here, with
  // the check and summary already filled in.
  return ended(result, plan.outcome);
}

}  // namespace

FileJobResult planRecoverJob(const RecoverRequest& request) {
  RecoveryPlan plan;
  return planRecoverJob(request, plan);
}

FileJobResult runRecoverJob(const RecoverRequest& request, const JobControl& control) {
  RecoveryPlan plan;
  FileJobResult result = planRecoverJob(request, plan);
  if (!result.outcome.ok()) return result;
  const RecoveryResult recovered = recoverSecret(plan, request.shares, control.token);
  if (recovered.cancelled()) return ended(result, Outcome::cancelled());
  result.summary = recovered.summary;
  result.exact = recovered.exact;
  // A null picture ends the job with recovery's own outcome, while keeping the summary and
  // exactness found on the way.
  if (recovered.picture.isNull()) return ended(result, recovered.outcome);
  // The stop is tested once more before saving, since recovery may have finished just as the stop
  // came.
  if (control.stopped()) return ended(result, Outcome::cancelled());
  if (Outcome saved = saveRecovered(recovered.picture, request.output, &result.notes); !saved.ok())
    return ended(result, notWritten(request.output, saved.reason));
  return ended(result, Outcome::done());
}

FileJobResult planPrintJob(const PrintRequest& request) {
  FileJobResult result;
  // Here the guard comes first, then header sizes and memory. The set's own refusal is applied
  // only after those, and the blocks after it.
  if (Outcome guard = guarded(request); !guard.ok()) return ended(result, guard);
  // The same set checks as stack and recover: shares of two sets, one
  // participant twice or a damaged description make no print.
  result.check = checkStack(request.shares);
  QSize size;
  if (Outcome read = checkHeaders(result.check, request.shares, &size); !read.ok())
    return ended(result, read);
  // A page at a time: a share decoded, made 1-bit and handed to the PDF
  // engine.
  if (Outcome memory = withinMemory(
          QStringLiteral("printing shares of %1 x %2 pixels").arg(size.width()).arg(size.height()),
          6.0 * size.width() * size.height(), request.memoryBudget);
      !memory.ok())
    return ended(result, memory);
  if (!result.check.outcome.ok()) return ended(result, result.check.outcome);
  if (Outcome blocks = blocksDivide(result.check, size); !blocks.ok()) return ended(result, blocks);
  result.print = planPrint(size, request.options, result.check.pixelAspect);
  if (!result.print.fits()) {
    Outcome refused = result.print.outcome;
    // Too large at any printable dot: the secret, shared smaller, would
    // fit; its size is known when the shares say their block.
    const QSize largest = result.print.largestShare;
    const ShareDescription& d = result.check.set;
    // The suggested secret size is the largest printable share divided by the block, and never
    // below 1. Example: a largest share of 1200 x 900 with 2 x 2 blocks suggests 600 x 450.
    if (largest.isValid() && result.check.described && d.blockWidth > 0 && d.blockHeight > 0)
      refused.suggestion.size = QSize(std::max(1, largest.width() / d.blockWidth),
                                      std::max(1, largest.height() / d.blockHeight));
    return ended(result, refused);
  }
  // The code of the page with the most to say (the highest participant).
  PageCode code;
  code.description = result.check.set;
  // With a description, the code is sized for participant n, the highest number on any page of the
  // set.
  if (code.description.described()) code.description.participant = code.description.n;
  code.cells = size;
  code.pixelMm = result.print.pixelMm;
  // Its digest's value does not change the code's size.
  if (code.description.inks.isEmpty()) code.digest = QByteArray(kCellsDigestBytes, '\0');
  // The symbol's width in modules is measured once, from the code built above, and used for every
  // placement tried below.
  const int modules = pageCodeSymbol(pageCodeText(code)).width();
  // placePageCode tries to fit a symbol of that many modules onto the planned page; codeRoom
  // records whether it went.
  result.print.codeRoom = placePageCode(result.print, modules, request.options.dpi).placed();
  if (!result.print.codeRoom) {
    PrintOptions smaller = request.options;
    smaller.fit = false;
    // With fitting off, smaller dots are tried one at a time, from one below the plan's down to
    // kMinPrinterDots. The search stops at the first size where the shares no longer fit or the
    // code finds room. Only the dot size that made room is recorded; result.print itself keeps the
    // first plan.
    for (int dots = result.print.dots - 1; dots >= kMinPrinterDots; --dots) {
      // Example: 3 dots at 600 dpi give 3 x 25.4 / 600 = 0.127 mm. The max with 1 keeps a zero dpi
      // from dividing by zero.
      smaller.dotMm = dots * 25.4 / std::max(1, request.options.dpi);
      const PrintPlan plan = planPrint(size, smaller, result.check.pixelAspect);
      if (!plan.fits()) break;
      code.pixelMm = plan.pixelMm;
      if (placePageCode(plan, modules, request.options.dpi).placed()) {
        result.print.codeRoomDotMm = plan.dotMm;
        break;
      }
    }
  }
  return ended(result, Outcome::done());
}

FileJobResult runPrintJob(const PrintRequest& request, const JobControl& control) {
  FileJobResult result = planPrintJob(request);
  if (!result.outcome.ok()) return result;
  // The PDF is written from the shares the plan opened; the lambda lets the writer stop once the
  // job is stopped.
  Outcome written = writeSharePdf(
      result.check.opened, request.options, request.output, [&] { return !control.stopped(); },
      &result.notes);
  // A share that became unreadable since the plan is no failed write.
  if (written.kind == Outcome::Kind::WriteFailed)
    written = notWritten(request.output, written.reason);
  return ended(result, written);
}

// Runs in three phases. First the request is checked. Then every scan is read and compared with
// the earlier ones. Only then is each share staged, written and finished, and the whole set
// committed, so a refusal in the first two phases writes nothing.
UnscanJobResult runUnscanJob(const UnscanRequest& request, const JobControl& control) {
  UnscanJobResult result;
  const QStringList& scans = request.shares;
  if (scans.isEmpty()) {
    result.outcome = Outcome::refused(QStringLiteral("there are no scans to read"));
    return result;
  }
  // Without a folder the one output name can take only one scan.
  if (!request.intoFolder && scans.size() > 1) {
    result.outcome = Outcome::refused(
        QStringLiteral("%1 scans need a folder to write their shares into").arg(scans.size()));
    return result;
  }
  if (!request.intoFolder) {
    // A single output is guarded here; in a folder each share's own name is guarded as it is
    // chosen.
    if (Outcome guard = guarded(request); !guard.ok()) return result.outcome = guard, result;
  } else if (!QFileInfo(request.output).isDir()) {
    result.outcome = Outcome::refused(QStringLiteral("\"%1\" is not a folder").arg(request.output),
                                      request.output);
    return result;
  }
  std::vector<UnscanResult> read;
  QStringList outputs;
  for (qsizetype i = 0; i < scans.size(); ++i) {
    const QString& scan = scans[i];
    UnscanResult page = unscanFile(scan, control.token);
    if (page.outcome.kind == Outcome::Kind::Cancelled || control.stopped()) {
      result.outcome = Outcome::cancelled();
      return result;
    }
    if (!page.outcome.ok()) {
      result.outcome = Outcome::unreadable(
          QStringLiteral("\"%1\" could not be read back: %2").arg(scan, page.outcome.reason), scan);
      return result;
    }
    const ShareDescription& d = page.code.description;
    // Each scan is compared with every earlier one: they must share a set id and all be described
    // or all not, and no described participant may come twice.
    for (std::size_t j = 0; j < read.size(); ++j) {
      const ShareDescription& other = read[j].code.description;
      const QString& earlier = scans[static_cast<qsizetype>(j)];
      if (d.setId != other.setId || d.described() != other.described()) {
        result.outcome = Outcome::refused(
            QStringLiteral("\"%1\" and \"%2\" are pages of different sets of shares")
                .arg(earlier, scan),
            scan);
        return result;
      }
      if (d.described() && d.participant == other.participant) {
        result.outcome =
            Outcome::refused(QStringLiteral("\"%1\" and \"%2\" are both participant %3's share")
                                 .arg(earlier, scan)
                                 .arg(d.participant),
                             scan);
        return result;
      }
    }
    UnscanPage said;
    said.scan = scan;
    said.participant = d.participant;
    said.uncertain = page.uncertain;
    // Widened before multiplying, so a large page's cell count cannot overflow an int. Example:
    // 50000 x 50000 cells is 2.5e9.
    said.cells = static_cast<std::int64_t>(page.cells.width) * page.cells.height;
    said.pixelsPerCell = page.pixelsPerCell;
    said.verified = page.verified;
    said.corrected = page.corrected;
    said.mirrored = page.mirrored;
    if (request.intoFolder) {
      // In a folder a share is named by its participant, so an undescribed page has no name to
      // take.
      if (!d.described()) {
        result.outcome = Outcome::refused(
            QStringLiteral("\"%1\" is the page of a share that did not describe itself: read it "
                           "back into a file of its own")
                .arg(scan),
            scan);
        return result;
      }
      // Example: participant 3 becomes "Share3" with the chosen format's extension, inside the
      // output folder.
      said.output = QDir(request.output)
                        .filePath(QStringLiteral("Share%1.%2")
                                      .arg(d.participant)
                                      .arg(shareFormatExtension(request.format)));
      // The names already chosen are passed along, so they too are weighed by the guard for this
      // one.
      const GuardResult verdict = guardOutput(said.output, scans, request.replace, outputs);
      if (!verdict.outcome.ok()) return result.outcome = verdict.outcome, result;
    } else {
      said.output = request.output;
    }
    outputs << said.output;
    result.pages.push_back(said);
    read.push_back(std::move(page));
  }
  // Files are staged only after every scan has been read and checked.
  ShareFileSet files(outputs, control.fileSystem ? *control.fileSystem : FileSystem::system());
  for (int i = 0; i < static_cast<int>(outputs.size()); ++i) {
    if (Outcome staged = files.stage(i, control.token); !staged.ok())
      return result.outcome = staged, result;
    Outcome written =
        writeUnscanned(read[static_cast<std::size_t>(i)], request.format, *files.device(i));
    // Only a write failure is given the output's name; other outcomes pass through as they came.
    if (written.kind == Outcome::Kind::WriteFailed)
      written = notWritten(outputs[i], written.reason);
    if (!written.ok()) return result.outcome = written, result;
    if (Outcome finished = files.finish(i); !finished.ok())
      return result.outcome = notWritten(outputs[i], finished.reason), result;
  }
  // The stop is tested once, after every file is finished and before the commit, so a stop here
  // leaves nothing committed.
  if (control.stopped()) return result.outcome = Outcome::cancelled(), result;
  // The commit's outcome is the job's, and the file set's notes are passed on either way.
  result.outcome = files.commit();
  result.notes = files.notes();
  return result;
}

Outcome planPreviewJob(const PreviewRequest& request) {
  // The secret is the guard's only input, so it can never be overwritten by its own preview. The
  // existing-output flag is copied only onto a refusal.
  const GuardResult verdict = guardOutput(request.output, {request.secret}, request.replace);
  if (!verdict.outcome.ok()) {
    Outcome refused = verdict.outcome;
    refused.outputExists = verdict.existing;
    return refused;
  }
  const PictureHeader header = readPictureHeader(request.secret);
  if (!header.ok()) return secretUnreadable(request, header.outcome.reason);
  // Decoded whole, then converted: planned from the header first.
  return withinMemory(QStringLiteral("the preview of this %1 x %2 picture")
                          .arg(header.size.width())
                          .arg(header.size.height()),
                      9.0 * header.size.width() * header.size.height(), request.memoryBudget);
}

// Follows the preview's steps up to the conversion (header, memory, decode, stop), but writes
// nothing and returns the mode and black fraction instead.
SecretMeasure measureSecret(const PreviewRequest& request, const JobControl& control) {
  SecretMeasure measure;
  const PictureHeader header = readPictureHeader(request.secret);
  if (!header.ok()) {
    measure.outcome = secretUnreadable(request, header.outcome.reason);
    return measure;
  }
  measure.outcome =
      withinMemory(QStringLiteral("converting this %1 x %2 picture")
                       .arg(header.size.width())
                       .arg(header.size.height()),
                   9.0 * header.size.width() * header.size.height(), request.memoryBudget);
  if (!measure.outcome.ok()) return measure;
  const PictureReadResult read = readPicture(request.secret);
  const QImage& picture = read.picture;
  if (!read.outcome.ok()) {
    measure.outcome = secretUnreadable(request, read.outcome.reason);
    return measure;
  }
  if (control.stopped()) {
    measure.outcome = Outcome::cancelled();
    return measure;
  }
  measure.mode = resolvedMode(picture, request.conversion);
  if (request.conversion.colour) {
    // Of a colour secret: the part of its cells and inks with ink.
    for (const QImage& ink : convertInks(picture, request.conversion))
      measure.blackFraction += blackFraction(ink) / kInks;
  } else {
    measure.blackFraction = blackFraction(convertSecret(picture, request.conversion));
  }
  return measure;
}

Outcome runPreviewJob(const PreviewRequest& request, const JobControl& control) {
  // The preview begins with its plan, so it refuses exactly where planPreviewJob would, before
  // anything is decoded.
  if (Outcome plan = planPreviewJob(request); !plan.ok()) return plan;
  const PictureReadResult read = readPicture(request.secret);
  if (!read.outcome.ok()) return secretUnreadable(request, read.outcome.reason);
  const QImage& picture = read.picture;
  if (control.stopped()) return Outcome::cancelled();
  // A colour secret as its halftoned inks, in their colours.
  const QImage converted = request.conversion.colour
                               ? inkPicture(convertInks(picture, request.conversion))
                               : convertSecret(picture, request.conversion);
  // The stop is tested again after conversion, the longest step, so nothing is saved once it came.
  if (control.stopped()) return Outcome::cancelled();
  if (Outcome saved = saveRecovered(converted, request.output); !saved.ok())
    return notWritten(request.output, saved.reason);
  return Outcome::done();
}
