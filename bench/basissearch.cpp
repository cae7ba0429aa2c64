// SPDX-License-Identifier: GPL-3.0-or-later
// tessellon-basis-search: looks for the smallest k-out-of-n bases at the
// best contrast with an integer program, once, offline; its lines are kept
// in core/scheme/designsdata.inc, where the program checks them again on use.
//
//   tessellon-basis-search [--narrow] [SECONDS] [K N]...
//
// --narrow keeps only columns of the weights the best symmetric scheme
// uses (its p_j, q_j > 0): a far smaller program that finds bases sooner,
// but proves nothing about the ones it leaves out.
//
// Without pairs it searches every 3 <= k < n <= 8 whose weight classes are
// not already as small as the contrast allows. The program: for every set
// S of participants, x_S white and y_S black sub-pixels black for exactly
// S; equal multisets for every k - 1 participants; every group of k or
// more at least the best contrast (D (b - w) >= N m for contrast N/D);
// m a multiple of D; m as small as can be. Lines go to standard output,
// what was found and how long it took to standard error.
#include <glpk.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "core/scheme/contrastoptimum.h"
#include "core/scheme/designs.h"

namespace {

struct Found {
  SmallBasis basis;
  bool any = false;
};

Found search(std::uint32_t k, std::uint32_t n, ExactContrast c, std::uint64_t weightClasses,
             int seconds, const ThresholdOptimum* narrow) {
  Found found;
  const int types = 1 << n;
  glp_prob* ip = glp_create_prob();
  glp_set_obj_dir(ip, GLP_MIN);
  // Columns: x_0 .. x_{2^n - 1}, y_0 .. y_{2^n - 1}, t (m = D t).
  const int columns = 2 * types + 1;
  glp_add_cols(ip, columns);
  for (int j = 1; j <= columns; ++j) {
    glp_set_col_kind(ip, j, GLP_IV);
    glp_set_col_bnds(ip, j, GLP_LO, 0.0, 0.0);
  }
  if (narrow) {
    for (int s = 0; s < types; ++s) {
      const auto weight = static_cast<std::size_t>(std::popcount(static_cast<unsigned>(s)));
      if (narrow->white[weight].numerator == "0") glp_set_col_bnds(ip, 1 + s, GLP_FX, 0.0, 0.0);
      if (narrow->black[weight].numerator == "0")
        glp_set_col_bnds(ip, 1 + types + s, GLP_FX, 0.0, 0.0);
    }
  }
  glp_set_col_bnds(ip, columns, GLP_DB, 1.0,
                   static_cast<double>(weightClasses) / static_cast<double>(c.denominator));
  for (int s = 0; s < types; ++s) glp_set_obj_coef(ip, 1 + s, 1.0);
  std::vector<int> ia(1);
  std::vector<int> ja(1);
  std::vector<double> ar(1);
  int row = 0;
  const auto addRow = [&](int type, double bound,
                          const std::vector<std::pair<int, double>>& terms) {
    glp_add_rows(ip, 1);
    ++row;
    glp_set_row_bnds(ip, row, type, bound, bound);
    for (const auto& [column, value] : terms) {
      if (value == 0) continue;
      ia.push_back(row);
      ja.push_back(column);
      ar.push_back(value);
    }
  };
  // m = sum x = sum y = D t.
  {
    std::vector<std::pair<int, double>> whiteIsBlack;
    std::vector<std::pair<int, double>> whiteIsDt;
    for (int s = 0; s < types; ++s) {
      whiteIsBlack.push_back({1 + s, 1.0});
      whiteIsBlack.push_back({1 + types + s, -1.0});
      whiteIsDt.push_back({1 + s, 1.0});
    }
    whiteIsDt.push_back({columns, -static_cast<double>(c.denominator)});
    addRow(GLP_FX, 0.0, whiteIsBlack);
    addRow(GLP_FX, 0.0, whiteIsDt);
  }
  // Secrecy: every k - 1 participants, every pattern they can see.
  for (int group = 0; group < types; ++group) {
    if (std::popcount(static_cast<unsigned>(group)) != static_cast<int>(k) - 1) continue;
    for (int pattern = group;; pattern = (pattern - 1) & group) {
      std::vector<std::pair<int, double>> terms;
      for (int s = 0; s < types; ++s) {
        if ((s & group) != pattern) continue;
        terms.push_back({1 + s, 1.0});
        terms.push_back({1 + types + s, -1.0});
      }
      addRow(GLP_FX, 0.0, terms);
      if (pattern == 0) break;
    }
  }
  // Contrast: every group of k or more.
  for (int group = 0; group < types; ++group) {
    if (std::popcount(static_cast<unsigned>(group)) < static_cast<int>(k)) continue;
    std::vector<std::pair<int, double>> terms;
    for (int s = 0; s < types; ++s) {
      const double seen = (s & group) ? static_cast<double>(c.denominator) : 0.0;
      terms.push_back({1 + types + s, seen});
      terms.push_back({1 + s, -seen - static_cast<double>(c.numerator)});
    }
    addRow(GLP_LO, 0.0, terms);
  }
  glp_load_matrix(ip, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_iocp parameters;
  glp_init_iocp(&parameters);
  parameters.presolve = GLP_ON;
  parameters.msg_lev = GLP_MSG_OFF;
  parameters.tm_lim = seconds * 1000;
  const int status = glp_intopt(ip, &parameters);
  const int outcome = glp_mip_status(ip);
  if ((status == 0 || status == GLP_ETMLIM) && (outcome == GLP_OPT || outcome == GLP_FEAS)) {
    for (int s = 0; s < types; ++s) {
      const auto white = static_cast<std::size_t>(glp_mip_col_val(ip, 1 + s) + 0.5);
      const auto black = static_cast<std::size_t>(glp_mip_col_val(ip, 1 + types + s) + 0.5);
      found.basis.white.insert(found.basis.white.end(), white, static_cast<std::uint64_t>(s));
      found.basis.black.insert(found.basis.black.end(), black, static_cast<std::uint64_t>(s));
    }
    found.basis.proven = outcome == GLP_OPT && !narrow;
    found.basis.construction = QStringLiteral("integer program");
    found.any = true;
  }
  glp_delete_prob(ip);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  glp_term_out(GLP_OFF);
  QStringList args = app.arguments().mid(1);
  const bool narrow = !args.isEmpty() && args.first() == QLatin1String("--narrow");
  if (narrow) args.removeFirst();
  const int seconds = args.isEmpty() ? 60 : args.first().toInt();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (qsizetype i = 1; i + 1 < args.size(); i += 2)
    pairs.push_back({args[i].toUInt(), args[i + 1].toUInt()});
  if (pairs.empty())
    for (std::uint32_t n = 4; n <= 8; ++n)
      for (std::uint32_t k = 3; k < n; ++k) pairs.push_back({k, n});
  for (const auto& [k, n] : pairs) {
    const ThresholdOptimum best = solveOptimalThreshold(k, n);
    if (!best.solved() || n > 12) continue;
    const ExactContrast c{std::stoll(best.contrast.numerator),
                          std::stoll(best.contrast.denominator)};
    if (best.expansion != 0 && static_cast<std::int64_t>(best.expansion) == c.denominator) {
      std::fprintf(stderr, "%u of %u: the weight classes (%llu) are already the least\n", k, n,
                   static_cast<unsigned long long>(best.expansion));
      continue;
    }
    QElapsedTimer clock;
    clock.start();
    const Found found = search(k, n, c, best.expansion == 0 ? 4096 : best.expansion, seconds,
                               narrow ? &best : nullptr);
    const double took = static_cast<double>(clock.elapsed()) / 1000.0;
    if (!found.any) {
      std::fprintf(stderr, "%u of %u: nothing smaller than %llu within %d s (%.1f s)\n", k, n,
                   static_cast<unsigned long long>(best.expansion), seconds, took);
      continue;
    }
    const Outcome checked = checkSmallBasis(k, n, found.basis, c);
    std::fprintf(stderr, "%u of %u: m = %zu (weight classes %llu), %s, %s, %.1f s\n", k, n,
                 found.basis.white.size(), static_cast<unsigned long long>(best.expansion),
                 found.basis.proven ? "proven" : "not proven",
                 checked.ok() ? "checked" : qPrintable(checked.reason), took);
    // Kept when smaller (unless a design for 2 of n is as small), or as
    // the proof that nothing is smaller than the weight classes.
    const std::optional<SmallBasis> design = k == 2 ? designBasis(n) : std::nullopt;
    const std::size_t m = found.basis.white.size();
    if (!checked.ok()) continue;
    if (design && design->white.size() <= m) {
      if (found.basis.proven && static_cast<std::int64_t>(m) != c.denominator)
        std::printf("    \"%u %u 1 %zu | least\",\n", k, n, m);
    } else if (m < best.expansion) {
      std::printf("    \"%s\",\n", qPrintable(basisEntryText(k, n, found.basis)));
    } else if (found.basis.proven && static_cast<std::int64_t>(m) != c.denominator) {
      std::printf("    \"%u %u 1 %zu | least\",\n", k, n, m);
    }
    std::fflush(stdout);
  }
  return 0;
}
