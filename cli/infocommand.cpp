// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <optional>

#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "core/files/picturefile.h"
#include "core/print/printlayout.h"
#include "core/scheme/contrastoptimum.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharejob.h"
#include "core/wayback/filejobs.h"
#include "core/wayback/recovery.h"

namespace cli {

// Byte counts written for people in the text figures. The JSON figures carry the raw counts
// instead.
QString bytes(std::int64_t count) { return limits::humanBytes(static_cast<double>(count)); }

namespace {

// The values of the JSON "layout" key. The return after the switch covers a value outside the
// three enumerators.
const char* layoutName(ShareLayout layout) {
  switch (layout) {
    case ShareLayout::Expanded:
      return "expanded";
    case ShareLayout::SizeInvariant:
      return "size-invariant";
    case ShareLayout::Square:
      return "square";
  }
  return "expanded";
}

// The keys are documented in the README; new ones may be added, none
// renamed or removed.
QJsonObject planToJson(const SharePlan& plan, QSize read) {
  // 64-bit and unsigned counts are cast to double, the number type QJsonValue stores, so they stay
  // exact only up to 2^53.
  QJsonObject o{{"participants", static_cast<int>(plan.participants)},
                {"layout", layoutName(plan.layout)},
                {"expansionBuilt", static_cast<double>(plan.builtExpansion)},
                {"expansion", static_cast<double>(plan.expansion)},
                {"blockWidth", static_cast<double>(plan.blockWidth)},
                {"blockHeight", static_cast<double>(plan.blockHeight)},
                {"blockCells", static_cast<double>(plan.blockCells)},
                {"padding", static_cast<double>(plan.padding)},
                {"relativeContrast", plan.relativeContrast},
                {"writtenContrast", plan.writtenContrast},
                {"whiteStacksBlack", plan.whiteStacksBlack},
                {"blackStacksBlack", plan.blackStacksBlack},
                {"whiteDarkness", plan.whiteDarkness},
                {"blackDarkness", plan.blackDarkness},
                {"darknessSpread", plan.darknessSpread},
                {"legible", plan.legible},
                {"covers", static_cast<double>(plan.covers)},
                {"coverContrast", plan.coverContrast},
                {"coverRows", static_cast<double>(plan.coverRows)},
                {"coverCopies", static_cast<double>(plan.coverCopies)},
                {"format", shareFormatName(plan.format)},
                {"memoryBytes", static_cast<double>(plan.memoryBytes)},
                {"memoryBudget", static_cast<double>(plan.memoryBudget)},
                {"memoryFits", plan.memoryFits},
                {"withinBudget", plan.withinBudget()}};
  QJsonArray coverBlack;
  // One entry per participant. blackOverBlack adds the cover rows, for example black 3 with
  // coverRows 1 gives 3 and 4, matching the text lines in writeSchemeFigures.
  for (const auto& [participant, black] : plan.coverBlack)
    coverBlack.append(QJsonObject{{"participant", participant},
                                  {"blackOverWhite", static_cast<double>(black)},
                                  {"blackOverBlack", static_cast<double>(black + plan.coverRows)}});
  o.insert("coverBlack", coverBlack);
  // "refusal" appears only for an over-budget plan. execute may add a one-colour refusal later,
  // but only when this key is absent.
  if (!plan.withinBudget()) o.insert("refusal", withSuggestion(plan));
  // A default QSize is invalid, so "secret" and "share" appear only when a SECRET was read.
  // width/height are the secret as fitted, readWidth/readHeight the picture as read.
  if (read.isValid()) {
    o.insert("secret", QJsonObject{{"width", plan.secretSize.width()},
                                   {"height", plan.secretSize.height()},
                                   {"readWidth", read.width()},
                                   {"readHeight", read.height()}});
    o.insert("share", QJsonObject{{"width", static_cast<double>(plan.shareWidth)},
                                  {"height", static_cast<double>(plan.shareHeight)},
                                  {"fileBytes", static_cast<double>(plan.shareFileBytes)}});
  }
  return o;
}

QJsonObject printToJson(const PrintPlan& printed, const PrintOptions& options) {
  QJsonObject o{{"fits", printed.fits()},
                {"dpi", options.dpi},
                {"dots", printed.dots},
                {"dotMm", printed.dotMm},
                {"pixelWidthMm", printed.pixelMm.width()},
                {"pixelHeightMm", printed.pixelMm.height()},
                {"shareWidthMm", printed.shareMm.width()},
                {"shareHeightMm", printed.shareMm.height()},
                {"toleranceMm", printed.toleranceMm}};
  // The reason is included only when the share does not fit the print options.
  if (!printed.fits()) o.insert("refusal", printed.outcome.reason);
  return o;
}

// The scheme's figures: expansion, layout and block, contrasts, covers and
// how dark blocks are.
void writeSchemeFigures(QTextStream& out, const SharePlan& plan, bool colour) {
  out << "participants: " << plan.participants << Qt::endl;
  const auto figure = [](double value) { return QString::number(value, 'g', 6); };
  // Size-invariant plans report the per-pixel chance of stacking black. Block layouts instead
  // report expansion, block size and relative contrast.
  if (plan.layout == ShareLayout::SizeInvariant) {
    // No blocks: each pixel is one basis row, so what a group sees is a
    // matter of chance per pixel.
    out << "layout: size-invariant (shares the size of the secret)" << Qt::endl;
    out << "least favoured qualified group stacks black: " << figure(plan.whiteStacksBlack)
        << " for white, " << figure(plan.blackStacksBlack) << " for black" << Qt::endl;
    out << "contrast: " << figure(plan.relativeContrast) << Qt::endl;
  } else {
    // Example: expansion 10, two covers of one row each and coverCopies 2 give (10-2)/2 = 4. This
    // divides by coverCopies, so it relies on the plan setting that to at least one.
    out << "pixel expansion: " << plan.builtExpansion << " built, "
        << (plan.expansion - plan.coverRows * plan.covers) / plan.coverCopies
        << " after removing common rows";
    if (plan.covers > 0) out << ", " << plan.expansion << " with the covers";
    out << Qt::endl;
    if (plan.layout == ShareLayout::Square) {
      out << "layout: square blocks of " << plan.blockCells;
      // Shown only when a square block uses fewer cells than the full expansion.
      if (plan.blockCells < plan.expansion) out << " of the " << plan.expansion;
      out << " sub-pixels, each block printed square" << Qt::endl;
    }
    out << "block: " << plan.blockWidth << " x " << plan.blockHeight << Qt::endl;
    out << "relative contrast: " << figure(plan.relativeContrast) << Qt::endl;
  }
  // Written when the plan is within budget, or when an expansion was worked out even for a refused
  // plan.
  if (plan.withinBudget() || plan.expansion > 0) {
    out << "contrast as written: " << figure(plan.writtenContrast);
    if (plan.padding > 0)
      out << " (" << plan.padding << " padding sub-pixel" << (plan.padding == 1 ? "" : "s")
          << " in each block, black on every share)";
    out << Qt::endl;
  }
  if (colour) {
    // Each ink is a secret of its own, shared with the same scheme.
    out << "inks: cyan, magenta and yellow, each shared with this scheme: the expansion and "
           "contrasts above hold for each ink; the shares stack printed in colour on "
           "transparencies"
        << Qt::endl;
  }
  if (plan.covers > 0) {
    // Each cover adds a sub-pixel of its own: black for everyone but its
    // owner, and for the owner as its cover.
    out << "covers: " << plan.covers << " (" << plan.coverRows << " sub-pixel"
        << (plan.coverRows == 1 ? "" : "s") << " each in every block";
    if (plan.coverCopies > 1) out << ", the scheme's sub-pixels " << plan.coverCopies << " times";
    out << ")" << Qt::endl;
    out << "cover contrast: " << figure(plan.coverContrast) << Qt::endl;
    // Each participant's black count is out of the block's blockWidth x blockHeight cells, and one
    // more cover row's worth when stacked over a black cover.
    for (const auto& [participant, black] : plan.coverBlack)
      out << "participant " << participant << ": " << black << " black of "
          << plan.blockWidth * plan.blockHeight << " over white cover, " << black + plan.coverRows
          << " over black" << Qt::endl;
  }
  // kLegibleContrast decides "faint" both in the darkness branch and for exact blocks.
  const bool faint = plan.writtenContrast < kLegibleContrast;
  // A spread of zero means every block is exactly as dark as its colour's. Such plans skip the
  // darkness lines and get only the faint check.
  if (plan.withinBudget() && plan.darknessSpread > 0) {
    // Blocks dark only on average: how far one strays, and whether an eye
    // that averages small patches can still tell the two colours apart.
    out << "block darkness: " << figure(plan.whiteDarkness) << " for white, "
        << figure(plan.blackDarkness) << " for black on average, standard deviation "
        << figure(plan.darknessSpread) << Qt::endl;
    // faint is tested before the spread, so a plan that is both faint and spread out is reported
    // as faint.
    out << "legible: "
        << (plan.legible ? "yes"
            : faint      ? "no, the contrast is under 2 %, the stack will look almost uniform"
                         : "no, the contrast is under three standard deviations")
        << " (patches of " << kLegiblePatch << " x " << kLegiblePatch << " secret pixels)"
        << Qt::endl;
  } else if (plan.withinBudget() && faint) {
    // Exact blocks whose difference is too small for paper to show.
    out << "legible: no, the contrast is under 2 %, the stack will look almost uniform" << Qt::endl;
  }
}

// With a secret: its size as shared, the conversion, the share's size,
// file and memory, and how it prints (returned when it was worked out).
std::optional<PrintPlan> writeSecretFigures(QTextStream& out, const SharePlan& plan, QSize size,
                                            const std::optional<SecretMeasure>& measured,
                                            const ShareRequest& asked, const PrintOptions& print) {
  out << "secret: " << plan.secretSize.width() << " x " << plan.secretSize.height();
  // The secret is shown as fitted for sharing. The original size is added only when fitting
  // changed it.
  if (plan.secretSize != size)
    out << " (fitted from " << size.width() << " x " << size.height() << ")";
  out << Qt::endl;
  // No measurement means no secret, or one too large to convert here. The conversion lines are
  // then skipped and the size figures still follow.
  if (measured) {
    out << "conversion: " << modeName(measured->mode)
        << (asked.conversion.mode == Conversion::Mode::Automatic ? " (automatic)" : "") << Qt::endl;
    if (asked.conversion.colour) {
      out << "inked: " << QString::number(measured->blackFraction * 100, 'g', 3)
          << " % of the secret's cells and inks as converted" << Qt::endl;
    } else {
      out << "black: " << QString::number(measured->blackFraction * 100, 'g', 3)
          << " % of the secret as converted" << Qt::endl;
    }
  }
  out << "share: " << plan.shareWidth << " x " << plan.shareHeight << ", "
      << bytes(plan.shareFileBytes) << " each as " << shareFormatName(plan.format) << Qt::endl;
  out << "memory: " << bytes(plan.memoryBytes) << " of " << bytes(plan.memoryBudget) << Qt::endl;
  out << "within budget: " << (plan.memoryFits ? "yes" : "no") << Qt::endl;
  // The print is planned only for a plan within budget. Otherwise nothing is returned, and the
  // JSON has no "print" key.
  if (plan.withinBudget()) {
    ShareDescription block;
    // This description is built only to ask pixelAspect of a share with this plan's layout and
    // block. Only the square layout gets a layout name.
    block.layout = plan.layout == ShareLayout::Square ? QStringLiteral("square") : QString();
    block.blockWidth = static_cast<int>(plan.blockWidth);
    block.blockHeight = static_cast<int>(plan.blockHeight);
    const PrintPlan printed =
        planPrint(QSize(static_cast<int>(plan.shareWidth), static_cast<int>(plan.shareHeight)),
                  print, block.pixelAspect());
    // The dot line needs at least one printer dot a pixel. A misfit is reported on its own line,
    // so both lines may appear.
    if (printed.dots > 0) {
      out << "printed: " << QString::number(printed.dotMm, 'f', 3) << " mm a pixel ("
          << printed.dots << " printer dots at " << print.dpi << " dpi), share "
          << QString::number(printed.shareMm.width(), 'f', 1) << " x "
          << QString::number(printed.shareMm.height(), 'f', 1) << " mm, aligns within "
          << QString::number(printed.toleranceMm, 'f', 2) << " mm" << Qt::endl;
    }
    if (!printed.fits()) out << "printed: " << printed.outcome.reason << Qt::endl;
    // Returned even when it does not fit, so the JSON gets fits false and the reason.
    return printed;
  }
  return std::nullopt;
}

// --optimal: the best contrast beside the standard construction's.
struct Compared {
  // Left empty when the plan is cancelled or the solver refuses.
  QJsonObject figures;
  bool cancelled = false;
  QString refusal;
};
Compared writeOptimalFigures(QTextStream& out, const ShareRequest& asked, QSize size) {
  Compared compared;
  ShareRequest standard = asked;
  // The same request without --optimal, planned for the same secret size, gives the standard
  // figures to compare with.
  standard.scheme.optimal = false;
  const SharePlan usual = planRequest(standard, size, &stopToken);
  // An interrupt during this second planning ends info with the interrupted exit code.
  if (usual.cancelled()) {
    compared.cancelled = true;
    return compared;
  }
  out << "standard construction: relative contrast "
      << QString::number(usual.relativeContrast, 'g', 6) << ", pixel expansion " << usual.expansion
      << Qt::endl;
  const ThresholdOptimum best = solveOptimalThreshold(static_cast<std::uint32_t>(asked.scheme.k),
                                                      static_cast<std::uint32_t>(asked.scheme.n));
  if (!best.solved()) {
    compared.refusal = best.outcome.reason;
    return compared;
  }
  const OptimalBasisFacts facts = optimalBasisFacts(
      static_cast<std::uint32_t>(asked.scheme.k), static_cast<std::uint32_t>(asked.scheme.n), best);
  // A zero count is how the expansion marks more than 2^64 (see the text below). In JSON it
  // becomes null, not 0.
  const auto count = [](std::uint64_t n) {
    return n == 0 ? QJsonValue() : QJsonValue(static_cast<double>(n));
  };
  compared.figures = QJsonObject{{"contrast", best.contrast.text()},
                                 {"contrastValue", best.contrast.value()},
                                 {"expansion", count(facts.expansion)},
                                 {"expansionProvenSmallest", facts.proven},
                                 {"construction", facts.construction},
                                 {"weightClassExpansion", count(best.expansion)},
                                 {"standardContrast", usual.relativeContrast},
                                 {"standardExpansion", static_cast<double>(usual.expansion)}};
  out << "optimal contrast: " << best.contrast.text() << " ("
      << QString::number(best.contrast.value(), 'g', 6) << ")" << Qt::endl;
  out << "optimal pixel expansion: ";
  if (facts.expansion == 0) {
    out << "more than 2^64";
  } else {
    out << facts.expansion;
  }
  out << " (" << facts.construction << "; "
      << (facts.proven ? "no smaller basis reaches this contrast"
                       : "not proven the smallest at this contrast")
      << ")";
  // A zero expansion is over any limit, so it always gets the --size-invariant hint.
  if (facts.expansion == 0 || facts.expansion > kMaxOptimalExpansion) {
    out << ", over the limit of " << kMaxOptimalExpansion
        << " for expanded shares (use --size-invariant)";
  }
  out << Qt::endl;
  return compared;
}

}  // namespace

class InfoCommand final : public Command {
 public:
  // Takes a scheme, so its options are added per scheme by addSchemeOptions.
  InfoCommand() : Command("info", "Prints what sharing with this scheme takes.") {}
  bool takesScheme() const override { return true; }

 protected:
  void addOptions(QCommandLineParser& parser, const QString& kind) const override {
    addSchemeOptions(parser, kind);
    // The SECRET is optional: without it only the scheme's figures are written.
    parser.addPositionalArgument("SECRET", "Optional: the secret picture, for sizes.", "[SECRET]");
    parser.addOption({"preview",
                      "Write the secret as it will be shared (fitted and converted) to OUT.png; - "
                      "for standard output (the figures then go to standard error).",
                      "OUT"});
    parser.addOption({"force", "Replace the --preview file if it exists (never SECRET)."});
    addPrintOptions(parser);
    parser.addOption(
        {"json",
         "Every figure as one JSON object on standard output, under the keys the README "
         "lists."});
  }
  int execute(const QCommandLineParser& parser, const QString& kind) const override;
};

namespace {

// The --preview option checked before anything is measured: its file is
// guarded as share's outputs are, and "-" cannot share standard output
// with --json.
int checkPreviewOption(const QCommandLineParser& parser, const QStringList& positional) {
  // Checked before the secret is read or measured, so these usage errors come first.
  if (!parser.isSet("preview")) return kOk;
  if (positional.isEmpty()) return fail(kUsage, "--preview needs the SECRET picture");
  const QString given = parser.value("preview");
  if (given.isEmpty()) return fail(kUsage, "--preview needs a file name");
  if (given == QLatin1String("-")) {
    if (parser.isSet("json"))
      return fail(kUsage, "--preview - and --json both want standard output");
    return kOk;
  }
  // guardedOutput is given the positional inputs and --force, so the preview file is checked as
  // share checks its outputs.
  return guardedOutput(given, positional, parser.isSet("force"));
}

// The secret as it will be shared: which conversion, and how much black.
// Nothing when there is no secret or it is too large to convert here (the
// other figures still hold); a failure code in *failure otherwise.
std::optional<SecretMeasure> measureTheSecret(const QString& secret, const QString& shown,
                                              const Conversion& conversion, int* failure) {
  PreviewRequest asked;
  asked.secret = secret;
  asked.conversion = conversion;
  JobControl control;
  control.token = &stopToken;
  // Four results: cancelled (interrupted exit code), refused (only a note, nothing returned),
  // failed (error code) or measured.
  std::optional<SecretMeasure> measured = measureSecret(asked, control);
  if (measured->outcome.kind == Outcome::Kind::Cancelled) {
    *failure = interruptedExit();
  } else if (measured->outcome.kind == Outcome::Kind::Refused) {
    // A refusal, for example a secret too large to convert here, is only a note. The figures that
    // need no measurement are still written.
    status() << "tessellon-cli: note: " << inOurTone(measured->outcome.reason) << Qt::endl;
  } else if (!measured->outcome.ok()) {
    // When SECRET was "-" the measured file is the copy of standard input, so the message names
    // "-" instead.
    measured->outcome.reason.replace(secret, shown);
    *failure = failWith(measured->outcome);
  } else {
    return measured;
  }
  return std::nullopt;
}

// A secret of one colour is refused by share: said here beforehand. A
// nearly blank one is warned of.
QString oneColourRefusal(const std::optional<SecretMeasure>& measured, bool colour) {
  // Without a measurement there is nothing to judge, and no refusal is claimed.
  if (!measured) return {};
  if (colour) {
    // Colour secrets are judged by ink across all three colours and get no nearly-blank warning.
    if (measured->blackFraction == 0)
      return QStringLiteral("the secret has no ink as converted, so the shares would hide nothing");
    if (measured->blackFraction == 1)
      return QStringLiteral(
          "the secret is black all over as converted, so every stack would be black and show "
          "nothing");
    return {};
  }
  if (measured->blackFraction == 0)
    return QStringLiteral(
        "the secret has no black pixel as converted, so the shares would "
        "hide nothing");
  if (measured->blackFraction == 1)
    return QStringLiteral(
        "the secret has no white pixel as converted, so every stack would "
        "be black and show nothing");
  // Only warned on standard error. The figures still go out and the exit code is unaffected.
  if (const QString warning = nearlyBlankWarning(measured->blackFraction, measured->mode);
      !warning.isEmpty())
    err() << "tessellon-cli: warning: " << warning << Qt::endl;
  return {};
}

// Writes the converted secret where --preview says; "-" sends it to
// standard output (*toStdout is then set) and the figures to standard error.
int writePreview(const QCommandLineParser& parser, const QString& secret,
                 const Conversion& conversion, QTextStream& out, bool* toStdout) {
  PreviewRequest preview;
  preview.secret = secret;
  preview.conversion = conversion;
  // Without --force an existing file is never replaced.
  preview.replace = parser.isSet("force") ? Replace::Allowed : Replace::Never;
  JobControl control;
  control.token = &stopToken;
  const QString given = parser.value("preview");
  // Every write goes through here. The real file name in a failure message is swapped for the name
  // the user gave.
  const auto save = [&](const QString& file) -> int {
    preview.output = file;
    Outcome outcome = runPreviewJob(preview, control);
    outcome.reason.replace(file, given);
    return failWith(outcome);
  };
  if (given == QLatin1String("-")) {
    *toStdout = true;
    // throughStandardOutput is handed a file name and the save step. The text figures then go to
    // standard error instead of standard output.
    return throughStandardOutput(QStringLiteral("preview.png"), save);
  }
  if (const int failure = save(given); failure != kOk) return failure;
  // Named among the figures only when it went to a real file.
  out << "preview: " << given << Qt::endl;
  return kOk;
}

}  // namespace

int InfoCommand::execute(const QCommandLineParser& parser, const QString& kind) const {
  QStringList positional = parser.positionalArguments();
  // Zero or one SECRET. More is a usage error before anything is read.
  if (positional.size() > 1) return fail(kUsage, "give at most one SECRET picture");
  // "-": the secret comes on standard input.
  const QString shownSecret = positional.value(0);
  // The picture on standard input is saved to a file whose name replaces "-". shownSecret keeps
  // "-" for messages.
  if (shownSecret == QLatin1String("-")) {
    int failure = kOk;
    positional[0] = standardInputFile(&failure);
    if (failure != kOk) return failure;
  }
  SchemeRequest request = schemeFor(kind, parser);
  // With --json a refusal is a JSON object too, so that a script reading
  // standard output finds why there are no figures.
  const auto refuse = [&](int code, const QString& reason) {
    if (parser.isSet("json")) {
      const QJsonObject refusal{{"refusal", inOurTone(reason)}};
      printResult(QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Indented)));
    }
    return fail(code, reason);
  };
  if (request.error != kOk) return refuse(request.error, request.message);
  // The figures are those of the request `share` would make; with
  // --optimal the standard construction is named beside it for comparison.
  const bool optimal = kind == "kofn" && parser.isSet("optimal");
  ShareRequest asked;
  asked.scheme = request.parameters;
  asked.forceSquare = parser.isSet("force-square");
  if (const QString problem = fillShareOptions(parser, asked); !problem.isEmpty())
    return fail(kUsage, problem);
  if (const QString problem = fillCovers(parser, static_cast<int>(request.participants), asked);
      !problem.isEmpty())
    return fail(kUsage, problem);
  QString printProblem;
  const std::optional<PrintOptions> print = printOption(parser, &printProblem);
  if (!print) return fail(kUsage, printProblem);
  // The preview option is checked after every other option and before the secret's header is read.
  if (const int failure = checkPreviewOption(parser, positional); failure != kOk) return failure;
  QSize size;
  std::optional<SecretMeasure> measured;
  if (!positional.isEmpty()) {
    const PictureHeader header = readPictureHeader(positional.first());
    // An unreadable secret is refused through refuse, so a --json reader gets the reason as well.
    if (!header.ok())
      return refuse(kUnreadable, QStringLiteral("The secret picture \"%1\" could not be read: %2.")
                                     .arg(shownSecret, header.outcome.reason));
    size = header.size;
    int failure = kOk;
    measured = measureTheSecret(positional.first(), shownSecret, asked.conversion, &failure);
    if (failure != kOk) return failure;
  }
  // A one-colour secret does not stop the figures. It is added as a "refused:" line and, in JSON,
  // as the refusal.
  const QString oneColour = oneColourRefusal(measured, asked.conversion.colour);
  // The callback keeps a progress line alive while planning runs, and the line is cleared before
  // any figures are printed.
  const SharePlan plan = planRequest(asked, size, &stopToken, [] { progressLine(0, 0); });
  clearProgressLine();
  if (plan.cancelled()) return interruptedExit();
  // With --json the lines are written nowhere and the figures go out as
  // one object at the end.
  QString lines;
  // Every figure is collected here first, so a later failure (preview, optimal refusal) prints
  // none of them.
  QTextStream out(&lines);
  std::optional<PrintPlan> printedPlan;
  QJsonObject optimalFigures;
  bool previewToStdout = false;
  writeSchemeFigures(out, plan, asked.conversion.colour);
  if (size.isValid()) printedPlan = writeSecretFigures(out, plan, size, measured, asked, *print);
  if (!plan.withinBudget()) out << "refused: " << withSuggestion(plan) << Qt::endl;
  if (!oneColour.isEmpty()) out << "refused: " << oneColour << Qt::endl;
  if (parser.isSet("preview")) {
    // Written after the figures are collected. A failure here returns without printing them.
    const int failure =
        writePreview(parser, positional.first(), asked.conversion, out, &previewToStdout);
    if (failure != kOk) return failure;
  }
  if (optimal) {
    const Compared compared = writeOptimalFigures(out, asked, size);
    if (compared.cancelled) return interruptedExit();
    // A solver refusal discards all the figures and, with --json, prints only the refusal object.
    if (!compared.refusal.isEmpty()) return refuse(kRefused, compared.refusal);
    optimalFigures = compared.figures;
  }
  out.flush();
  // The preview took standard output, so the figures go to the status stream. --json was already
  // ruled out by checkPreviewOption.
  if (previewToStdout) {
    status() << lines << Qt::flush;
    return kOk;
  }
  if (!parser.isSet("json")) return printResult(lines);
  QJsonObject figures = planToJson(plan, size);
  if (asked.conversion.colour) figures.insert("inks", QStringLiteral("cmy"));
  if (measured) {
    figures.insert("conversion", modeName(measured->mode));
    // An over-budget refusal from planToJson takes precedence over the one-colour one.
    if (!oneColour.isEmpty() && !figures.contains("refusal")) figures.insert("refusal", oneColour);
    figures.insert("blackFraction", measured->blackFraction);
  }
  if (printedPlan) figures.insert("print", printToJson(*printedPlan, *print));
  if (!optimalFigures.isEmpty()) figures.insert("optimal", optimalFigures);
  // Records the name as given, which may be "-".
  if (parser.isSet("preview")) figures.insert("preview", parser.value("preview"));
  return printResult(QString::fromUtf8(QJsonDocument(figures).toJson(QJsonDocument::Indented)));
}

std::unique_ptr<Command> makeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace cli
