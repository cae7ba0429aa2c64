// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark program: prints tables of figures measured in one run.
//
// Each measured case runs in a child process of its own (this program
// started again with --case ...), so that its peak memory is its own and a
// case that fails cannot disturb the others. Times are the best of a few
// runs; the ratios compare figures taken moments apart on the same machine.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/files/picturefile.h"
#include "core/files/planereader.h"
#include "core/print/printlayout.h"
#include "core/scheme/contrastoptimum.h"
#include "core/scheme/gasvcs.h"
#include "core/scheme/kausn.h"
#include "core/scheme/nausn.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/sharejob.h"
#include "core/sharing/sharepainter.h"
#include "core/wayback/filejobs.h"
#include "core/wayback/imposer.h"
#include "core/wayback/unscan.h"
#include "tests/support/scansim.h"
#include "tests/support/testpictures.h"

namespace {

using Clock = std::chrono::steady_clock;

// Rows that could not measure what they name: each says why in its own
// row, and the benchmark exits non-zero when there is any.
int failedRows = 0;

std::string failedRow(const std::string& why) {
  ++failedRows;
  return "failed: " + (why.empty() ? std::string("no reason given") : why);
}

double secondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A secret of random black and white pixels, the worst case for nothing.
QString makeSecret(const QString& dir, int width, int height) {
  QImage secret(width, height, QImage::Format_RGB32);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      secret.setPixel(x, y, (state >> 31) ? 0xFF000000u : 0xFFFFFFFFu);
    }
  }
  // Both colours always: a secret of one colour is refused, not shared.
  if (width * height >= 2 && secret.pixel(0, 0) == secret.pixel(width - 1, height - 1))
    secret.setPixel(0, 0, ~secret.pixel(width - 1, height - 1) | 0xFF000000u);
  const QString name = dir + "/secret.png";
  secret.save(name);
  return name;
}

// --- cases, run in a child process; print one line "seconds" -------------

std::optional<ShareFormat> formatNamed(const std::string& name) {
  return shareFormatFromName(QString::fromStdString(name));
}

int caseKofK(const std::string& format, int n, int width, int height, bool invariant = false) {
  QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
  const QString secret = makeSecret(dir.path(), width, height);
  ShareRequest request;
  request.scheme = {SchemeParameters::Kind::KofK, n, n, {}, false};
  request.secretFile = secret;
  request.format = *formatNamed(format);
  if (invariant) request.layout = ShareLayout::SizeInvariant;
  ShareJobResult result;
  const double s = secondsOf([&] { result = runShareRequest(request); });
  if (!result.outcome.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(result.outcome.reason));
    return 1;
  }
  std::printf("%.6f\n", s);
  return 0;
}

// `bytes` written to `name` with plain sequential writes of `block`.
void writeFloorFile(const char* name, std::int64_t bytes, const std::vector<char>& block) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::int64_t left = bytes;
  while (left > 0) {
    const auto chunk = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size())));
    if (::write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk)) break;
    left -= static_cast<std::int64_t>(chunk);
  }
  ::close(fd);
}

// The disk floor: the same number of bytes as the shares of a request,
// written to files in the same folder with plain sequential writes of 1 MB.
int caseFloor(const std::string& format, int n, int width, int height) {
  QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
  NausN scheme(static_cast<std::uint32_t>(n));
  scheme.setShareFormat(*formatNamed(format));
  const SharePlan plan = scheme.plan(false, QSize(width, height));
  std::vector<char> block(1 << 20, 'x');
  const double s = secondsOf([&] {
    for (int i = 0; i < n; ++i) {
      const QByteArray name = QFile::encodeName(dir.path() + QStringLiteral("/Floor%1").arg(i));
      writeFloorFile(name.constData(), plan.shareFileBytes, block);
    }
  });
  std::printf("%.6f\n", s);
  return 0;
}

// Painting alone: the bit planes of a k-out-of-k request, no files.
int casePaint(int n, int width, int height) {
  QTemporaryDir dir;
  const QImage secretPicture(makeSecret(dir.path(), width, height));
  NausN scheme(static_cast<std::uint32_t>(n));
  const SharePlan plan = scheme.plan(false, QSize(width, height));
  const Matrix* white = nullptr;
  const Matrix* black = nullptr;
  scheme.getBasisMatrices(white, black);
  const std::uint32_t cells = plan.blockWidth * plan.blockHeight;
  auto padded = [&](const Matrix& m) {
    std::vector<std::uint64_t> rows(cells - m.rows(), (std::uint64_t{1} << n) - 1);
    for (std::uint32_t r = 0; r < m.rows(); ++r) {
      std::uint64_t mask = 0;
      for (std::uint32_t c = 0; c < m.cols(); ++c) {
        std::int32_t v = 0;
        m.get(r, c, v);
        if (v == 1) mask |= std::uint64_t{1} << c;
      }
      rows.push_back(mask);
    }
    return rows;
  };
  const std::vector<std::uint64_t> whiteRows = padded(*white);
  const std::vector<std::uint64_t> blackRows = padded(*black);
  const SecretBits bits(secretPicture, &isPureBlack);
  PaintJob job;
  job.white = &whiteRows;
  job.black = &blackRows;
  job.participants = static_cast<std::uint32_t>(n);
  job.blockWidth = plan.blockWidth;
  job.blockHeight = plan.blockHeight;
  job.secret = &bits;
  std::vector<ShareCanvas> shares;
  const double s = secondsOf([&] { shares = paintShares(job); });
  std::printf("%.6f\n", s);
  return shares.empty() ? 1 : 0;
}

// Building and reducing a k-out-of-n basis, as info and writeShares do.
int caseKofN(int k, int n) {
  SharePlan plan;
  const double s = secondsOf([&] {
    KausN scheme(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n));
    plan = scheme.plan(false);
  });
  std::printf("%.6f %u\n", s, plan.expansion);
  return 0;
}

int caseGas(const std::string& which);
int caseWayBack(const std::string& job, const std::string& folder, const std::string& output);
int caseMakeSet(const std::string& folder, int participants, int side, const std::string& format);
int caseReadFloor(const std::string& folder, const std::string& output, std::int64_t bytes);
int casePdf();

int runCase(const std::vector<std::string>& args) {
  const std::string& name = args[0];
  auto num = [&](std::size_t i) { return std::stoi(args.at(i)); };
  if (name == "kofk") return caseKofK(args.at(1), num(2), num(3), num(4));
  if (name == "floor") return caseFloor(args.at(1), num(2), num(3), num(4));
  if (name == "invariant") return caseKofK(args.at(1), num(2), num(3), num(4), true);
  if (name == "paint") return casePaint(num(1), num(2), num(3));
  if (name == "kofn") return caseKofN(num(1), num(2));
  if (name == "pdf") return casePdf();
  if (name == "idle") {
    std::printf("0\n");
    return 0;
  }
  if (name == "gas") return caseGas(args.at(1));
  if (name == "makeset") return caseMakeSet(args.at(1), num(2), num(3), args.at(4));
  if (name == "wayback") return caseWayBack(args.at(1), args.at(2), args.at(3));
  if (name == "readfloor") return caseReadFloor(args.at(1), args.at(2), std::stoll(args.at(3)));
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  return 2;
}

// --- the parent: runs cases as children and prints tables ---------------

struct Measured {
  bool ok = false;
  double seconds = 0;
  double peakMb = 0;
  std::string error;  // why not, when not ok
};

// Runs this program again with --case and the arguments; gives what it
// printed and its peak memory. posix_spawn does not copy this process's
// memory into the child, so the peak is the case's own.
struct Child {
  bool ok = false;
  std::string output;
  std::string error;  // the last line the case wrote to standard error
  double peakMb = 0;
};

Child runChild(const char* self, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  // The case's reason for failing goes to a file: read after it ends, it
  // cannot block the child the way a second pipe read after the first can.
  FILE* errors = std::tmpfile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (errors) posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--case")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  Child result;
  if (spawned != 0) {
    close(out[0]);
    if (errors) std::fclose(errors);
    result.error = "the case could not be started";
    return result;
  }
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0)
    result.output.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !result.output.empty();
  result.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  if (errors) {
    std::rewind(errors);
    // The last line: the toolkit may have said something of its own first.
    char line[512] = {};
    while (std::fgets(line, sizeof line, errors)) {
      std::string text = line;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (!text.empty()) result.error = text;
    }
    std::fclose(errors);
  }
  if (!result.ok && result.error.empty())
    result.error = WIFSIGNALED(status)
                       ? "the case was killed by signal " + std::to_string(WTERMSIG(status))
                       : "the case printed no figure";
  return result;
}

Measured measure(const char* self, const std::vector<std::string>& args) {
  const Child child = runChild(self, args);
  Measured m;
  m.ok = child.ok;
  if (m.ok) m.seconds = std::stod(child.output);
  m.peakMb = child.peakMb;
  m.error = child.error;
  return m;
}

// Best of `runs` measurements (by time); peak memory of the best.
Measured best(const char* self, const std::vector<std::string>& args, int runs) {
  Measured result;
  for (int i = 0; i < runs; ++i) {
    Measured m = measure(self, args);
    if (!m.ok) return m;
    if (!result.ok || m.seconds < result.seconds) result = m;
  }
  return result;
}

double baselineMb(const char* self) { return measure(self, {"idle"}).peakMb; }

// Best of `runs` for each side, the two sides measured alternately.
std::pair<Measured, Measured> alternately(const char* self, const std::vector<std::string>& a,
                                          const std::vector<std::string>& b, int runs) {
  Measured first;
  Measured second;
  for (int trial = 0; trial < runs; ++trial) {
    const Measured x = measure(self, a);
    const Measured y = measure(self, b);
    if (!first.ok || (x.ok && x.seconds < first.seconds)) first = x;
    if (!second.ok || (y.ok && y.seconds < second.seconds)) second = y;
  }
  return {first, second};
}

double planeMb(int n, int width, int height) {
  NausN scheme(static_cast<std::uint32_t>(n));
  const SharePlan plan = scheme.plan(false, QSize(width, height));
  return static_cast<double>(n) * static_cast<double>(plan.shareWidth) *
         static_cast<double>(plan.shareHeight) / 8.0 / 1048576.0;
}

void shareTable(const char* self) {
  const double base = baselineMb(self);
  std::printf("\n## 24-bit BMP shares against the disk floor, k out of k, 1024 x 1024 secret\n\n");
  std::printf(
      "| n | share size | writeShares s | disk floor s | ratio | peak MB | planes + 64 MB |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  for (int n : {2, 3, 4, 8}) {
    const std::string ns = std::to_string(n);
    const auto [shares, floor] = alternately(self, {"kofk", "bmp", ns, "1024", "1024"},
                                             {"floor", "bmp", ns, "1024", "1024"}, n == 8 ? 3 : 5);
    NausN scheme(static_cast<std::uint32_t>(n));
    const SharePlan plan = scheme.plan(false, QSize(1024, 1024));
    std::printf("| %d | %lld x %lld | %.3f | %.3f | %.2f | %.0f | %.0f |\n", n,
                static_cast<long long>(plan.shareWidth), static_cast<long long>(plan.shareHeight),
                shares.seconds, floor.seconds, shares.seconds / floor.seconds, shares.peakMb - base,
                planeMb(n, 1024, 1024) + 64);
    std::fflush(stdout);
  }
  std::printf("\n## Formats, k out of k among 8, 1024 x 1024 secret (12288 x 11264 shares)\n\n");
  std::printf("| format | writeShares s | x faster than 24-bit | one file MB | peak MB |\n");
  std::printf("|---|---|---|---|---|\n");
  std::vector<std::pair<std::string, Measured>> formats;
  for (int trial = 0; trial < 3; ++trial) {
    for (const char* f : {"bmp", "bmp1", "png"}) {
      const Measured m = measure(self, {"kofk", f, "8", "1024", "1024"});
      auto it = std::find_if(formats.begin(), formats.end(), [&](auto& e) { return e.first == f; });
      if (it == formats.end()) {
        formats.emplace_back(f, m);
      } else if (m.ok && m.seconds < it->second.seconds) {
        it->second = m;
      }
    }
  }
  const double bmp = formats[0].second.seconds;
  for (const auto& [name, m] : formats) {
    NausN scheme(8);
    scheme.setShareFormat(*formatNamed(name));
    const SharePlan plan = scheme.plan(false, QSize(1024, 1024));
    std::printf("| %s | %.3f | %.1f | %.1f | %.0f |\n", name.c_str(), m.seconds, bmp / m.seconds,
                static_cast<double>(plan.shareFileBytes) / 1048576.0, m.peakMb - base);
  }
  const Measured paint = best(self, {"paint", "8", "1024", "1024"}, 3);
  std::printf("\nPainting alone (n = 8, 1024 x 1024, two threads): %.3f s.\n", paint.seconds);
  // Two pixels, one of each colour: a secret of one colour is refused.
  const Measured twenty = best(self, {"kofk", "bmp", "20", "2", "1"}, 1);
  if (twenty.ok) {
    std::printf("k out of k, n = 20 on a 2 x 1 secret (725 x 724 block): %.2f s, peak %.0f MB\n",
                twenty.seconds, twenty.peakMb - base);
  } else {
    std::printf("k out of k, n = 20 on a 2 x 1 secret: %s\n", failedRow(twenty.error).c_str());
  }
  std::printf("(peaks are above the program's footprint without work, %.0f MB)\n", base);
}

// A PDF of 8 shares of a 340 x 340 secret shared 2 out of 8 (expanded:
// 1020 x 1020 shares, the largest that print on A4 at the least dot that
// prints, 4 printer dots), against the same shares as PNG.
int casePdf() {
  QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
  const QString secret = makeSecret(dir.path(), 340, 340);
  KausN scheme(2, 8);
  scheme.setShareFormat(ShareFormat::Png);
  scheme.setSecretFile(secret.toUtf8());
  const ShareResult shares = scheme.writeShares(false);
  if (!shares.ok()) {
    std::fprintf(stderr, "the shares could not be written\n");
    return 1;
  }
  std::int64_t pngBytes = 0;
  for (const QString& f : shares.files) pngBytes += QFileInfo(f).size();
  PrintOptions options;
  options.fit = true;
  Outcome written;
  const QString pdf = dir.path() + "/shares.pdf";
  const double s = secondsOf([&] { written = writeSharePdf(shares.files, options, pdf); });
  if (!written.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(written.reason));
    return 1;
  }
  std::printf("%.6f %lld %lld\n", s, static_cast<long long>(QFileInfo(pdf).size()),
              static_cast<long long>(pngBytes));
  return 0;
}

void pdfTable(const char* self) {
  std::printf("\n## PDF of 8 shares (2 of 8, 340 x 340 secret, 1020 x 1020 shares)\n\n");
  Child best;
  double seconds = 1e9;
  long long pdfBytes = 0, pngBytes = 0;
  std::string why;
  for (int run = 0; run < 3; ++run) {
    const Child child = runChild(self, {"pdf"});
    if (!child.ok) why = child.error;
    double s = 0;
    long long a = 0, b = 0;
    if (child.ok && std::sscanf(child.output.c_str(), "%lf %lld %lld", &s, &a, &b) == 3 &&
        s < seconds) {
      seconds = s;
      pdfBytes = a;
      pngBytes = b;
    }
  }
  std::printf("| PDF s | PDF MB | 8 PNG shares MB | PDF / PNG |\n|---|---|---|---|\n");
  if (pngBytes <= 0) {
    std::printf("| %s | | | |\n", failedRow(why).c_str());
    return;
  }
  std::printf("| %.3f | %.1f | %.1f | %.2f |\n", seconds, pdfBytes / 1048576.0,
              pngBytes / 1048576.0, static_cast<double>(pdfBytes) / pngBytes);
}

// Turning a 4000 x 3000 colour photo into the secret, best of 5.
void conversionTable() {
  std::printf("\n## Converting a 4000 x 3000 colour picture (best of 5)\n\n");
  std::printf("| conversion | seconds |\n|---|---|\n");
  QImage photo(4000, 3000, QImage::Format_RGB32);
  std::uint32_t state = 99;
  for (int y = 0; y < 3000; ++y) {
    auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
    for (int x = 0; x < 4000; ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = qRgb((x / 16) % 256, (y / 12) % 256, static_cast<int>(state >> 24));
    }
  }
  struct Case {
    const char* label;
    Conversion conversion;
  };
  Conversion dither;
  dither.mode = Conversion::Mode::Dither;
  Conversion fitted = dither;
  fitted.maxSize = QSize(1000, 1000);
  Conversion threshold;
  threshold.mode = Conversion::Mode::Threshold;
  const Case cases[] = {{"dither, full size", dither},
                        {"fit into 1000 x 1000 + dither", fitted},
                        {"threshold, full size", threshold}};
  for (const Case& c : cases) {
    double best = 1e9;
    for (int run = 0; run < 5; ++run)
      best = std::min(best, secondsOf([&] { convertSecret(photo, c.conversion); }));
    std::printf("| %s | %.3f |\n", c.label, best);
  }
}

// The head of a table with a row per k and a column per n, 2 to 20.
void printKByNHeader() {
  std::printf("| k \\ n |");
  for (int n = 2; n <= 20; ++n) std::printf(" %d |", n);
  std::printf("\n|---|");
  for (int n = 2; n <= 20; ++n) std::printf("---|");
  std::printf("\n");
}

// A table with a row per k and a column per n, 2 to 20: its head, then
// `cell(k, n)` for every n >= k (it prints " ... |"), blank cells below.
template <typename Cell>
void forEachKByNCell(Cell cell) {
  printKByNHeader();
  for (int k = 2; k <= 20; ++k) {
    std::printf("| %d |", k);
    for (int n = 2; n <= 20; ++n) {
      if (n < k) {
        std::printf(" |");
      } else {
        cell(k, n);
      }
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

// The best contrast of every k out of n the dialog allows, solved and
// checked exactly, beside the standard construction's.
void optimalTable() {
  std::printf("\n## Best contrast k out of n: optimum / standard construction\n\n");
  std::printf(
      "Each cell: the optimal contrast as a fraction, and how many times the standard\n"
      "construction's it is.\n\n");
  double slowest = 0;
  int slowK = 0, slowN = 0;
  forEachKByNCell([&](int k, int n) {
    ThresholdOptimum best;
    double seconds = 1e9;
    for (int run = 0; run < 3; ++run) {
      seconds = std::min(seconds, secondsOf([&] {
                           best = solveOptimalThreshold(static_cast<std::uint32_t>(k),
                                                        static_cast<std::uint32_t>(n));
                         }));
    }
    if (seconds > slowest) {
      slowest = seconds;
      slowK = k;
      slowN = n;
    }
    KausN standard(static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(n));
    const double ours = standard.plan(false).relativeContrast;
    if (!best.solved()) {
      std::printf(" %s |", failedRow(best.outcome.reason.toStdString()).c_str());
      return;
    }
    std::printf(" %s x%.1f |", qPrintable(best.contrast.text()), best.contrast.value() / ours);
  });
  std::printf("\nSlowest solve and exact check: %d out of %d, %.1f ms.\n", slowK, slowN,
              slowest * 1000);
}

// Sub-pixels of the best-contrast basis: every column of the best weight
// classes (as before the small bases) against the smallest known now.
void smallBasisTable() {
  std::printf("\n## Best contrast k out of n: sub-pixels, weight classes / smallest known\n\n");
  std::printf(
      "Each cell: the weight classes' expansion / the expansion \"Best contrast\" builds "
      "now, then how: D a design (Hadamard or Paley), I the integer program, W the weight "
      "classes; ! where no smaller basis reaches the contrast (proven). - : more than "
      "2^64.\n\n");
  forEachKByNCell([&](int k, int n) {
    const auto kk = static_cast<std::uint32_t>(k);
    const auto nn = static_cast<std::uint32_t>(n);
    const ThresholdOptimum best = solveOptimalThreshold(kk, nn);
    if (!best.solved()) {
      std::printf(" %s |", failedRow(best.outcome.reason.toStdString()).c_str());
      return;
    }
    const OptimalBasisFacts facts = optimalBasisFacts(kk, nn, best);
    const auto count = [](std::uint64_t m) {
      return m == 0 ? std::string("-") : std::to_string(m);
    };
    const char how = facts.construction.endsWith(QLatin1String("design"))     ? 'D'
                     : facts.construction == QLatin1String("integer program") ? 'I'
                                                                              : 'W';
    std::printf(" %s / %s %c%s |", count(best.expansion).c_str(), count(facts.expansion).c_str(),
                how, facts.proven ? "!" : "");
  });
}

// Shares the size of the secret: k out of k on a 4096 x 4096 secret.
void invariantTable(const char* self) {
  const double base = baselineMb(self);
  std::printf("\n## Shares the size of the secret, k out of k, 4096 x 4096 secret\n\n");
  std::printf("| n | format | writeShares s | peak MB |\n|---|---|---|---|\n");
  for (int n : {8, 20}) {
    for (const char* format : {"bmp1", "png"}) {
      const Measured m = best(self, {"invariant", format, std::to_string(n), "4096", "4096"}, 3);
      std::printf("| %d | %s | %.3f | %.0f |\n", n, format, m.seconds, m.peakMb - base);
      std::fflush(stdout);
    }
  }
  std::printf("\n(the secret is read and converted inside the time: a 4096 x 4096 PNG)\n");
}

// Pixel expansion after reduction, build-and-reduce time and peak memory of
// every k out of n the dialog allows, each in a child process.
void thresholdTable(const char* self) {
  const double base = baselineMb(self);
  std::printf("\n## k out of n: m after reduction / build and reduce ms / peak MB\n\n");
  double slowest = 0;
  double heaviest = 0;
  int slowK = 0, slowN = 0, heavyK = 0, heavyN = 0;
  forEachKByNCell([&](int k, int n) {
    const Child child = runChild(self, {"kofn", std::to_string(k), std::to_string(n)});
    double seconds = 0;
    unsigned m = 0;
    if (!child.ok || std::sscanf(child.output.c_str(), "%lf %u", &seconds, &m) != 2) {
      std::printf(" %s |", failedRow(child.error).c_str());
      return;
    }
    const double peak = std::max(0.0, child.peakMb - base);
    if (seconds > slowest) {
      slowest = seconds;
      slowK = k;
      slowN = n;
    }
    if (peak > heaviest) {
      heaviest = peak;
      heavyK = k;
      heavyN = n;
    }
    std::printf(" %u / %.0f / %.0f |", m, seconds * 1000, peak);
  });
  std::printf(
      "\nSlowest: %d out of %d, %.0f ms. Most memory: %d out of %d, %.0f MB above the "
      "footprint (%.0f MB).\n",
      slowK, slowN, slowest * 1000, heavyK, heavyN, heaviest, base);
}

int caseGas(const std::string& which) {
  AccessStructure s;
  if (which.rfind("t", 0) == 0) {
    const auto slash = which.find('/');
    s = thresholdStructure(std::stoi(which.substr(1, slash - 1)),
                           std::stoi(which.substr(slash + 1)));
  } else if (which == "pairs2-t") {
    // Pairs (1,2), (3,4), ... : t = 2^(pairs).
    s = AccessStructure::fromSets({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
  } else if (which.rfind("star", 0) == 0) {
    // Participant 1 with any other, or all the others together.
    const int n = std::stoi(which.substr(4));
    ParticipantSet rest;
    for (int p = 2; p <= n; ++p) {
      s.addQualifiedSet({1, p});
      rest.insert(p);
    }
    s.addQualifiedSet(rest);
  } else if (which.rfind("chain", 0) == 0) {
    const int n = std::stoi(which.substr(5));
    for (int p = 1; p < n; ++p) s.addQualifiedSet({p, p + 1});
  }
  if (const auto refusal = GasVCS::refusal(s)) {
    std::printf("refused %zu\n",
                s.maximalForbiddenSets(1 << 20) ? s.maximalForbiddenSets().size() : 0);
    return 0;
  }
  GasVCS scheme(s);
  SharePlan plan;
  const double seconds = secondsOf([&] { plan = scheme.plan(false); });
  std::printf("%.6f %zu %u %u %u %u\n", seconds, s.maximalForbiddenSets().size(), plan.participants,
              plan.builtExpansion, plan.expansion, plan.blockWidth * plan.blockHeight);
  return 0;
}

void gasTable(const char* self) {
  std::printf("\n## General access structures: basis built and reduced\n\n");
  std::printf("| structure | n | t | rows built | m | block | seconds | peak MB |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"t2/4", "2 of 4"},
      {"t3/4", "3 of 4"},
      {"t2/5", "2 of 5"},
      {"t3/5", "3 of 5"},
      {"t4/5", "4 of 5"},
      {"t2/6", "2 of 6"},
      {"t3/6", "3 of 6"},
      {"t4/6", "4 of 6"},
      {"t2/7", "2 of 7"},
      {"t3/7", "3 of 7"},
      {"t5/7", "5 of 7"},
      {"t6/7", "6 of 7"},
      {"chain8", "chain 1-2, 2-3, ..., 7-8"},
      {"star12", "1 with anyone, or 2..12 together"},
      {"pairs2-t", "pairs 1-2, 3-4, 5-6, 7-8"},
      {"t2/20", "2 of 20"},
      {"t2/21", "2 of 21"},
      {"t2/22", "2 of 22"},
      {"t2/23", "2 of 23"},
  };
  for (const auto& [id, label] : cases) {
    // The child's line: seconds t n built m block.
    const Child child = runChild(self, {"gas", id});
    const char* buffer = child.output.c_str();
    const auto got = static_cast<ssize_t>(child.output.size());
    const double peakMb = child.peakMb;
    double seconds = 0;
    unsigned t = 0, n = 0, built = 0, m = 0, block = 0;
    if (got > 0 && std::sscanf(buffer, "refused %u", &t) == 1) {
      std::printf("| %s | | %u | refused: over %u forbidden sets | | | | |\n", label.c_str(), t,
                  GasVCS::kMaxForbiddenSets);
      continue;
    }
    if (got <= 0 ||
        std::sscanf(buffer, "%lf %u %u %u %u %u", &seconds, &t, &n, &built, &m, &block) != 6) {
      std::printf("| %s | %s |\n", label.c_str(), failedRow(child.error).c_str());
      continue;
    }
    std::printf("| %s | %u | %u | %u | %u | %u | %.3f | %.0f |\n", label.c_str(), n, t, built, m,
                block, seconds, peakMb);
    std::fflush(stdout);
  }
}

// Refresh of the superimpose tool: stacking 2, 4 and 8 shares of
// 2000 x 2000 at zoom 1 and 4, against decoding the same files once.
void stackTable() {
  std::printf("\n## Superimposing 2000 x 2000 shares\n\n");
  std::printf(
      "| shares | decode once s | first refresh s | refresh zoom 1 s | refresh zoom 4 s |\n");
  std::printf("|---|---|---|---|---|\n");
  QTemporaryDir dir;
  QStringList files;
  for (int i = 0; i < 8; ++i) {
    QImage share(2000, 2000, QImage::Format_RGB32);
    std::uint32_t state = 77u + static_cast<std::uint32_t>(i);
    for (int y = 0; y < 2000; ++y) {
      auto* line = reinterpret_cast<QRgb*>(share.scanLine(y));
      for (int x = 0; x < 2000; ++x) {
        state = state * 1664525u + 1013904223u;
        line[x] = (state >> 31) ? 0xFF000000u : 0xFFFFFFFFu;
      }
    }
    files << dir.path() + QStringLiteral("/Share%1.bmp").arg(i + 1);
    share.save(files.last(), "BMP");
  }
  for (int count : {2, 4, 8}) {
    double decode = 1e9;
    for (int run = 0; run < 3; ++run) {
      decode = std::min(decode, secondsOf([&] {
                          for (int i = 0; i < count; ++i) std::ignore = readPicture(files[i]);
                        }));
    }
    Imposer imposer;
    const double first = secondsOf([&] {
      for (int i = 0; i < count; ++i) imposer.addImage(files[i].toUtf8());
      imposer.superimpose();
    });
    double zoom1 = 1e9;
    double zoom4 = 1e9;
    for (int run = 0; run < 3; ++run) {
      imposer.setZoom(1);
      zoom1 = std::min(zoom1, secondsOf([&] { imposer.superimpose(); }));
      imposer.setZoom(4);
      zoom4 = std::min(zoom4, secondsOf([&] { imposer.superimpose(); }));
    }
    std::printf("| %d | %.3f | %.3f | %.3f | %.3f |\n", count, decode, first, zoom1, zoom4);
    std::fflush(stdout);
  }
}

// --- the way back: stacking and recovering shares --------------------------

QStringList sharesIn(const std::string& folder) {
  QStringList names;
  const QDir dir(QString::fromStdString(folder));
  for (const QString& name : dir.entryList({"Share*"}, QDir::Files, QDir::Name))
    names << dir.filePath(name);
  return names;
}

// k-of-k shares (expanded blocks) of a random secret of side x side.
int caseMakeSet(const std::string& folder, int participants, int side, const std::string& format) {
  ShareRequest request;
  request.scheme = {SchemeParameters::Kind::KofK, participants, participants, {}, false};
  request.outputDirectory = QString::fromStdString(folder);
  QDir().mkpath(request.outputDirectory);
  request.secretFile = makeSecret(request.outputDirectory + "/..", side, side);
  request.format = *formatNamed(format);
  request.layout = ShareLayout::Expanded;
  const ShareJobResult made = runShareRequest(request);
  if (!made.outcome.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(made.outcome.reason));
    return 1;
  }
  std::printf("0\n");
  return 0;
}

// One way-back job on the shares of `folder`, written to `output`.
int caseWayBack(const std::string& job, const std::string& folder, const std::string& output) {
  const QStringList shares = sharesIn(folder);
  // A new file each time: one that replaces an earlier file is first made
  // durable, which would measure the disk rather than the job.
  QFile::remove(QString::fromStdString(output));
  FileJobResult result;
  double s = 0;
  if (job == "print") {
    PrintRequest request;
    request.shares = shares;
    request.output = QString::fromStdString(output);
    request.replace = Replace::Allowed;
    request.options.fit = true;
    s = secondsOf([&] { result = runPrintJob(request, JobControl()); });
  } else if (job == "recover") {
    RecoverRequest request;
    request.shares = shares;
    request.output = QString::fromStdString(output);
    request.replace = Replace::Allowed;
    s = secondsOf([&] { result = runRecoverJob(request, JobControl()); });
  } else {
    StackRequest request;
    request.shares = shares;
    request.output = QString::fromStdString(output);
    request.replace = Replace::Allowed;
    request.zoom = job == "stack2" ? 2 : 1;
    s = secondsOf([&] { result = runStackJob(request, JobControl()); });
  }
  if (!result.outcome.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(result.outcome.reason));
    return 1;
  }
  std::printf("%.6f\n", s);
  return 0;
}

// The floor of a way-back job: every share read with plain sequential
// reads of 1 MB, and as many bytes as the job wrote written likewise.
int caseReadFloor(const std::string& folder, const std::string& output, std::int64_t bytes) {
  const QStringList shares = sharesIn(folder);
  std::vector<char> block(1 << 20, 'x');
  const double s = secondsOf([&] {
    for (const QString& share : shares) {
      const int fd = ::open(QFile::encodeName(share).constData(), O_RDONLY);
      while (::read(fd, block.data(), block.size()) > 0) {
      }
      ::close(fd);
    }
    writeFloorFile(output.c_str(), bytes, block);
  });
  std::printf("%.6f\n", s);
  return 0;
}

void wayBackTable(const char* self) {
  struct Set {
    const char* what;
    int participants;
    int side;  // of the secret
    ShareFormat format;
  };
  // (a) 24-bit BMP shares of 4096 x 2048, (b) 1-bit PNG shares of 8000 x
  // 4000, (c) eight PNG shares of 14400 x 7200: k of k, expanded blocks.
  // (d): shares small enough to print on A4 at the least printable dot.
  const Set sets[] = {{"(a) 4 BMP 4096x2048", 4, 1024, ShareFormat::Bmp24},
                      {"(b) 4 PNG 8000x4000", 4, 2000, ShareFormat::Png},
                      {"(c) 8 PNG 14400x7200", 8, 900, ShareFormat::Png},
                      {"(d) 4 PNG 1024x512", 4, 256, ShareFormat::Png}};
  std::printf("\n## The way back: jobs against the floor of their reads and writes\n\n");
  std::printf(
      "| shares | job | s | floor s | x floor | peak MB | planes MB "
      "|\n|---|---|---|---|---|---|---|\n");
  const double idle = baselineMb(self);
  for (const Set& set : sets) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    // Made by a child: a child's peak counts the memory its parent had
    // when it was started.
    const std::string folder = dir.path().toStdString() + "/shares";
    const Measured made =
        measure(self, {"makeset", folder, std::to_string(set.participants),
                       std::to_string(set.side), shareFormatName(set.format).toStdString()});
    if (!made.ok) {
      std::printf("| %s | | %s | | | | |\n", set.what, failedRow(made.error).c_str());
      continue;
    }
    const QSize size = readPictureHeader(sharesIn(folder).value(0)).size;
    const double planes = BitPlane::bytesFor(size) * set.participants / (1 << 20);
    for (const char* job : {"stack", "stack2", "stackpng", "recover", "print"}) {
      if (std::strcmp(job, "recover") == 0 && set.format != ShareFormat::Png) {
        std::printf("| %s | recover | (BMP shares do not describe themselves) | | | | |\n",
                    set.what);
        continue;
      }
      const std::string ext =
          std::strcmp(job, "print") == 0                                          ? ".pdf"
          : std::strcmp(job, "stackpng") == 0 || std::strcmp(job, "recover") == 0 ? ".png"
                                                                                  : ".bmp";
      const std::string output = dir.path().toStdString() + "/out" + ext;
      if (std::strcmp(job, "print") == 0) {
        // Shares too large for A4 at any printable dot are refused by the
        // plan, as a user would be: a row that says so, not a failure.
        PrintRequest request;
        request.shares = sharesIn(folder);
        request.output = QString::fromStdString(output);
        request.options.fit = true;
        if (const FileJobResult plan = planPrintJob(request); !plan.outcome.ok()) {
          std::printf("| %s | print | (refused: larger than A4 holds at the least dot) | | | | |\n",
                      set.what);
          continue;
        }
      }
      const std::vector<std::string> run = {"wayback", job, folder, output};
      const Measured first = measure(self, run);
      if (!first.ok) {
        std::printf("| %s | %s | %s | | | | |\n", set.what, job, failedRow(first.error).c_str());
        continue;
      }
      const auto bytes = QFileInfo(QString::fromStdString(output)).size();
      const auto [done, floor] = alternately(
          self, run, {"readfloor", folder, output + ".floor", std::to_string(bytes)}, 3);
      std::printf("| %s | %s | %.2f | %.2f | %.1f | %.0f | %.0f |\n", set.what, job, done.seconds,
                  floor.seconds, done.seconds / std::max(floor.seconds, 1e-6), done.peakMb - idle,
                  planes);
      std::fflush(stdout);
    }
  }
}

// Pages read back from paper: each set shared to fill an A4 page, printed
// at the default dot (and the transparency dot), rasterised at 600 dpi as
// a laser printer prints, put through simulated scans (turned up to 3
// degrees, scaled 0.97 to 1.03, shifted, blurred up to a printer dot,
// noisy, at 600 or 300 dpi, PNG and JPEG 85 in turn) and read back.
void degradedScans(const QImage& page, const BitPlane& original);

void unscanTable() {
  struct Set {
    const char* what;
    SchemeParameters scheme;
    int width, height;  // of the secret
    bool transparency;
    int k;  // pages scanned in turn, and read back for the recovery
  };
  // Blocks of 2 x 2 (2 of 3) and 3 x 3 (3 of 5): shares of about 660 x 940
  // cells, 168 x 239 mm at the default dot.
  const Set sets[] = {
      {"2 of 3", {SchemeParameters::Kind::KofN, 2, 3, {}, false}, 330, 470, false, 2},
      {"3 of 5", {SchemeParameters::Kind::KofN, 3, 5, {}, false}, 220, 310, false, 3},
      {"2 of 3, transparency dot",
       {SchemeParameters::Kind::KofN, 2, 3, {}, false},
       160,
       240,
       true,
       2},
  };
  std::printf("\n## Shares read back from simulated scans of printed pages\n\n");
  std::printf(
      "| set | dpi | scans | cells a page | pages exact | verified | cells wrong (all scans) | "
      "uncertain (mean) | read s (mean / worst) | recovery from k read back |\n"
      "|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Set& set : sets) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    ShareRequest request;
    request.scheme = set.scheme;
    request.outputDirectory = dir.path();
    request.secretFile = makeSecret(dir.path(), set.width, set.height);
    request.format = ShareFormat::Png;
    const ShareJobResult made = runShareRequest(request);
    if (!made.outcome.ok()) {
      std::printf("| %s | | %s |\n", set.what,
                  failedRow(made.outcome.reason.toStdString()).c_str());
      continue;
    }
    PrintRequest print;
    print.shares = made.files;
    print.output = dir.filePath("shares.pdf");
    if (set.transparency) print.options.dotMm = kTransparencyDotMm;
    if (const FileJobResult printed = runPrintJob(print); !printed.outcome.ok()) {
      std::printf("| %s | | %s |\n", set.what,
                  failedRow(printed.outcome.reason.toStdString()).c_str());
      continue;
    }
    QProcess rasterise;
    rasterise.start("pdftoppm", {"-r", "600", "-aa", "no", "-aaVector", "no", "-gray", "-f", "1",
                                 "-l", QString::number(set.k), print.output, dir.filePath("page")});
    if (!rasterise.waitForFinished(300000) || rasterise.exitCode() != 0) {
      std::printf("| %s | | %s |\n", set.what,
                  failedRow("pdftoppm (poppler-utils) is needed").c_str());
      continue;
    }
    QImageReader::setAllocationLimit(1024);
    std::vector<QImage> pages;
    std::vector<BitPlane> originals;
    for (int page = 0; page < set.k; ++page) {
      pages.emplace_back(dir.filePath(QStringLiteral("page-%1.pgm").arg(page + 1)));
      originals.push_back(readPlane(made.files.value(page)).plane);
    }
    const RecoveryResult fromFiles = recoverSecret(made.files.mid(0, set.k));
    for (const int dpi : {600, 300}) {
      if (set.transparency && dpi == 600) continue;
      const int scans = set.transparency ? 4 : 10;
      std::int64_t wrong = 0;
      std::int64_t uncertain = 0;
      std::int64_t cells = 0;
      int exact = 0;
      int verified = 0;
      double seconds = 0;
      double worst = 0;
      std::string recovery = "-";
      std::uint32_t state = 2024 + static_cast<std::uint32_t>(dpi);
      auto uniform = [&state](double low, double high) {
        state = state * 1664525u + 1013904223u;
        return low + (high - low) * (state >> 8) / double(1 << 24);
      };
      QStringList readBack;
      for (int i = 0; i < scans; ++i) {
        const std::size_t page = static_cast<std::size_t>(i % set.k);
        ScanSetting setting{uniform(-3, 3),   uniform(0.97, 1.03),
                            uniform(-3, 3),   uniform(0, 1),
                            uniform(0, 8),    dpi,
                            (i / 2) % 2 == 1, state};
        const QString file =
            dir.filePath(QStringLiteral("scan%1.%2").arg(i).arg(setting.jpeg ? "jpg" : "png"));
        if (!saveScan(simulateScan(pages[page], setting), setting, file)) {
          std::printf("| %s | %d | %s |\n", set.what, dpi,
                      failedRow("a scan was not saved").c_str());
          break;
        }
        UnscanResult back;
        const double s = secondsOf([&] { back = unscanFile(file); });
        seconds += s;
        worst = std::max(worst, s);
        QFile::remove(file);
        const BitPlane& original = originals[page];
        cells = static_cast<std::int64_t>(original.width) * original.height;
        if (!back.outcome.ok()) {
          wrong += cells;
          continue;
        }
        std::int64_t differing = 0;
        for (int y = 0; y < original.height; ++y)
          for (std::size_t w = 0; w < original.wordsPerRow; ++w)
            differing += std::popcount(original.row(y)[w] ^ back.cells.row(y)[w]);
        wrong += differing;
        exact += differing == 0;
        verified += back.verified;
        uncertain += back.uncertain;
        // The first read back of each page, for a recovery.
        if (i < set.k) {
          const QString share = dir.filePath(QStringLiteral("back%1.png").arg(i));
          QFile out(share);
          if (out.open(QIODevice::WriteOnly) && writeUnscanned(back, ShareFormat::Png, out).ok())
            readBack << share;
        }
      }
      if (readBack.size() == set.k) {
        const RecoveryResult fromPaper = recoverSecret(readBack);
        recovery = !fromPaper.outcome.ok() ? "failed: " + fromPaper.outcome.reason.toStdString()
                   : fromPaper.picture == fromFiles.picture ? "bit-exact"
                                                            : "differs";
      }
      std::printf("| %s | %d | %d | %lld | %d of %d | %d | %lld | %.1f | %.2f / %.2f | %s |\n",
                  set.what, dpi, scans, static_cast<long long>(cells), exact, scans, verified,
                  static_cast<long long>(wrong), static_cast<double>(uncertain) / scans,
                  seconds / scans, worst, recovery.c_str());
      std::fflush(stdout);
    }
    if (&set == &sets[0]) degradedScans(pages.front(), originals.front());
  }
}

// One A4 page (the first of the 2-of-3 set) through what printers, paper,
// lenses and light do, a family at a time: how many scans came back
// verified, how many were refused (and why, the first reason), and the
// cells wrong in any scan read back without a refusal, which must be none.
void degradedScans(const QImage& page, const BitPlane& original) {
  struct Family {
    const char* what;
    std::function<void(ScanSetting&, double)> apply;  // with a number in [0, 1)
  };
  const Family families[] = {
      {"dust: 300 specks of 0.1-0.3 mm", [](ScanSetting& s, double) { s.dust = 300; }},
      {"toner grown by 2-3 dots", [](ScanSetting& s, double u) { s.tonerDots = 2 + u; }},
      {"toner thinned by 1.6 dots", [](ScanSetting& s, double) { s.tonerDots = -1.6; }},
      {"lens: corners in by 1-2 %", [](ScanSetting& s, double u) { s.lensPercent = 1 + u; }},
      {"curl: right edge in by 1-2 mm", [](ScanSetting& s, double u) { s.curlMm = 1 + u; }},
      {"light: 50 % fall-off, 40 % vignetting",
       [](ScanSetting& s, double) {
         s.lightFalloff = 0.5;
         s.vignetting = 0.4;
       }},
      {"turned 45 or 135 degrees",
       [](ScanSetting& s, double u) { s.degrees = u < 0.5 ? 45 : 135; }},
      {"mirrored (face down)", [](ScanSetting& s, double) { s.mirrored = true; }},
      {"office scan: all of these, milder",
       [](ScanSetting& s, double u) {
         s.dust = 100;
         s.tonerDots = 1.5;
         s.lensPercent = 0.5 + u;
         s.curlMm = 0.5;
         s.lightFalloff = 0.2;
         s.vignetting = 0.2;
       }},
  };
  std::printf(
      "\n### The 2-of-3 page through printers, paper, lenses and light\n\n"
      "| degradation | dpi | scans | verified | refused | cells wrong when read | read s (mean / "
      "worst) |\n|---|---|---|---|---|---|---|\n");
  QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
  std::uint32_t state = 77;
  auto uniform = [&state](double low, double high) {
    state = state * 1664525u + 1013904223u;
    return low + (high - low) * (state >> 8) / double(1 << 24);
  };
  for (const Family& family : families) {
    for (const int dpi : {600, 300}) {
      constexpr int kScans = 2;
      int verified = 0;
      int refused = 0;
      std::int64_t wrong = 0;
      double seconds = 0;
      double worst = 0;
      std::string firstReason;
      for (int i = 0; i < kScans; ++i) {
        ScanSetting setting{uniform(-2, 2), uniform(0.98, 1.02),
                            uniform(-2, 2), uniform(0.3, 1),
                            uniform(2, 6),  dpi,
                            i % 2 == 1,     state};
        family.apply(setting, uniform(0, 1));
        const QString file =
            dir.filePath(QStringLiteral("scan.%1").arg(setting.jpeg ? "jpg" : "png"));
        if (!saveScan(simulateScan(page, setting), setting, file)) {
          ++refused;
          firstReason = "the scan was not saved";
          continue;
        }
        UnscanResult back;
        const double s = secondsOf([&] { back = unscanFile(file); });
        seconds += s;
        worst = std::max(worst, s);
        QFile::remove(file);
        if (!back.outcome.ok()) {
          ++refused;
          if (firstReason.empty()) firstReason = back.outcome.reason.toStdString();
          continue;
        }
        verified += back.verified;
        for (int y = 0; y < original.height; ++y)
          for (std::size_t w = 0; w < original.wordsPerRow; ++w)
            wrong += std::popcount(original.row(y)[w] ^ back.cells.row(y)[w]);
      }
      std::printf("| %s | %d | %d | %d | %d%s%s | %lld | %.2f / %.2f |\n", family.what, dpi, kScans,
                  verified, refused, firstReason.empty() ? "" : ": ", firstReason.c_str(),
                  static_cast<long long>(wrong), seconds / kScans, worst);
      std::fflush(stdout);
    }
  }
}

// How soon a request stops once asked to, in each of its steps: the
// largest gap between two of its progress reports (how long a Cancel can
// wait to be seen where the job reports), and the time from the token's
// cancel() until the job returns (the clean-up included: temporary files
// removed).
void cancelTable() {
  struct Case {
    const char* what;
    SharePhase phase;
    SchemeParameters scheme;
    int width;
    int height;
    ShareFormat format;
  };
  using Kind = SchemeParameters::Kind;
  const Case cases[] = {
      {"building, 16 of 20",
       SharePhase::Building,
       {Kind::KofN, 16, 20, {}, false},
       64,
       64,
       ShareFormat::Bmp1},
      {"painting, 8 of 8, 2048 x 2048",
       SharePhase::Painting,
       {Kind::KofK, 8, 8, {}, false},
       2048,
       2048,
       ShareFormat::Bmp1},
      {"writing 24-bit BMP, 8 of 8, 1024 x 1024",
       SharePhase::Writing,
       {Kind::KofK, 8, 8, {}, false},
       1024,
       1024,
       ShareFormat::Bmp24},
      {"writing PNG, 8 of 8, 2048 x 2048",
       SharePhase::Writing,
       {Kind::KofK, 8, 8, {}, false},
       2048,
       2048,
       ShareFormat::Png},
  };
  std::printf("\n## Cancel in each step (stop asked 200 ms into the step)\n\n");
  std::printf("| request | largest gap between reports | returns after cancel | files left |\n");
  std::printf("| --- | --- | --- | --- |\n");
  for (const Case& c : cases) {
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    ShareRequest request;
    request.scheme = c.scheme;
    request.secretFile = makeSecret(dir.path(), c.width, c.height);
    request.format = c.format;
    // Building is what is measured there: shares the size of the secret
    // keep the rest of that request small.
    if (c.phase == SharePhase::Building) request.layout = ShareLayout::SizeInvariant;
    std::optional<SharePhase> phase;
    Clock::time_point phaseStart;
    Clock::time_point last;
    Clock::time_point stopped;
    double largestGap = 0;
    CancelToken token;
    JobControl control;
    control.token = &token;
    control.phase = [&](SharePhase p) {
      phase = p;
      phaseStart = last = Clock::now();
    };
    control.progress = [&](std::int64_t, std::int64_t) {
      const auto now = Clock::now();
      if (phase == c.phase) {
        largestGap = std::max(largestGap, std::chrono::duration<double>(now - last).count());
        if (!token.cancelled() && now - phaseStart >= std::chrono::milliseconds(200)) {
          token.cancel();
          stopped = now;
        }
      }
      last = now;
    };
    const ShareJobResult result = runShareRequest(request, control);
    const double after = std::chrono::duration<double>(Clock::now() - stopped).count();
    const int left =
        static_cast<int>(
            QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).size()) -
        1;
    if (result.outcome.kind != Outcome::Kind::Cancelled || !token.cancelled()) {
      const std::string why = result.outcome.ok() ? "the step ended before 200 ms"
                                                  : result.outcome.reason.toStdString();
      std::printf("| %s | %s | | |\n", c.what, failedRow(why).c_str());
      continue;
    }
    std::printf("| %s | %.1f ms | %.1f ms | %d |\n", c.what, largestGap * 1000, after * 1000, left);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // PDFs lay out text, which needs a (windowless) GUI application: the
  // PDF case and the tables printed here (the cancel table writes one).
  // The other cases run on the core alone, so their memory is their own.
  const bool isCase = argc >= 3 && std::strcmp(argv[1], "--case") == 0;
  const bool pdf =
      !isCase || std::strcmp(argv[2], "pdf") == 0 ||
      (argc >= 4 && std::strcmp(argv[2], "wayback") == 0 && std::strcmp(argv[3], "print") == 0);
  if (pdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> application =
      pdf ? std::make_unique<QGuiApplication>(argc, argv)
          : std::make_unique<QCoreApplication>(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--case") == 0) {
    return runCase(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::vector<std::string> sections(argv + 1, argv + argc);
  auto wanted = [&](const std::string& s) {
    return sections.empty() || std::find(sections.begin(), sections.end(), s) != sections.end();
  };
  std::printf("# Tessellon benchmark\n");
  if (wanted("share")) shareTable(argv[0]);
  if (wanted("kofn")) thresholdTable(argv[0]);
  if (wanted("invariant")) invariantTable(argv[0]);
  if (wanted("optimal")) optimalTable();
  if (wanted("optimal")) smallBasisTable();
  if (wanted("convert")) conversionTable();
  if (wanted("pdf")) pdfTable(argv[0]);
  if (wanted("gas")) gasTable(argv[0]);
  if (wanted("stack")) stackTable();
  if (wanted("wayback")) wayBackTable(argv[0]);
  if (wanted("cancel")) cancelTable();
  if (wanted("unscan")) unscanTable();
  if (failedRows > 0) {
    std::fprintf(stderr, "tessellon-bench: %d row(s) measured nothing; see the rows that say why\n",
                 failedRows);
    return 1;
  }
  return 0;
}
