// SPDX-License-Identifier: GPL-3.0-or-later
// tessellon-cli: sharing, stacking and sizing without a window.
//
// Parses a command, hands the work to the core and reports: written file
// names on standard output, one per line; errors on standard error with a
// reason and one of the exit codes below.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "core/canceltoken.h"
#include "core/gasvcs.h"
#include "core/imposer.h"
#include "core/kausn.h"
#include "core/limits.h"
#include "core/nausn.h"
#include "core/optimalthreshold.h"
#include "core/outputguard.h"
#include "core/picturefile.h"
#include "core/printlayout.h"
#include "core/recovery.h"
#include "core/schemefactory.h"
#include "core/secretpicture.h"
#include "core/sharefileset.h"
#include "core/sharejob.h"

namespace {

enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kUnreadable = 2,   // the secret or a share cannot be read
  kRefused = 3,      // invalid structure, over the memory budget, sizes differ
  kWriteFailed = 4,  // a file could not be written
  kInterrupted = 130,
};

const char* const kUsageText =
    "Usage:\n"
    "  tessellon-cli share kofk --participants N [OPTIONS] SECRET\n"
    "  tessellon-cli share kofn -k K -n N [OPTIONS] SECRET\n"
    "  tessellon-cli share gas --sets \"1,2;2,3;1,3,4\" [OPTIONS] SECRET\n"
    "    OPTIONS: [--force-square | --size-invariant] [--format bmp|bmp1|png] [--out-dir DIR]\n"
    "             [--threshold T | --dither] [--invert] [--max-size WxH] [--pdf OUT.pdf]\n"
    "  tessellon-cli stack [--zoom Z] [--force] -o OUT SHARE...\n"
    "  tessellon-cli recover [--smooth R] [--force] -o OUT SHARE...\n"
    "  tessellon-cli print [--dot SIZE | --dpi D --dots N] [--page a4|letter] [--fit] -o OUT.pdf\n"
    "                 SHARE...\n"
    "  tessellon-cli info kofk|kofn|gas SCHEME-OPTIONS [--force-square | --size-invariant]\n"
    "                 [--format F] [CONVERSION OPTIONS] [--preview OUT.png] [SECRET]\n"
    "Each command takes --help. Exit codes: 0 done, 1 usage, 2 unreadable picture,\n"
    "3 refused (invalid structure, over the memory budget, sizes differ),\n"
    "4 could not write, 130 interrupted.\n";

// Ctrl-C, SIGTERM and SIGHUP stop whatever job runs: every long step asks
// this token.
CancelToken stopToken;

extern "C" void onInterrupt(int) { stopToken.cancel(); }

// Options that take one value; given twice, which one was meant is unclear.
const char* const kSingleValued[] = {
    "participants", "k",        "n",       "sets", "out-dir", "format", "zoom", "o",   "smooth",
    "threshold",    "max-size", "preview", "pdf",  "dot",     "dpi",    "dots", "page"};

// A usage error for a single-valued option given more than once.
QString repeatedOption(const QCommandLineParser& parser) {
  for (const char* name : kSingleValued) {
    const QString option = QString::fromLatin1(name);
    if (parser.optionNames().contains(option) && parser.values(option).size() > 1)
      return QStringLiteral("%1%2 is given more than once")
          .arg(option.size() == 1 ? "-" : "--", option);
  }
  return {};
}

QTextStream& err() {
  static QTextStream stream(stderr);
  return stream;
}

int fail(int code, const QString& message) {
  err() << "tessellon-cli: " << message << Qt::endl;
  return code;
}

// Ends a job that was stopped by a signal: nothing was written.
int interruptedExit() {
  if (isatty(STDERR_FILENO)) std::fputc('\n', stderr);
  return fail(kInterrupted, "interrupted: nothing was written");
}

// Checks OUT before any work: never one of the inputs, never a folder, an
// existing file only with --force. kOk, or the failure (already reported).
int guardedOutput(const QString& target, const QStringList& inputs, bool force,
                  const QStringList& otherOutputs = {}) {
  const GuardVerdict verdict =
      guardOutput(target, inputs, force ? Replace::Allowed : Replace::Never, otherOutputs);
  if (verdict.outcome.ok()) return kOk;
  if (verdict.existing) return fail(kRefused, verdict.outcome.reason + "; give --force to replace it");
  return fail(verdict.outcome.kind == Outcome::Kind::WriteFailed ? kWriteFailed : kRefused,
              verdict.outcome.reason);
}

// The scheme a share or info command describes, or a usage error.
struct SchemeRequest {
  SchemeParameters parameters;
  std::unique_ptr<VCryptScheme> scheme;
  int error = kOk;
  QString message;
};

class Command {
 public:
  Command(const QString& name, const QString& description) {
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(name, QString());
  }
  QCommandLineParser parser;
};

// -o OUT and --force, the options of every command that turns SHAREs into
// one file (stack, recover, print).
void addOutputOptions(QCommandLineParser& parser, const QString& outHelp, const QString& out) {
  parser.addOption({{"o", "output"}, outHelp, out});
  parser.addOption(
      {"force", QStringLiteral("Replace %1 if it exists (never one of the SHAREs).").arg(out)});
}

// The SHAREs and OUT of such a command once parsed, or the usage failure
// (`failure` other than kOk, already reported): a repeated option, no
// SHARE ("give the SHARE pictures " + `purpose`), -o missing (`missing`)
// or empty (`empty`).
struct SharesAndOutput {
  QStringList shares;
  QString output;
  int failure = kOk;
};
SharesAndOutput sharesAndOutput(const QCommandLineParser& parser, const char* purpose,
                                const char* missing, const char* empty) {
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
int checkShareHeaders(const QStringList& shares, QSize* size) {
  for (const QString& share : shares) {
    const PictureHeader header = readPictureHeader(share);
    if (!header.ok())
      return fail(
          kUnreadable,
          QStringLiteral("\"%1\" could not be read as a picture: %2").arg(share, header.problem));
    if (!size) continue;
    if (size->isValid() && header.size != *size)
      return fail(kRefused,
                  QStringLiteral("\"%1\" differs in size from \"%2\"").arg(share, shares.first()));
    *size = header.size;
  }
  return kOk;
}

void addSchemeOptions(QCommandLineParser& parser, const QString& kind) {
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
  parser.addOption({"invert", "Swap black and white after the conversion."});
  parser.addOption({"max-size", "Scale the secret down to fit W x H pixels, e.g. 800x600.", "WxH"});
  parser.addOption({"size-invariant",
                    "Shares the size of the secret: one pixel per secret pixel, drawn from a "
                    "random basis row; qualified groups see the secret on average."});
  parser.addOption({"format",
                    "Share file type: bmp (24-bit BMP, the default), bmp1 (1-bit BMP) or png "
                    "(1-bit PNG that describes itself).",
                    "FORMAT", "bmp"});
}

// The --format value, or a usage error in *message.
std::optional<ShareFormat> formatOption(const QCommandLineParser& parser, QString* message) {
  const QString name = parser.value("format");
  const auto format = shareFormatFromName(name);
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
  if (!parser.isSet(option)) {
    *message = range;
    return 0;
  }
  bool parsed = false;
  const int value = parser.value(option).toInt(&parsed);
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
  if (parser.isSet("threshold") && parser.isSet("dither")) {
    *message = "--threshold and --dither exclude each other";
    return std::nullopt;
  }
  if (parser.isSet("threshold")) {
    const int value = number(parser, "threshold", 1, 255, message);
    if (!message->isEmpty()) return std::nullopt;
    conversion.mode = Conversion::Mode::Threshold;
    conversion.threshold = value;
  }
  if (parser.isSet("dither")) conversion.mode = Conversion::Mode::Dither;
  conversion.invert = parser.isSet("invert");
  if (parser.isSet("max-size")) {
    conversion.maxSize = parseSize(parser.value("max-size"));
    if (!conversion.maxSize.isValid()) {
      *message = QStringLiteral("--max-size takes a size such as 800x600, not \"%1\"")
                     .arg(parser.value("max-size"));
      return std::nullopt;
    }
  }
  return conversion;
}

// Print options shared by `print` and `share --pdf`.
void addPrintOptions(QCommandLineParser& parser) {
  parser.addOption(
      {"dot", "Printed size of one share pixel, e.g. 0.25mm or 0.01in (default 0.25mm).", "SIZE"});
  parser.addOption({"dpi", "Printer resolution, with --dots.", "D"});
  parser.addOption({"dots", "Printer dots per share pixel at --dpi.", "N"});
  parser.addOption({"page", "Paper: a4 (default) or letter.", "PAGE", "a4"});
  parser.addOption({"fit", "The largest pixel size that fits the page."});
}

// The print options, or a usage error in *message.
std::optional<PrintOptions> printOption(const QCommandLineParser& parser, QString* message) {
  PrintOptions options;
  const auto page = parsePage(parser.value("page"));
  if (!page) {
    *message = QStringLiteral("--page takes a4 or letter, not \"%1\"").arg(parser.value("page"));
    return std::nullopt;
  }
  options.page = *page;
  options.fit = parser.isSet("fit");
  const bool dots = parser.isSet("dpi") || parser.isSet("dots");
  if (options.fit && (dots || parser.isSet("dot"))) {
    *message = "--fit and --dot (or --dpi/--dots) exclude each other";
    return std::nullopt;
  }
  if (dots && parser.isSet("dot")) {
    *message = "--dot and --dpi/--dots exclude each other";
    return std::nullopt;
  }
  if (dots) {
    if (!parser.isSet("dpi") || !parser.isSet("dots")) {
      *message = "--dpi and --dots go together";
      return std::nullopt;
    }
    const int dpi = number(parser, "dpi", 1, 100000, message);
    if (!message->isEmpty()) return std::nullopt;
    const int count = number(parser, "dots", 1, 10000, message);
    if (!message->isEmpty()) return std::nullopt;
    options.dotMm = count * 25.4 / dpi;
  } else if (parser.isSet("dot")) {
    const auto dot = parseDotSize(parser.value("dot"));
    if (!dot) {
      *message =
          QStringLiteral("--dot takes a positive size in mm or in, such as 0.25mm, not \"%1\"")
              .arg(parser.value("dot"));
      return std::nullopt;
    }
    options.dotMm = *dot;
  }
  return options;
}

// A refusal over the memory budget, with the way forward on this command
// line.
QString withSuggestion(const QString& reason, const Outcome::Suggestion& suggestion) {
  QString worded = reason;
  if (suggestion.size.isValid())
    worded += QStringLiteral(" Use --max-size %1x%2.")
                  .arg(suggestion.size.width())
                  .arg(suggestion.size.height());
  if (suggestion.sizeOfSecret) worded += QStringLiteral(" (use --size-invariant)");
  return worded;
}

QString withSuggestion(const SharePlan& plan) {
  Outcome::Suggestion suggestion;
  suggestion.size = plan.suggestedSize;
  suggestion.sizeOfSecret = plan.suggestSizeOfSecret;
  return withSuggestion(plan.refusal, suggestion);
}

// Fills in --format, the conversion options, --size-invariant and
// --force-square; a usage error, or an empty string.
QString fillShareOptions(const QCommandLineParser& parser, ShareRequest& request) {
  QString problem;
  if (parser.isSet("size-invariant") && parser.isSet("force-square"))
    return "--size-invariant and --force-square exclude each other (shares the size of the "
           "secret have no blocks to square)";
  const auto format = formatOption(parser, &problem);
  if (!format) return problem;
  request.format = *format;
  const auto conversion = conversionOption(parser, &problem);
  if (!conversion) return problem;
  request.conversion = *conversion;
  if (parser.isSet("size-invariant")) request.layout = ShareLayout::SizeInvariant;
  request.forceSquare = parser.isSet("force-square");
  return {};
}

// The same options set on a scheme, for the figures of `info`.
QString applyShareOptions(const QCommandLineParser& parser, VCryptScheme& scheme) {
  ShareRequest request;
  if (const QString problem = fillShareOptions(parser, request); !problem.isEmpty())
    return problem;
  scheme.setShareFormat(request.format);
  scheme.setConversion(request.conversion);
  scheme.setLayout(request.layout);
  return {};
}

SchemeRequest schemeFor(const QString& kind, const QCommandLineParser& parser) {
  SchemeRequest request;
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
    const int n = number(parser, "n", limits::kMinParticipants, limits::kMaxParticipants, &problem);
    if (!problem.isEmpty()) return usage(problem);
    const int k = number(parser, "k", limits::kMinParticipants, n, &problem);
    if (!problem.isEmpty()) return usage(problem + " (n)");
    parameters.kind = SchemeParameters::Kind::KofN;
    parameters.k = k;
    parameters.n = n;
    parameters.optimal = parser.isSet("optimal");
  } else if (kind == "gas") {
    if (!parser.isSet("sets")) return usage("--sets is missing, e.g. --sets \"1,2;2,3\"");
    const auto parsed = parseQualifiedSets(parser.value("sets"), limits::kMaxGasParticipants);
    if (parsed.malformed) return usage("--sets: " + parsed.problem);
    if (!parsed.structure) {
      request.error = kRefused;
      request.message = "Invalid GAS: " + parsed.problem;
      return request;
    }
    parameters.kind = SchemeParameters::Kind::Gas;
    parameters.sets = parser.value("sets");
  } else {
    return usage(QStringLiteral("unknown scheme \"%1\": use kofk, kofn or gas").arg(kind));
  }
  Outcome made;
  request.parameters = parameters;
  request.scheme = makeScheme(parameters, &made);
  if (!request.scheme) {
    request.error = kRefused;
    request.message = made.reason;
  }
  return request;
}

// A progress line on stderr, only when stderr is a terminal; false once
// Ctrl-C (or SIGTERM, SIGHUP) came, which makes the core stop and write
// nothing. While the basis is built the total is not known (0).
bool progressLine(std::int64_t done, std::int64_t total) {
  static int shown = -1;
  static bool building = false;
  if (total == 0) {
    if (!building && isatty(STDERR_FILENO)) {
      std::fputs("\rBuilding the basis ...", stderr);
      std::fflush(stderr);
    }
    building = true;
    return !stopToken.cancelled();
  }
  if (isatty(STDERR_FILENO)) {
    if (building) {
      std::fputs("\r                      ", stderr);
      building = false;
    }
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent != shown) {
      shown = percent;
      std::fprintf(stderr, "\rSharing: %3d%%%s", percent, percent == 100 ? "\n" : "");
      std::fflush(stderr);
    }
  }
  return !stopToken.cancelled();
}

int runShare(const QString& kind, const QStringList& arguments) {
  Command command("share " + kind, "Splits SECRET into one share picture per participant.");
  addSchemeOptions(command.parser, kind);
  command.parser.addOption(
      {"out-dir", "Write the shares into DIR (default: beside SECRET).", "DIR"});
  command.parser.addOption(
      {"pdf", "Also write the shares as a print-ready PDF (in the same request).", "OUT.pdf"});
  command.parser.addOption(
      {"force", "Replace OUT.pdf if it exists (never the SECRET or a share)."});
  addPrintOptions(command.parser);
  command.parser.addPositionalArgument("SECRET", "The secret picture.");
  command.parser.process(arguments);
  if (const QString repeated = repeatedOption(command.parser); !repeated.isEmpty())
    return fail(kUsage, repeated);
  const QStringList positional = command.parser.positionalArguments();
  if (positional.size() != 1) return fail(kUsage, "give exactly one SECRET picture");
  SchemeRequest scheme = schemeFor(kind, command.parser);
  if (scheme.error != kOk) return fail(scheme.error, scheme.message);
  ShareRequest request;
  request.scheme = scheme.parameters;
  request.secretFile = positional.first();
  if (const QString problem = fillShareOptions(command.parser, request); !problem.isEmpty())
    return fail(kUsage, problem);
  QString printError;
  const auto print = printOption(command.parser, &printError);
  if (!print) return fail(kUsage, printError);
  if (!command.parser.isSet("pdf")) {
    for (const char* option : {"dot", "dpi", "dots", "page", "fit", "force"}) {
      if (command.parser.isSet(option))
        return fail(kUsage, QStringLiteral("--%1 goes with --pdf").arg(option));
    }
  }
  if (command.parser.isSet("pdf")) {
    if (command.parser.value("pdf").isEmpty()) return fail(kUsage, "--pdf needs a file name");
    request.pdfFile = command.parser.value("pdf");
    request.pdfOptions = *print;
    request.pdfReplace = command.parser.isSet("force") ? Replace::Allowed : Replace::Never;
  }
  if (command.parser.isSet("out-dir")) {
    const QString dir = command.parser.value("out-dir");
    if (!QFileInfo(dir).isDir())
      return fail(kWriteFailed, QStringLiteral("\"%1\" is no folder").arg(dir));
    request.outputDirectory = dir;
  }
  JobControl control;
  control.token = &stopToken;
  control.progress = [](std::int64_t done, std::int64_t total) { progressLine(done, total); };
  const ShareOutcome result = runShareRequest(request, control);
  const Outcome& outcome = result.outcome;
  switch (outcome.kind) {
    case Outcome::Kind::Done: {
      QTextStream out(stdout);
      for (const QString& name : result.files) out << name << Qt::endl;
      return kOk;
    }
    case Outcome::Kind::Unreadable:
      return fail(kUnreadable, outcome.reason);
    case Outcome::Kind::Refused:
      if (outcome.outputExists)
        return fail(kRefused, outcome.reason + "; give --force to replace it");
      return fail(kRefused, withSuggestion(outcome.reason, outcome.suggestion));
    case Outcome::Kind::WriteFailed:
      return fail(kWriteFailed, outcome.reason);
    case Outcome::Kind::Cancelled:
      return interruptedExit();
  }
  return kOk;
}

QString bytes(std::int64_t count) { return limits::humanBytes(static_cast<double>(count)); }

int runInfo(const QString& kind, const QStringList& arguments) {
  Command command("info " + kind, "Prints what sharing with this scheme takes.");
  addSchemeOptions(command.parser, kind);
  command.parser.addPositionalArgument("SECRET", "Optional: the secret picture, for sizes.",
                                       "[SECRET]");
  command.parser.addOption(
      {"preview", "Write the secret as it will be shared (fitted and converted) to OUT.png.",
       "OUT"});
  command.parser.addOption({"force", "Replace the --preview file if it exists (never SECRET)."});
  command.parser.process(arguments);
  if (const QString repeated = repeatedOption(command.parser); !repeated.isEmpty())
    return fail(kUsage, repeated);
  const QStringList positional = command.parser.positionalArguments();
  if (positional.size() > 1) return fail(kUsage, "give at most one SECRET picture");
  SchemeRequest request = schemeFor(kind, command.parser);
  if (request.error != kOk) return fail(request.error, request.message);
  // The standard construction's figures come first, always; the optimum is
  // added to them.
  std::unique_ptr<VCryptScheme> optimal;
  if (kind == "kofn" && command.parser.isSet("optimal")) {
    optimal = std::move(request.scheme);
    const auto* best = static_cast<const OptimalThreshold*>(optimal.get());
    request.scheme = std::make_unique<KausN>(
        static_cast<std::uint32_t>(command.parser.value("k").toInt()), best->participantCount());
  }
  if (const QString problem = applyShareOptions(command.parser, *request.scheme);
      !problem.isEmpty())
    return fail(kUsage, problem);
  if (command.parser.isSet("preview")) {
    if (positional.isEmpty()) return fail(kUsage, "--preview needs the SECRET picture");
    if (command.parser.value("preview").isEmpty())
      return fail(kUsage, "--preview needs a file name");
    if (const int failure = guardedOutput(command.parser.value("preview"), positional,
                                          command.parser.isSet("force"));
        failure != kOk)
      return failure;
  }
  QSize size;
  if (!positional.isEmpty()) {
    const PictureHeader header = readPictureHeader(positional.first());
    if (!header.ok())
      return fail(kUnreadable, QStringLiteral("The secret picture \"%1\" could not be read: %2.")
                                   .arg(positional.first(), header.problem));
    size = header.size;
  }
  const SharePlan plan = request.scheme->plan(command.parser.isSet("force-square"), size,
                                              [] { return progressLine(0, 0); });
  if (isatty(STDERR_FILENO)) std::fputs("\r                      \r", stderr);
  if (plan.cancelled) return interruptedExit();
  QTextStream out(stdout);
  out << "participants: " << plan.participants << Qt::endl;
  if (plan.layout == ShareLayout::SizeInvariant) {
    // No blocks: each pixel is one basis row, so what a group sees is a
    // matter of chance per pixel.
    out << "layout: size-invariant (shares the size of the secret)" << Qt::endl;
    out << "least favoured qualified group stacks black: "
        << QString::number(plan.whiteStacksBlack, 'g', 6) << " for white, "
        << QString::number(plan.blackStacksBlack, 'g', 6) << " for black" << Qt::endl;
    out << "contrast: " << QString::number(plan.relativeContrast, 'g', 6) << Qt::endl;
  } else {
    out << "pixel expansion: " << plan.builtExpansion << " built, " << plan.expansion
        << " after removing common rows" << Qt::endl;
    out << "block: " << plan.blockWidth << " x " << plan.blockHeight << Qt::endl;
    out << "relative contrast: " << QString::number(plan.relativeContrast, 'g', 6) << Qt::endl;
  }
  if (size.isValid()) {
    out << "secret: " << plan.secretSize.width() << " x " << plan.secretSize.height();
    if (plan.secretSize != size)
      out << " (fitted from " << size.width() << " x " << size.height() << ")";
    out << Qt::endl;
    out << "share: " << plan.shareWidth << " x " << plan.shareHeight << ", "
        << bytes(plan.shareFileBytes) << " each as " << shareFormatName(plan.format) << Qt::endl;
    out << "memory: " << bytes(plan.memoryBytes) << " of " << bytes(plan.memoryBudget) << Qt::endl;
    out << "within budget: " << (plan.withinBudget ? "yes" : "no") << Qt::endl;
  }
  if (!plan.withinBudget) out << "refused: " << withSuggestion(plan) << Qt::endl;
  if (command.parser.isSet("preview")) {
    QString why;
    const QImage secretPicture = readPicture(positional.first(), &why);
    if (secretPicture.isNull())
      return fail(kUnreadable, QStringLiteral("The secret picture \"%1\" could not be read: %2.")
                                   .arg(positional.first(), why));
    const QString name = command.parser.value("preview");
    if (stopToken.cancelled()) return interruptedExit();
    if (!saveRecovered(convertSecret(secretPicture, request.scheme->conversion()), name, &why))
      return fail(kWriteFailed, QStringLiteral("\"%1\" could not be written: %2").arg(name, why));
    out << "preview: " << name << Qt::endl;
  }
  if (optimal) {
    const ThresholdOptimum& best = static_cast<const OptimalThreshold*>(optimal.get())->optimum();
    if (!best.solved) return fail(kRefused, best.problem);
    out << "optimal contrast: " << best.contrast.text() << " ("
        << QString::number(best.contrast.value(), 'g', 6) << ")" << Qt::endl;
    out << "optimal pixel expansion: ";
    if (best.expansion == 0) {
      out << "more than 2^64";
    } else {
      out << best.expansion;
    }
    if (best.expansion == 0 || best.expansion > OptimalThreshold::kMaxExpansion) {
      out << ", over the limit of " << OptimalThreshold::kMaxExpansion
          << " for expanded shares (use --size-invariant)";
    }
    out << Qt::endl;
  }
  return kOk;
}

int runStack(const QStringList& arguments) {
  Command command("stack", "Stacks share pictures (black wins) and saves the stack as BMP.");
  command.parser.addOption({"zoom", "Enlarge the stack Z times (1 to 20).", "Z", "1"});
  addOutputOptions(command.parser, "The stacked picture; \".bmp\" is added when missing.", "OUT");
  command.parser.addPositionalArgument("SHARE", "Share pictures of equal size.", "SHARE...");
  command.parser.process(arguments);
  const SharesAndOutput given =
      sharesAndOutput(command.parser, "to stack", "-o OUT is missing", "-o needs a file name");
  if (given.failure != kOk) return given.failure;
  const QStringList& shares = given.shares;
  bool ok = false;
  const int zoom = command.parser.value("zoom").toInt(&ok);
  if (!ok || zoom < 1 || zoom > 20) return fail(kUsage, "--zoom takes a number from 1 to 20");
  // Shares that describe themselves are checked as a group first.
  const StackCheck check = checkStack(shares);
  if (!check.refusal.isEmpty()) return fail(kRefused, check.refusal);
  if (check.described) err() << "tessellon-cli: " << check.summary << Qt::endl;
  QByteArray name = given.output.toUtf8();
  if (!name.toLower().endsWith(".bmp")) name += ".bmp";
  const bool force = command.parser.isSet("force");
  if (const int failure = guardedOutput(QString::fromUtf8(name), shares, force); failure != kOk)
    return failure;
  Imposer imposer;
  for (const QString& share : shares) {
    if (stopToken.cancelled()) return interruptedExit();
    switch (imposer.addImageChecked(share.toUtf8())) {
      case Imposer::AddResult::Added:
        break;
      case Imposer::AddResult::Unreadable:
        return fail(kUnreadable, QStringLiteral("\"%1\" could not be read as a picture: %2")
                                     .arg(share, imposer.problem()));
      case Imposer::AddResult::TooLarge:
        return fail(kRefused, QStringLiteral("\"%1\": %2").arg(share, imposer.problem()));
      case Imposer::AddResult::SizeMismatch:
        return fail(
            kRefused,
            QStringLiteral("\"%1\" differs in size from \"%2\"").arg(share, shares.first()));
    }
  }
  imposer.setZoom(static_cast<std::uint16_t>(zoom));
  if (imposer.effectiveZoom() < zoom) {
    err() << "tessellon-cli: zoom lowered to " << imposer.effectiveZoom()
          << " to keep the stacked picture within memory" << Qt::endl;
  }
  if (stopToken.cancelled()) return interruptedExit();
  QString why;
  if (!imposer.saveImage(name, &why, force))
    return fail(
        kWriteFailed,
        QStringLiteral("\"%1\" could not be written: %2").arg(QString::fromUtf8(name), why));
  QTextStream(stdout) << QString::fromUtf8(name) << Qt::endl;
  return kOk;
}

int runPrint(const QStringList& arguments) {
  Command command("print",
                  "Writes share pictures as a print-ready PDF: a page each, every share at the "
                  "same place, each pixel an exact square, with registration marks.");
  addOutputOptions(command.parser, "The PDF.", "OUT.pdf");
  addPrintOptions(command.parser);
  command.parser.addPositionalArgument("SHARE", "Share pictures of equal size.", "SHARE...");
  command.parser.process(arguments);
  const SharesAndOutput given =
      sharesAndOutput(command.parser, "to print", "-o OUT.pdf is missing", "-o OUT.pdf is missing");
  if (given.failure != kOk) return given.failure;
  const QStringList& shares = given.shares;
  QString problem;
  const auto options = printOption(command.parser, &problem);
  if (!options) return fail(kUsage, problem);
  const QString& name = given.output;
  if (const int failure = guardedOutput(name, shares, command.parser.isSet("force"));
      failure != kOk)
    return failure;
  QSize size;
  if (const int failure = checkShareHeaders(shares, &size); failure != kOk) return failure;
  // The same set checks as stack and recover: shares of two sets, one
  // participant twice or a damaged description make no print.
  const StackCheck check = checkStack(shares);
  if (!check.refusal.isEmpty()) return fail(kRefused, check.refusal);
  const PrintPlan plan = planPrint(size, *options);
  if (!plan.fits) return fail(kRefused, plan.refusal);
  QString why;
  if (!writeSharePdf(shares, *options, name, &why, stopToken.stillGoing())) {
    if (stopToken.cancelled()) return interruptedExit();
    return fail(kWriteFailed, QStringLiteral("\"%1\" could not be written: %2").arg(name, why));
  }
  err() << "tessellon-cli: " << shares.size() << " pages, " << QString::number(plan.dotMm, 'g', 4)
        << " mm a pixel, " << (plan.landscape ? "landscape" : "portrait") << Qt::endl;
  QTextStream(stdout) << name << Qt::endl;
  return kOk;
}

int runRecover(const QStringList& arguments) {
  Command command("recover",
                  "Recovers the secret from a qualified group of shares that describe "
                  "themselves, exactly, and writes it as a 1-bit PNG (or BMP).");
  addOutputOptions(command.parser,
                   "The recovered picture; \".png\" is added unless it ends in .png or .bmp.",
                   "OUT");
  command.parser.addOption({"smooth",
                            "For shares the size of the secret that cannot be recovered exactly: "
                            "write the share of black in each R x R window of the stack as grey.",
                            "R"});
  command.parser.addPositionalArgument("SHARE", "Shares of one set.", "SHARE...");
  command.parser.process(arguments);
  const SharesAndOutput given = sharesAndOutput(command.parser, "to recover from",
                                                "-o OUT is missing", "-o needs a file name");
  if (given.failure != kOk) return given.failure;
  const QStringList& shares = given.shares;
  QString name = given.output;
  int smooth = 0;
  if (command.parser.isSet("smooth")) {
    QString problem;
    smooth = number(command.parser, "smooth", 1, 99, &problem);
    if (!problem.isEmpty()) return fail(kUsage, problem);
  }
  const QString lower = name.toLower();
  if (!lower.endsWith(".png") && !lower.endsWith(".bmp")) name += ".png";
  if (const int failure = guardedOutput(name, shares, command.parser.isSet("force"));
      failure != kOk)
    return failure;
  if (const int failure = checkShareHeaders(shares, nullptr); failure != kOk) return failure;
  const Recovered recovered = recoverSecret(shares, smooth, &stopToken);
  if (recovered.cancelled) return interruptedExit();
  if (!recovered.summary.isEmpty()) err() << "tessellon-cli: " << recovered.summary << Qt::endl;
  if (recovered.picture.isNull()) return fail(kRefused, recovered.refusal);
  if (!recovered.exact)
    err() << "tessellon-cli: not exact: the share of black in each " << smooth << " x " << smooth
          << " window of the stack" << Qt::endl;
  if (stopToken.cancelled()) return interruptedExit();
  QString why;
  if (!saveRecovered(recovered.picture, name, &why))
    return fail(kWriteFailed, QStringLiteral("\"%1\" could not be written: %2").arg(name, why));
  QTextStream(stdout) << name << Qt::endl;
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C stops a request cleanly: the core then writes nothing.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  std::signal(SIGHUP, onInterrupt);
  // A file-size limit fails the write with EFBIG, which is reported like
  // any other write error, instead of killing the program without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Printing lays out text, which needs the toolkit's fonts and so a
  // (windowless) GUI application; everything else runs on the core alone.
  bool prints = false;
  for (int i = 1; i < argc; ++i)
    prints = prints || std::strcmp(argv[i], "print") == 0 || std::strcmp(argv[i], "--pdf") == 0;
  if (prints && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> application =
      prints ? std::make_unique<QGuiApplication>(argc, argv)
             : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication& app = *application;
  QCoreApplication::setApplicationName("tessellon-cli");
  QCoreApplication::setApplicationVersion(TESSELLON_VERSION);
  QStringList arguments = app.arguments();
  const QString first = arguments.value(1);
  if (first == "--version" || first == "-v") {
    QTextStream(stdout) << "tessellon-cli " << TESSELLON_VERSION << Qt::endl;
    return kOk;
  }
  if (first.isEmpty()) {
    err() << kUsageText << Qt::flush;
    return kUsage;
  }
  if (first == "--help" || first == "-h" || first == "help") {
    QTextStream(stdout) << kUsageText << Qt::flush;
    return kOk;
  }
  const QString program = arguments.takeFirst();
  const QString verb = arguments.takeFirst();
  if (verb == "stack") return runStack(QStringList{program} + arguments);
  if (verb == "recover") return runRecover(QStringList{program} + arguments);
  if (verb == "print") return runPrint(QStringList{program} + arguments);
  if (verb == "share" || verb == "info") {
    const QString kind = arguments.value(0);
    if (kind.isEmpty() || kind.startsWith('-')) {
      if (kind == "--help" || kind == "-h") {
        QTextStream(stdout) << kUsageText << Qt::flush;
        return kOk;
      }
      return fail(kUsage, verb + " needs a scheme: kofk, kofn or gas\n" + kUsageText);
    }
    if (kind != "kofk" && kind != "kofn" && kind != "gas")
      return fail(kUsage, QStringLiteral("unknown scheme \"%1\": use kofk, kofn or gas").arg(kind));
    arguments.removeFirst();
    return verb == "share" ? runShare(kind, QStringList{program} + arguments)
                           : runInfo(kind, QStringList{program} + arguments);
  }
  return fail(kUsage, QStringLiteral("unknown command \"%1\"\n").arg(verb) + kUsageText);
}
