// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <QRegularExpression>
#include <QTextStream>
#include <numeric>

#include "core/base/limits.h"
#include "core/files/picturefile.h"
#include "core/scheme/accessstructure.h"
#include "core/scheme/schemefactory.h"

namespace cli {

// Options that take one value; given twice, which one was meant is unclear.
const char* const kSingleValued[] = {"participants", "k",       "n",      "sets",       "out-dir",
                                     "format",       "zoom",    "o",      "smooth",     "threshold",
                                     "max-size",     "preview", "pdf",    "dot",        "dpi",
                                     "dots",         "page",    "layout", "block-cells"};

// A usage error for a single-valued option given more than once.
QString repeatedOption(const QCommandLineParser& parser) {
  // Each name is checked against optionNames() first because every command registers only some of
  // these options, and QCommandLineParser warns when values() is asked for an option it was never
  // given; a name the command lacks is then simply skipped.
  for (const char* name : kSingleValued) {
    const QString option = QString::fromLatin1(name);
    // The first repeated name in the table's order is reported; a one-letter name gets a single
    // dash, so "-o a -o b" gives "-o is given more than once", while a long name such as format
    // gives "--format is given more than once".
    if (parser.optionNames().contains(option) && parser.values(option).size() > 1)
      return QStringLiteral("%1%2 is given more than once")
          .arg(option.size() == 1 ? "-" : "--", option);
  }
  // An empty string means no option is repeated; callers test isEmpty() rather than comparing
  // text.
  return {};
}

// The value name `out` appears both as the placeholder after -o/--output and inside the help text
// of --force, so the two options describe the same file.
void addOutputOptions(QCommandLineParser& parser, const QString& outHelp, const QString& out) {
  parser.addOption({{"o", "output"}, outHelp, out});
  parser.addOption(
      {"force", QStringLiteral("Replace %1 if it exists (never one of the SHAREs).").arg(out)});
}

SharesAndOutput sharesAndOutput(const QCommandLineParser& parser, const char* purpose,
                                const char* missing, const char* empty) {
  // The checks run in order and only the first failure is recorded in result.failure, so a
  // repeated option is reported before missing shares, and missing shares before a missing -o.
  SharesAndOutput result;
  if (const QString repeated = repeatedOption(parser); !repeated.isEmpty()) {
    result.failure = fail(kUsage, repeated);
  } else if ((result.shares = parser.positionalArguments()).isEmpty()) {
    result.failure = fail(kUsage, QStringLiteral("give the SHARE pictures %1").arg(purpose));
  } else if (!parser.isSet("o")) {
    result.failure = fail(kUsage, missing);
  } else if ((result.output = parser.value("o")).isEmpty()) {
    result.failure = fail(kUsage, empty);
  }
  return result;
}

// Reads the header of every share: fails (kUnreadable) with the first that
// is no picture and, when `size` is given, (kRefused) with the first whose
// size differs from the first share's, which *size then receives. kOk when
// every share passes.
void addSchemeOptions(QCommandLineParser& parser, const QString& kind) {
  // `kind` adds that scheme's own options; any other kind adds none of them, and every kind then
  // gets the conversion, layout, cover and format options below.
  if (kind == "kofk") {
    parser.addOption({"participants", "Number of participants, all needed (2 to 20).", "N"});
  } else if (kind == "kofn") {
    parser.addOption({"k", "Participants needed (2 to n).", "K"});
    parser.addOption({"n", "Participants (2 to 20).", "N"});
    parser.addOption({"optimal",
                      "The best contrast k out of n allows (from an exactly checked linear "
                      "program) instead of the standard construction."});
  } else if (kind == "gas") {
    parser.addOption({"sets",
                      "Qualified sets separated by ';', each read like a row of the GAS dialog, "
                      "e.g. \"1,2;2,3;1,3,4\".",
                      "SETS"});
  }
  parser.addOption({"force-square", "Square sub-pixel blocks."});
  parser.addOption({"threshold",
                    "Black where the luminance (0 to 255) is below T (1 to 255; 128 is the usual "
                    "middle), for grey and colour pictures.",
                    "T"});
  parser.addOption({"dither", "Floyd-Steinberg error diffusion, for photos."});
  parser.addOption({"exact",
                    "Black only where red, green and blue are all 0 (transparent counts as "
                    "white). Without --exact, --threshold or --dither: exact for a picture "
                    "that is black and white already, dithered otherwise."});
  parser.addOption({"invert", "Swap black and white after the conversion."});
  parser.addOption({{"colour", "color"},
                    "Share a colour secret: its cyan, magenta and yellow inks each converted as "
                    "above and shared with the scheme; the shares are colour pictures, to be "
                    "printed in colour on transparencies."});
  parser.addOption({"max-size", "Scale the secret down to fit W x H pixels, e.g. 800x600.", "WxH"});
  parser.addOption({"layout",
                    "expanded: a block per secret pixel, padded with black to the nearest "
                    "rectangle (the default for bmp); square: a block of exactly the scheme's "
                    "sub-pixels, no padding, printed square (the default for bmp1 and png); "
                    "size-invariant: shares the size of the secret, one random basis row per "
                    "pixel, so that groups see the secret on average.",
                    "LAYOUT"});
  parser.addOption({"size-invariant", "The same as --layout size-invariant."});
  parser.addOption({"block-cells",
                    "Square blocks of B cells, each a random choice of B of the scheme's m "
                    "sub-pixels (1 to m): shares between size-invariant (1) and full blocks "
                    "(m) in size, as secret at every B, less noisy as B grows.",
                    "B"});
  parser.addOption({"cover",
                    "Participant P's share shows the picture FILE (converted like the secret, "
                    "fitted to its size) while stacks still show the secret; repeat for other "
                    "participants. Needs whole blocks (expanded or square).",
                    "P=FILE"});
  parser.addOption({"cover-contrast",
                    "With --cover: the least contrast each cover must show, e.g. 1/4 or 0.25; "
                    "the secret then keeps the most contrast that allows (the basis and the "
                    "covers' sub-pixels repeated as needed).",
                    "C"});
  // The default "bmp" means parser.value("format") is never empty, so formatOption always has a
  // name to look up even when --format is not given.
  parser.addOption({"format",
                    "Share file type: bmp (24-bit BMP, the default), bmp1 (1-bit BMP) or png "
                    "(1-bit PNG that describes itself).",
                    "FORMAT", "bmp"});
}

// The --format value, or a usage error in *message.
std::optional<ShareFormat> formatOption(const QCommandLineParser& parser, QString* message) {
  const QString name = parser.value("format");
  const auto format = shareFormatFromName(name);
  // *message is written only on failure and left as it was on success, so callers that test
  // message->isEmpty() afterwards must pass an empty string in.
  if (!format) *message = QStringLiteral("unknown --format \"%1\": use bmp, bmp1 or png").arg(name);
  return format;
}

// The option's value as a number from low to high, or a usage error in
// *message.
int number(const QCommandLineParser& parser, const QString& option, int low, int high,
           QString* message) {
  const QString dash = option.size() == 1 ? "-" : "--";
  const QString range =
      QStringLiteral("%1%2 takes a number from %3 to %4").arg(dash, option).arg(low).arg(high);
  // An option that was not given yields the range message and 0, which is how a required option
  // such as --participants or -n is reported as missing.
  if (!parser.isSet(option)) {
    *message = range;
    return 0;
  }
  bool parsed = false;
  const int value = parser.value(option).toInt(&parsed);
  // toInt rejects text such as "abc" or "12.5"; then value is 0. A number out of range is still
  // returned, e.g. --threshold 300 returns 300 with "--threshold takes a number from 1 to 255", so
  // callers must test *message, not the value.
  if (!parsed) {
    *message =
        QStringLiteral("%1%2 takes a number, not \"%3\"").arg(dash, option, parser.value(option));
  } else if (value < low || value > high) {
    *message = range;
  }
  return value;
}

// The conversion options, or a usage error in *message.
std::optional<Conversion> conversionOption(const QCommandLineParser& parser, QString* message) {
  Conversion conversion;
  // Black-and-white pictures as they are, anything else dithered, unless
  // the user says which.
  conversion.mode = Conversion::Mode::Automatic;
  // Counting the set flags allows at most one of the three, so at most one of the mode assignments
  // below takes effect and their order does not matter.
  if (static_cast<int>(parser.isSet("threshold")) + static_cast<int>(parser.isSet("dither")) +
          static_cast<int>(parser.isSet("exact")) >
      1) {
    *message = "--exact, --threshold and --dither exclude each other";
    return std::nullopt;
  }
  if (parser.isSet("exact")) conversion.mode = Conversion::Mode::Exact;
  if (parser.isSet("threshold")) {
    const int value = number(parser, "threshold", 1, 255, message);
    // *message arrives empty here, since formatOption writes it only on failure and the three-way
    // check above returned otherwise, so a non-empty message can only come from number().
    if (!message->isEmpty()) return std::nullopt;
    conversion.mode = Conversion::Mode::Threshold;
    conversion.threshold = value;
  }
  if (parser.isSet("dither")) conversion.mode = Conversion::Mode::Dither;
  conversion.invert = parser.isSet("invert");
  conversion.colour = parser.isSet("colour");
  if (parser.isSet("max-size")) {
    // An invalid size from parseSize marks text it could not read, which is then reported with the
    // text as given.
    conversion.maxSize = parseSize(parser.value("max-size"));
    if (!conversion.maxSize.isValid()) {
      *message = QStringLiteral("--max-size takes a size such as 800x600, not \"%1\"")
                     .arg(parser.value("max-size"));
      return std::nullopt;
    }
  }
  return conversion;
}

// Print options shared by `print`, `share --pdf` and `info`.
void addPrintOptions(QCommandLineParser& parser) {
  parser.addOption({"dot",
                    "Printed size of one share pixel, e.g. 0.25mm or 0.01in, rounded to whole "
                    "printer dots (default 0.25mm, 6 dots at 600 dpi); transparency: 0.42mm "
                    "(10 dots), twice the tolerance for stacking by hand.",
                    "SIZE"});
  parser.addOption({"dpi", "Printer resolution the dots are counted at (default 600).", "D"});
  parser.addOption({"dots", "Printer dots per share pixel at --dpi, instead of --dot.", "N"});
  parser.addOption({"page", "Paper: a4 (default) or letter.", "PAGE", "a4"});
  parser.addOption({"fit",
                    "The largest pixel that fits the page, in whole printer dots and never "
                    "under 4."});
}

// The print options, or a usage error in *message.
std::optional<PrintOptions> printOption(const QCommandLineParser& parser, QString* message) {
  // dpi and dotMm keep their declared defaults unless an option below sets them; the page always
  // comes from parser.value("page"), which is "a4" when --page is absent.
  PrintOptions options;
  const auto page = parsePage(parser.value("page"));
  if (!page) {
    *message = QStringLiteral("--page takes a4 or letter, not \"%1\"").arg(parser.value("page"));
    return std::nullopt;
  }
  options.page = *page;
  options.fit = parser.isSet("fit");
  // --fit chooses the pixel size itself, so any explicit size alongside it is refused before the
  // two explicit sizes are compared.
  if (options.fit && (parser.isSet("dots") || parser.isSet("dot"))) {
    *message = "--fit and --dot (or --dots) exclude each other";
    return std::nullopt;
  }
  if (parser.isSet("dots") && parser.isSet("dot")) {
    *message = "--dot and --dots exclude each other";
    return std::nullopt;
  }
  // --dpi is read before --dots because the dot count is turned into millimetres at that
  // resolution: --dots 10 --dpi 600 gives 10 * 25.4 / 600 ≈ 0.423 mm.
  if (parser.isSet("dpi")) {
    options.dpi = number(parser, "dpi", 72, 10000, message);
    if (!message->isEmpty()) return std::nullopt;
  }
  if (parser.isSet("dots")) {
    const int count = number(parser, "dots", 1, 10000, message);
    if (!message->isEmpty()) return std::nullopt;
    options.dotMm = count * 25.4 / options.dpi;
  } else if (parser.isSet("dot")) {
    // With --dot the size is taken as given; --dpi does not change it here.
    const auto dot = parseDotSize(parser.value("dot"));
    if (!dot) {
      *message = QStringLiteral(
                     "--dot takes a positive size in mm or in, such as 0.25mm, or "
                     "transparency, not \"%1\"")
                     .arg(parser.value("dot"));
      return std::nullopt;
    }
    options.dotMm = *dot;
  }
  return options;
}

// Fills in --format, the conversion options, the layout (--layout,
// --size-invariant, --block-cells, --force-square); a usage error, or an
// empty string.
QString fillShareOptions(const QCommandLineParser& parser, ShareRequest& request) {
  // problem starts empty and each helper writes it only on failure, so the isEmpty test after
  // number() below sees only that call's error.
  QString problem;
  const auto format = formatOption(parser, &problem);
  if (!format) return problem;
  request.format = *format;
  const auto conversion = conversionOption(parser, &problem);
  if (!conversion) return problem;
  request.conversion = *conversion;
  // The layout stays unset until an option chooses one, so each later option can tell whether it
  // agrees with an earlier choice, and the format's default applies only when none did.
  std::optional<ShareLayout> layout;
  if (parser.isSet("layout")) {
    const QString name = parser.value("layout");
    if (name == QLatin1String("expanded")) {
      layout = ShareLayout::Expanded;
    } else if (name == QLatin1String("square")) {
      layout = ShareLayout::Square;
    } else if (name == QLatin1String("size-invariant")) {
      layout = ShareLayout::SizeInvariant;
    } else {
      return QStringLiteral("--layout takes expanded, square or size-invariant, not \"%1\"")
          .arg(name);
    }
  }
  if (parser.isSet("size-invariant")) {
    // --size-invariant together with --layout size-invariant is accepted, since both ask for the
    // same layout.
    if (layout && *layout != ShareLayout::SizeInvariant)
      return "--size-invariant and --layout " + parser.value("layout") + " exclude each other";
    layout = ShareLayout::SizeInvariant;
  }
  if (parser.isSet("block-cells")) {
    // Here a layout that is not Square came either from --layout or from --size-invariant; the
    // message names --layout's value when that option was given and "size-invariant" otherwise.
    if (layout && *layout != ShareLayout::Square)
      return "--block-cells needs square blocks, not --layout " +
             (parser.isSet("layout") ? parser.value("layout") : QStringLiteral("size-invariant"));
    // The range 1 to 1 << 20 (1048576) is all that is checked here; a count above the scheme's own
    // sub-pixel count is not caught at this point. The cast happens before the error test, but on
    // an error the function returns at once.
    request.blockCells =
        static_cast<std::uint32_t>(number(parser, "block-cells", 1, 1 << 20, &problem));
    if (!problem.isEmpty()) return problem;
    layout = ShareLayout::Square;
  }
  request.forceSquare = parser.isSet("force-square");
  if (request.forceSquare) {
    // --force-square implies expanded blocks, so --force-square --block-cells 4 fails here with
    // "it does not go with square blocks".
    if (layout && *layout != ShareLayout::Expanded)
      return "--force-square pads expanded blocks; it does not go with " +
             (*layout == ShareLayout::Square ? QStringLiteral("square blocks")
                                             : QStringLiteral("size-invariant shares"));
    layout = ShareLayout::Expanded;
  }
  // defaultLayout picks from request.format, so the same options can lead to different layouts for
  // bmp and png.
  request.layout = layout.value_or(defaultLayout(request.format));
  return {};
}

QString fillCovers(const QCommandLineParser& parser, int participants, ShareRequest& request) {
  // --cover may be repeated; each occurrence is checked in command-line order, and the first bad
  // one ends the loop with its message.
  for (const QString& value : parser.values("cover")) {
    const qsizetype equals = value.indexOf(QLatin1Char('='));
    bool ok = false;
    // equals > 0 requires at least one character before '=', so "=face.png" and "face.png" both
    // fail, and so does "x=face.png", because toInt leaves ok false.
    const int participant = equals > 0 ? value.left(equals).toInt(&ok) : 0;
    const QString file = equals > 0 ? value.mid(equals + 1) : QString();
    if (!ok || file.isEmpty())
      return QStringLiteral("--cover takes P=FILE, such as 2=face.png, not \"%1\"").arg(value);
    // Participants are numbered from 1, so with 3 participants "--cover 4=a.png" is refused with
    // "participants are 1 to 3".
    if (participant < 1 || participant > participants)
      return QStringLiteral("--cover %1: there is no participant %2; participants are 1 to %3")
          .arg(value)
          .arg(participant)
          .arg(participants);
    // A second cover for the same participant is refused instead of replacing the first.
    if (request.covers.contains(participant))
      return QStringLiteral("--cover gives participant %1 two covers").arg(participant);
    request.covers.insert(participant, file);
  }
  if (parser.isSet("cover-contrast")) {
    // The contrast is checked only after every cover has been read, so an empty map here means no
    // --cover was given at all.
    if (request.covers.isEmpty()) return "--cover-contrast goes with --cover";
    const QString text = parser.value("cover-contrast").trimmed();
    // At most six digits on each side keeps the denominator at or below 10^6, well inside
    // std::int64_t. The decimal form also accepts a leading dot, as in ".25".
    static const QRegularExpression fraction(QStringLiteral("^([0-9]{1,6})/([0-9]{1,6})$"));
    static const QRegularExpression decimal(QStringLiteral("^0?\\.([0-9]{1,6})$"));
    std::int64_t num = 0;
    std::int64_t den = 1;
    if (const QRegularExpressionMatch m = fraction.match(text); m.hasMatch()) {
      num = m.captured(1).toLongLong();
      den = m.captured(2).toLongLong();
    } else if (const QRegularExpressionMatch d = decimal.match(text); d.hasMatch()) {
      num = d.captured(1).toLongLong();
      // The denominator is 10 to the number of digits read: "0.25" gives num 25 and den 100.
      for (qsizetype i = 0; i < d.captured(1).size(); ++i) den *= 10;
    }
    // Text matching neither pattern leaves num at 0 and lands here, as do "0/4", "1/1" and "5/4";
    // only values strictly between 0 and 1 pass.
    if (num <= 0 || den <= 0 || num >= den)
      return QStringLiteral(
                 "--cover-contrast takes a fraction between 0 and 1, such as 1/4 or "
                 "0.25, not \"%1\"")
          .arg(text);
    // The fraction is stored reduced: 25/100 becomes 1/4, and "3/12" also gives 1/4.
    const std::int64_t common = std::gcd(num, den);
    request.coverContrastNum = num / common;
    request.coverContrastDen = den / common;
  }
  return {};
}

SchemeRequest schemeFor(const QString& kind, const QCommandLineParser& parser) {
  SchemeRequest request;
  // usage() marks the error as kUsage and moves the request out, so each call to it ends the
  // function at once and request is not used again afterwards.
  auto usage = [&](const QString& message) {
    request.error = kUsage;
    request.message = message;
    return std::move(request);
  };
  QString problem;
  SchemeParameters parameters;
  if (kind == "kofk") {
    const int n = number(parser, "participants", limits::kMinParticipants, limits::kMaxParticipants,
                         &problem);
    if (!problem.isEmpty()) return usage(problem);
    parameters.kind = SchemeParameters::Kind::KofK;
    parameters.n = parameters.k = n;
  } else if (kind == "kofn") {
    // -n is read first because it is the upper bound of -k's range.
    const int n = number(parser, "n", limits::kMinParticipants, limits::kMaxParticipants, &problem);
    if (!problem.isEmpty()) return usage(problem);
    const int k = number(parser, "k", limits::kMinParticipants, n, &problem);
    // k is bounded by n: say so where the range is the reason.
    if (!problem.isEmpty() && problem.contains(QLatin1String(" from ")))
      return usage(problem + QStringLiteral(" (at most n = %1)").arg(n));
    if (!problem.isEmpty()) return usage(problem);
    parameters.kind = SchemeParameters::Kind::KofN;
    parameters.k = k;
    parameters.n = n;
    parameters.optimal = parser.isSet("optimal");
  } else if (kind == "gas") {
    if (!parser.isSet("sets")) return usage("--sets is missing, e.g. --sets \"1,2;2,3\"");
    // A syntax error in the text is a usage error (kUsage); text that reads well but gives no
    // valid structure is refused (kRefused) with the parser's reason.
    const auto parsed = parseQualifiedSets(parser.value("sets"), limits::kMaxGasParticipants);
    if (parsed.malformed) return usage("--sets: " + parsed.outcome.reason);
    if (!parsed.structure) {
      request.error = kRefused;
      request.message = "Invalid GAS: " + parsed.outcome.reason;
      return request;
    }
    parameters.kind = SchemeParameters::Kind::Gas;
    // The raw --sets text is stored rather than the parsed structure.
    parameters.sets = parser.value("sets");
  } else {
    return usage(QStringLiteral("unknown scheme \"%1\": use kofk, kofn or gas").arg(kind));
  }
  request.parameters = parameters;
  // checkScheme runs for every kind once the options have parsed; on failure the request keeps its
  // parameters but its participant count is left unset.
  if (const Outcome checked = checkScheme(parameters); !checked.ok()) {
    request.error = kRefused;
    request.message = checked.reason;
    return request;
  }
  // The participant count is filled in only when the scheme has passed every check above.
  request.participants = participantsOf(parameters);
  return request;
}

}  // namespace cli
