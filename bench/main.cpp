// The benchmark program: prints tables of figures measured in one run.
//
// Each measured case runs in a child process of its own (this program
// started again with --case ...), so that its peak memory is its own and a
// case that fails cannot disturb the others. Times are the best of a few
// runs; the ratios compare figures taken moments apart on the same machine.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/kausn.h"
#include "core/nausn.h"

namespace {

using Clock = std::chrono::steady_clock;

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
  const QString name = dir + "/secret.png";
  secret.save(name);
  return name;
}

// --- cases, run in a child process; print one line "seconds" -------------

int caseKofK(int n, int width, int height) {
  QTemporaryDir dir;
  const QString secret = makeSecret(dir.path(), width, height);
  NausN scheme(static_cast<std::uint32_t>(n));
  scheme.setSecretFile(secret.toUtf8());
  ShareResult result;
  const double s = secondsOf([&] { result = scheme.writeShares(false); });
  if (!result.ok()) {
    std::fprintf(stderr, "%s\n", qPrintable(result.reason));
    return 1;
  }
  std::printf("%.6f\n", s);
  return 0;
}

// Saving n blank pictures of the share size: the bare cost of the output.
int caseBlank(int n, int width, int height) {
  QTemporaryDir dir;
  NausN scheme(static_cast<std::uint32_t>(n));
  const SharePlan plan = scheme.plan(false, QSize(width, height));
  const double s = secondsOf([&] {
    for (int i = 0; i < n; ++i) {
      QImage blank(static_cast<int>(plan.shareWidth), static_cast<int>(plan.shareHeight),
                   QImage::Format_RGB32);
      blank.fill(0xFFFFFFFFu);
      blank.save(dir.path() + QStringLiteral("/Blank%1.bmp").arg(i + 1), "BMP", 100);
    }
  });
  std::printf("%.6f\n", s);
  return 0;
}

int runCase(const std::vector<std::string>& args) {
  const std::string& name = args[0];
  auto num = [&](std::size_t i) { return std::stoi(args.at(i)); };
  if (name == "kofk") return caseKofK(num(1), num(2), num(3));
  if (name == "blank") return caseBlank(num(1), num(2), num(3));
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  return 2;
}

// --- the parent: runs cases as children and prints tables ---------------

struct Measured {
  bool ok = false;
  double seconds = 0;
  double peakMb = 0;
};

Measured measure(const char* self, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(self), const_cast<char*>("--case")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self, argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t got = 0;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Measured m;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty();
  if (m.ok) m.seconds = std::stod(text);
  m.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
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

double baselineMb(const char* self) {
  return measure(self, {"blank", "2", "1", "1"}).peakMb;
}

void shareTable(const char* self) {
  std::printf("\n## writeShares, k out of k, 512 x 512 random secret\n\n");
  std::printf("| n | share size | writeShares s | blank saves s | ratio | peak MB | bound MB |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  const double base = baselineMb(self);
  for (int n : {2, 3, 4, 8}) {
    const std::string ns = std::to_string(n);
    // Interleaved, so that both see the same state of the disk cache.
    Measured shares;
    Measured blank;
    for (int trial = 0; trial < 5; ++trial) {
      const Measured b = measure(self, {"blank", ns, "512", "512"});
      const Measured s = measure(self, {"kofk", ns, "512", "512"});
      if (!blank.ok || (b.ok && b.seconds < blank.seconds)) blank = b;
      if (!shares.ok || (s.ok && s.seconds < shares.seconds)) shares = s;
    }
    NausN scheme(static_cast<std::uint32_t>(n));
    const SharePlan plan = scheme.plan(false, QSize(512, 512));
    const double pixels = static_cast<double>(plan.shareWidth) * static_cast<double>(plan.shareHeight);
    // One 32-bit share plus one bit per pixel of every share, plus the
    // program's own footprint.
    const double bound = (4.0 * pixels + n * pixels / 8.0) / 1048576.0 + base;
    std::printf("| %d | %lld x %lld | %.3f | %.3f | %.2f | %.0f | %.0f |\n", n,
                static_cast<long long>(plan.shareWidth), static_cast<long long>(plan.shareHeight),
                shares.seconds, blank.seconds, shares.seconds / blank.seconds, shares.peakMb, bound);
  }
  const Measured twenty = best(self, {"kofk", "20", "1", "1"}, 1);
  std::printf("\nk out of k, n = 20 on a 1 x 1 secret (725 x 724 block): %.2f s, peak %.0f MB%s\n",
              twenty.seconds, twenty.peakMb, twenty.ok ? "" : " (FAILED)");
  std::printf("(program footprint without work: %.0f MB)\n", base);
}

// Pixel expansion after reduction and build time of every k out of n the
// dialog allows, measured in this process (no files are written).
void thresholdTable() {
  std::printf("\n## k out of n: pixel expansion m (after reduction) / build time ms\n\n");
  std::printf("| k \\ n |");
  for (int n = 2; n <= 20; ++n) std::printf(" %d |", n);
  std::printf("\n|---|");
  for (int n = 2; n <= 20; ++n) std::printf("---|");
  std::printf("\n");
  double slowest = 0;
  int slowK = 0;
  int slowN = 0;
  for (int k = 2; k <= 20; ++k) {
    std::printf("| %d |", k);
    for (int n = 2; n <= 20; ++n) {
      if (n < k) {
        std::printf(" |");
        continue;
      }
      std::uint32_t m = 0;
      double best = 1e9;
      for (int run = 0; run < 2; ++run) {
        std::unique_ptr<KausN> scheme;
        const double s = secondsOf([&] { scheme = std::make_unique<KausN>(k, n); });
        best = std::min(best, s);
        m = scheme->plan(false).expansion;
      }
      if (best > slowest) {
        slowest = best;
        slowK = k;
        slowN = n;
      }
      std::printf(" %u / %.0f |", m, best * 1000);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::printf("\nSlowest build: %d out of %d, %.0f ms.\n", slowK, slowN, slowest * 1000);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--case") == 0) {
    return runCase(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::vector<std::string> sections(argv + 1, argv + argc);
  auto wanted = [&](const std::string& s) {
    return sections.empty() || std::find(sections.begin(), sections.end(), s) != sections.end();
  };
  std::printf("# Tessellon benchmark\n");
  if (wanted("share")) shareTable(argv[0]);
  if (wanted("kofn")) thresholdTable();
  return 0;
}
