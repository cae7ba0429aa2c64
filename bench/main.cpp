// The benchmark program: prints tables of figures measured in one run.
//
// Each measured case runs in a child process of its own (this program
// started again with --case ...), so that its peak memory is its own and a
// case that fails cannot disturb the others. Times are the best of a few
// runs; the ratios compare figures taken moments apart on the same machine.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gasvcs.h"
#include "core/imposer.h"
#include "core/kausn.h"
#include "core/nausn.h"
#include "core/picturefile.h"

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

int caseGas(const std::string& which);

int runCase(const std::vector<std::string>& args) {
  const std::string& name = args[0];
  auto num = [&](std::size_t i) { return std::stoi(args.at(i)); };
  if (name == "kofk") return caseKofK(num(1), num(2), num(3));
  if (name == "blank") return caseBlank(num(1), num(2), num(3));
  if (name == "gas") return caseGas(args.at(1));
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  return 2;
}

// --- the parent: runs cases as children and prints tables ---------------

struct Measured {
  bool ok = false;
  double seconds = 0;
  double peakMb = 0;
};

// Runs this program again with --case and the arguments; gives what it
// printed and its peak memory. posix_spawn does not copy this process's
// memory into the child, so the peak is the case's own.
struct Child {
  bool ok = false;
  std::string output;
  double peakMb = 0;
};

Child runChild(const char* self, const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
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
  return result;
}

Measured measure(const char* self, const std::vector<std::string>& args) {
  const Child child = runChild(self, args);
  Measured m;
  m.ok = child.ok;
  if (m.ok) m.seconds = std::stod(child.output);
  m.peakMb = child.peakMb;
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

double baselineMb(const char* self) { return measure(self, {"blank", "2", "1", "1"}).peakMb; }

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
    const double pixels =
        static_cast<double>(plan.shareWidth) * static_cast<double>(plan.shareHeight);
    // One 32-bit share plus one bit per pixel of every share, plus the
    // program's own footprint.
    const double bound = (4.0 * pixels + n * pixels / 8.0) / 1048576.0 + base;
    std::printf("| %d | %lld x %lld | %.3f | %.3f | %.2f | %.0f | %.0f |\n", n,
                static_cast<long long>(plan.shareWidth), static_cast<long long>(plan.shareHeight),
                shares.seconds, blank.seconds, shares.seconds / blank.seconds, shares.peakMb,
                bound);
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

AccessStructure thresholdStructure(int k, int n) {
  AccessStructure s;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    if (std::popcount(mask) != k) continue;
    ParticipantSet set;
    for (int p = 1; p <= n; ++p)
      if ((mask >> (p - 1)) & 1u) set.insert(p);
    s.addQualifiedSet(set);
  }
  return s;
}

AccessStructure structureOf(const std::vector<ParticipantSet>& sets) {
  AccessStructure s;
  for (const auto& set : sets) s.addQualifiedSet(set);
  return s;
}

int caseGas(const std::string& which) {
  AccessStructure s;
  if (which.rfind("t", 0) == 0) {
    const auto slash = which.find('/');
    s = thresholdStructure(std::stoi(which.substr(1, slash - 1)),
                           std::stoi(which.substr(slash + 1)));
  } else if (which == "pairs2-t") {
    // Pairs (1,2), (3,4), ... : t = 2^(pairs).
    s = structureOf({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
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
      std::printf("| %s | failed |\n", label.c_str());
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
                          for (int i = 0; i < count; ++i) readPicture(files[i]);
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
  if (wanted("gas")) gasTable(argv[0]);
  if (wanted("stack")) stackTable();
  return 0;
}
