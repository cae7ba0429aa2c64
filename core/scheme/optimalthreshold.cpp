// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scheme/optimalthreshold.h"

#include <glpk.h>
#include <gmpxx.h>

#include <QStringList>
#include <bit>
#include <cmath>
#include <memory>

#include "core/base/largevector.h"
#include "core/base/randomsource.h"
#include "core/scheme/designs.h"

namespace {

mpz_class binomial(std::uint32_t n, std::uint32_t k) {
  mpz_class result;
  mpz_bin_uiui(result.get_mpz_t(), n, k);
  return result;
}

mpq_class toRational(const Fraction& f) {
  mpq_class q(mpz_class(f.numerator), mpz_class(f.denominator));
  q.canonicalize();
  return q;
}

Fraction toFraction(const mpq_class& q) {
  return Fraction{q.get_num().get_str(), q.get_den().get_str()};
}

// The program's coefficients, exact. Rows of weight j seen by s of the n
// participants: the chance of one given pattern with i blacks among them is
// C(n - s, j - i) / C(n, j).
class Coefficients {
 public:
  Coefficients(std::uint32_t k, std::uint32_t n) : k(k), n(n) {}
  mpq_class pattern(std::uint32_t s, std::uint32_t i, std::uint32_t j) const {
    if (j < i || j - i > n - s) return 0;
    mpq_class q(binomial(n - s, j - i), binomial(n, j));
    q.canonicalize();
    return q;
  }
  // The chance that s participants all see white in a row of weight j.
  mpq_class allWhite(std::uint32_t s, std::uint32_t j) const { return pattern(s, 0, j); }

  const std::uint32_t k;
  const std::uint32_t n;
};

// One linear constraint over the columns p_0..p_n, q_0..q_n, t.
struct Constraint {
  std::vector<mpq_class> coefficients;
  int type;  // GLP_FX or GLP_LO
  mpq_class bound;
};

std::vector<Constraint> constraints(const Coefficients& c) {
  const std::uint32_t n = c.n;
  const std::size_t columns = 2 * (std::size_t{n} + 1) + 1;
  std::vector<Constraint> rows;
  auto row = [&](int type, const mpq_class& bound) {
    rows.push_back({std::vector<mpq_class>(columns, 0), type, bound});
    return &rows.back().coefficients;
  };
  auto* sumWhite = row(GLP_FX, 1);
  for (std::uint32_t j = 0; j <= n; ++j) (*sumWhite)[j] = 1;
  auto* sumBlack = row(GLP_FX, 1);
  for (std::uint32_t j = 0; j <= n; ++j) (*sumBlack)[n + 1 + j] = 1;
  // Secrecy: k - 1 participants see every pattern equally often.
  const std::uint32_t s = c.k - 1;
  for (std::uint32_t i = 0; i <= s; ++i) {
    auto* same = row(GLP_FX, 0);
    for (std::uint32_t j = 0; j <= n; ++j) {
      const mpq_class a = c.pattern(s, i, j);
      (*same)[j] = a;
      (*same)[n + 1 + j] = -a;
    }
  }
  // Contrast of s >= k participants: all white under p minus under q; that
  // of k is t, every larger group's at least t.
  for (std::uint32_t size = c.k; size <= n; ++size) {
    auto* contrast = row(size == c.k ? GLP_FX : GLP_LO, 0);
    for (std::uint32_t j = 0; j <= n; ++j) {
      const mpq_class w = c.allWhite(size, j);
      (*contrast)[j] = w;
      (*contrast)[n + 1 + j] = -w;
    }
    (*contrast)[columns - 1] = -1;
  }
  return rows;
}

// Solves A_B x_B = b exactly by Gaussian elimination; false when singular.
bool solveExactly(std::vector<std::vector<mpq_class>> a, std::vector<mpq_class> b,
                  std::vector<mpq_class>& x) {
  const std::size_t size = b.size();
  for (std::size_t col = 0; col < size; ++col) {
    std::size_t pivot = col;
    while (pivot < size && a[pivot][col] == 0) ++pivot;
    if (pivot == size) return false;
    std::swap(a[pivot], a[col]);
    std::swap(b[pivot], b[col]);
    for (std::size_t r = 0; r < size; ++r) {
      if (r == col || a[r][col] == 0) continue;
      const mpq_class factor = a[r][col] / a[col][col];
      for (std::size_t c = col; c < size; ++c) a[r][c] -= factor * a[col][c];
      b[r] -= factor * b[col];
    }
  }
  x.resize(size);
  for (std::size_t r = 0; r < size; ++r) x[r] = b[r] / a[r][r];
  return true;
}

mpz_class lcm(const mpz_class& a, const mpz_class& b) {
  mpz_class result;
  mpz_lcm(result.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return result;
}

// The basic solution of the solver's current basis in exact arithmetic,
// and whether it is feasible and provably optimal for the exact program.
// Optimality is proven by duality: row multipliers y with y_i = 0 on every
// basic row and (A^T y)_j = c_j on every basic column, such that
// A^T y >= c everywhere and y_i <= 0 on every ">=" row, certify that no
// feasible point does better (the maximum is the same b^T y).
struct ExactVertex {
  std::vector<mpq_class> value;  // rows' auxiliaries first, then the columns
  bool feasible = false;
  bool optimal = false;
};

ExactVertex exactVertex(glp_prob* lp, const std::vector<Constraint>& rows, int columns) {
  ExactVertex vertex;
  const std::size_t m = rows.size();
  const std::size_t all = m + static_cast<std::size_t>(columns);
  std::vector<mpq_class> value(all, 0);
  std::vector<std::size_t> basic;
  for (std::size_t v = 0; v < all; ++v) {
    const bool isRow = v < m;
    const int index = static_cast<int>(isRow ? v : v - m) + 1;
    const int stat = isRow ? glp_get_row_stat(lp, index) : glp_get_col_stat(lp, index);
    if (stat == GLP_BS) {
      basic.push_back(v);
    } else if (isRow) {
      value[v] = rows[v].bound;  // every row bound is its lower (or fixed) one
    }
  }
  if (basic.size() != m) return vertex;
  // Row r: aux_r - sum_j a_rj x_j = 0.
  auto coefficient = [&](std::size_t r, std::size_t v) -> mpq_class {
    if (v < m) return v == r ? mpq_class(1) : mpq_class(0);
    return -rows[r].coefficients[v - m];
  };
  std::vector<std::vector<mpq_class>> a(m, std::vector<mpq_class>(m, 0));
  std::vector<mpq_class> b(m, 0);
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t u = 0; u < m; ++u) a[r][u] = coefficient(r, basic[u]);
    for (std::size_t v = 0; v < all; ++v)
      if (value[v] != 0) b[r] -= coefficient(r, v) * value[v];
  }
  std::vector<mpq_class> x;
  if (!solveExactly(a, b, x)) return vertex;
  for (std::size_t u = 0; u < m; ++u) value[basic[u]] = x[u];
  vertex.feasible = true;
  for (std::size_t v = 0; v < all && vertex.feasible; ++v) {
    if (v < m) {
      vertex.feasible =
          rows[v].type == GLP_FX ? value[v] == rows[v].bound : value[v] >= rows[v].bound;
    } else {
      vertex.feasible = value[v] >= 0;
    }
  }
  // The multipliers: one equation per basic variable.
  const auto objective = [&](std::size_t column) {
    return column + 1 == static_cast<std::size_t>(columns) ? mpq_class(1) : mpq_class(0);
  };
  std::vector<std::vector<mpq_class>> d(m, std::vector<mpq_class>(m, 0));
  std::vector<mpq_class> c(m, 0);
  for (std::size_t u = 0; u < m; ++u) {
    const std::size_t v = basic[u];
    if (v < m) {
      d[u][v] = 1;  // a basic row is not binding: y_v = 0
    } else {
      for (std::size_t r = 0; r < m; ++r) d[u][r] = rows[r].coefficients[v - m];
      c[u] = objective(v - m);
    }
  }
  std::vector<mpq_class> y;
  if (!solveExactly(d, c, y)) return vertex;
  bool optimal = true;
  for (std::size_t r = 0; r < m && optimal; ++r)
    if (rows[r].type != GLP_FX && y[r] > 0) optimal = false;
  for (int j = 0; j < columns && optimal; ++j) {
    mpq_class reduced = 0;
    for (std::size_t r = 0; r < m; ++r)
      reduced += rows[r].coefficients[static_cast<std::size_t>(j)] * y[r];
    if (reduced < objective(static_cast<std::size_t>(j))) optimal = false;
  }
  mpq_class bound = 0;
  for (std::size_t r = 0; r < m; ++r) bound += rows[r].bound * y[r];
  vertex.optimal = optimal && bound == value[all - 1];
  vertex.value = std::move(value);
  return vertex;
}

}  // namespace

QString Fraction::text() const {
  if (denominator == "1") return QString::fromStdString(numerator);
  return QString::fromStdString(numerator + "/" + denominator);
}

double Fraction::value() const { return toRational(*this).get_d(); }

bool checkThresholdScheme(std::uint32_t k, std::uint32_t n, const std::vector<Fraction>& white,
                          const std::vector<Fraction>& black, Fraction* contrast) {
  if (k < 2 || k > n || white.size() != n + 1 || black.size() != n + 1) return false;
  const Coefficients c(k, n);
  std::vector<mpq_class> p;
  std::vector<mpq_class> q;
  for (std::uint32_t j = 0; j <= n; ++j) {
    p.push_back(toRational(white[j]));
    q.push_back(toRational(black[j]));
    if (p.back() < 0 || q.back() < 0) return false;
  }
  mpq_class t = 0;
  for (std::uint32_t j = 0; j <= n; ++j) t += c.allWhite(k, j) * p[j] - c.allWhite(k, j) * q[j];
  std::vector<mpq_class> x(p);
  x.insert(x.end(), q.begin(), q.end());
  x.push_back(t);
  for (const Constraint& row : constraints(c)) {
    mpq_class sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) sum += row.coefficients[i] * x[i];
    if (row.type == GLP_FX ? sum != row.bound : sum < row.bound) return false;
  }
  if (t <= 0) return false;
  if (contrast) *contrast = toFraction(t);
  return true;
}

ThresholdOptimum solveOptimalThreshold(std::uint32_t k, std::uint32_t n) {
  ThresholdOptimum result;
  if (k < 2 || k > n || n > 64) {
    result.outcome = Outcome::refused(QStringLiteral("k out of n needs 2 <= k <= n <= 64"));
    return result;
  }
  const Coefficients c(k, n);
  const std::vector<Constraint> rows = constraints(c);
  const int columns = static_cast<int>(2 * (n + 1) + 1);
  // GLPK keeps an environment per thread, made on first use; a solve may
  // run on a worker thread that then ends, so the environment is freed
  // again on the way out (nothing else here holds GLPK objects).
  struct FreeEnvironment {
    ~FreeEnvironment() { glp_free_env(); }
  } freeEnvironment;
  glp_term_out(GLP_OFF);  // the solver's own messages mean nothing to a user
  glp_prob* lp = glp_create_prob();
  glp_set_obj_dir(lp, GLP_MAX);
  glp_add_rows(lp, static_cast<int>(rows.size()));
  glp_add_cols(lp, columns);
  for (int col = 1; col <= columns; ++col) glp_set_col_bnds(lp, col, GLP_LO, 0.0, 0.0);
  glp_set_obj_coef(lp, columns, 1.0);
  std::vector<int> ia(1);
  std::vector<int> ja(1);
  std::vector<double> ar(1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double bound = rows[r].bound.get_d();
    glp_set_row_bnds(lp, static_cast<int>(r) + 1, rows[r].type, bound, bound);
    for (int col = 0; col < columns; ++col) {
      if (rows[r].coefficients[static_cast<std::size_t>(col)] == 0) continue;
      ia.push_back(static_cast<int>(r) + 1);
      ja.push_back(col + 1);
      ar.push_back(rows[r].coefficients[static_cast<std::size_t>(col)].get_d());
    }
  }
  glp_load_matrix(lp, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_smcp parameters;
  glp_init_smcp(&parameters);
  parameters.msg_lev = GLP_MSG_OFF;
  glp_scale_prob(lp, GLP_SF_AUTO);
  const int status = glp_simplex(lp, &parameters);
  if (status != 0 || glp_get_status(lp) != GLP_OPT) {
    glp_delete_prob(lp);
    result.outcome = Outcome::refused(
        QStringLiteral("the linear program for %1 of %2 could not be solved").arg(k).arg(n));
    return result;
  }
  // The vertex the simplex ended on, made exact and proven optimal; when
  // the floating-point basis is not optimal for the exact program, GLPK's
  // exact simplex goes on from it, and the result is proven again.
  const std::size_t m = rows.size();
  std::vector<mpq_class> value;
  ExactVertex vertex = exactVertex(lp, rows, columns);
  if (vertex.feasible && !vertex.optimal) {
    glp_smcp exact;
    glp_init_smcp(&exact);
    exact.msg_lev = GLP_MSG_OFF;
    if (glp_exact(lp, &exact) == 0 && glp_get_status(lp) == GLP_OPT)
      vertex = exactVertex(lp, rows, columns);
  }
  const double floating = glp_get_obj_val(lp);
  glp_delete_prob(lp);
  if (!vertex.feasible || !vertex.optimal) {
    result.outcome = Outcome::refused(
        QStringLiteral("the optimum for %1 of %2 could not be proven exactly").arg(k).arg(n));
    return result;
  }
  value = std::move(vertex.value);
  for (std::uint32_t j = 0; j <= n; ++j) {
    result.white.push_back(toFraction(value[m + j]));
    result.black.push_back(toFraction(value[m + n + 1 + j]));
  }
  Fraction contrast;
  if (!checkThresholdScheme(k, n, result.white, result.black, &contrast) ||
      std::abs(contrast.value() - floating) > 1e-9 * std::max(1.0, floating)) {
    result.outcome = Outcome::refused(
        QStringLiteral("the optimum for %1 of %2 failed its exact check").arg(k).arg(n));
    return result;
  }
  result.contrast = contrast;
  // Whole classes: class j appears p_j m / C(n, j) times, which must be
  // whole for both colours.
  mpz_class expansion = 1;
  for (std::uint32_t j = 0; j <= n; ++j) {
    for (const Fraction* f : {&result.white[j], &result.black[j]}) {
      mpq_class perClass = toRational(*f) / mpq_class(binomial(n, j));
      perClass.canonicalize();
      if (perClass != 0) expansion = lcm(expansion, perClass.get_den());
    }
  }
  result.expansion = expansion.fits_ulong_p() ? expansion.get_ui() : 0;
  result.outcome = Outcome::done();
  return result;
}

// Integer weights for drawing a row weight exactly: weight j has chance
// weights[j] / total.
struct OptimalThreshold::Sampler {
  struct Side {
    std::vector<std::uint64_t> cumulative;  // running sums of the weights
    std::uint64_t total = 0;
  };
  Side white;
  Side black;
  bool exact = false;

  static std::optional<Side> sideOf(const std::vector<Fraction>& chances) {
    mpz_class denominator = 1;
    for (const Fraction& f : chances) denominator = lcm(denominator, toRational(f).get_den());
    if (!denominator.fits_ulong_p()) return std::nullopt;
    Side side;
    side.total = denominator.get_ui();
    std::uint64_t running = 0;
    for (const Fraction& f : chances) {
      const mpq_class weight = toRational(f) * mpq_class(denominator);
      running += mpz_class(weight.get_num()).get_ui();
      side.cumulative.push_back(running);
    }
    return side;
  }

  // Uniform in [0, total), without bias.
  static std::uint64_t uniform(std::uint64_t total, RandomSource& source) {
    if (total <= 0xFFFFFFFFull) return source.below(static_cast<std::uint32_t>(total));
    const std::uint64_t threshold = (0 - total) % total;
    for (;;) {
      std::uint64_t r = 0;
      for (int i = 0; i < 4; ++i) r = (r << 16) | source.below(1u << 16);
      if (r >= threshold) return r % total;
    }
  }

  static std::uint32_t weight(const Side& side, RandomSource& source) {
    const std::uint64_t u = uniform(side.total, source);
    std::uint32_t j = 0;
    while (side.cumulative[j] <= u) ++j;
    return j;
  }
};

OptimalThreshold::OptimalThreshold(std::uint32_t k, std::uint32_t n)
    : VCryptScheme(n), threshold(k), best(solveOptimalThreshold(k, n)) {}

OptimalThreshold::~OptimalThreshold() = default;

Outcome OptimalThreshold::refusalOf(std::uint32_t k, std::uint32_t n,
                                    const ThresholdOptimum& best) {
  if (!best.solved()) return Outcome::refused(best.outcome.reason + QLatin1Char('.'));
  if (best.expansion == 0 || best.expansion > kMaxExpansion) {
    const QString size =
        best.expansion == 0 ? QStringLiteral("more than 2^64") : QString::number(best.expansion);
    return Outcome::refused(
        QStringLiteral("The best-contrast basis for %1 of %2 needs %3 sub-pixels per secret "
                       "pixel, more than the %4 that still print as meant; share the size of "
                       "the secret instead.")
            .arg(k)
            .arg(n)
            .arg(size)
            .arg(kMaxExpansion));
  }
  return Outcome::done();
}

SchemeConstruction OptimalThreshold::constructionFor(std::uint32_t k, std::uint32_t n,
                                                     bool smallest) {
  return constructionOf(k, n, solveOptimalThreshold(k, n), smallest);
}

namespace {

std::optional<ExactContrast> exactOf(const Fraction& f) {
  const mpz_class numerator(f.numerator);
  const mpz_class denominator(f.denominator);
  if (!numerator.fits_slong_p() || !denominator.fits_slong_p()) return std::nullopt;
  return ExactContrast{numerator.get_si(), denominator.get_si()};
}

std::optional<SmallBasis> smallBasisOf(std::uint32_t k, std::uint32_t n,
                                       const ThresholdOptimum& best) {
  if (!best.solved()) return std::nullopt;
  const std::optional<ExactContrast> contrast = exactOf(best.contrast);
  if (!contrast) return std::nullopt;
  return smallOptimalBasis(k, n, *contrast, best.expansion);
}

}  // namespace

namespace {

// Every column of the best weight classes: class j appears p_j m / C(n, j)
// times on white, q_j m / C(n, j) on black. Empty when `refused`.
MaskBuilder makeWeightClassBuilder(const ThresholdOptimum& best, std::uint32_t n, bool refused) {
  return [best, n, refused](MaskRows& white, MaskRows& black,
                            const std::function<bool()>& stillGoing) {
    white.clear();
    black.clear();
    if (refused) return true;  // empty: the plan refuses
    const mpz_class m(static_cast<unsigned long>(best.expansion));
    reserveLarge(white, best.expansion);
    reserveLarge(black, best.expansion);
    for (std::uint32_t j = 0; j <= n; ++j) {
      for (auto [chances, rows] :
           {std::pair{&best.white, &white}, std::pair{&best.black, &black}}) {
        mpq_class copies = toRational((*chances)[j]) * mpq_class(m) / mpq_class(binomial(n, j));
        copies.canonicalize();
        const unsigned long times = mpz_class(copies.get_num()).get_ui();
        for (unsigned long copy = 0; copy < times; ++copy) {
          // Every j-set in increasing order of its mask.
          std::uint64_t set = j == 0 ? 0 : (~std::uint64_t{0} >> (64 - j));
          const std::uint64_t end = n == 64 ? 0 : std::uint64_t{1} << n;
          while (j == 0 || set < end || (n == 64 && set != 0)) {
            rows->push_back(set);
            if (j == 0 || (n == 64 && set == ~std::uint64_t{0} << (64 - j))) break;
            const std::uint64_t lowest = set & (0 - set);
            const std::uint64_t ripple = set + lowest;
            set = (((ripple ^ set) >> 2) / lowest) | ripple;
            if (stillGoing && (rows->size() & 0xFFFF) == 0 && !stillGoing()) return false;
          }
        }
      }
    }
    return true;
  };
}

// Every group of k among n participants.
std::vector<std::vector<std::uint32_t>> everyGroupOf(std::uint32_t k, std::uint32_t n) {
  std::vector<std::vector<std::uint32_t>> groups;
  forEachGroup(n, k, [&](std::uint64_t set) {
    std::vector<std::uint32_t>& group = groups.emplace_back();
    for (std::uint32_t i = 0; i < n; ++i)
      if ((set >> i) & 1u) group.push_back(i);
    return true;
  });
  return groups;
}

}  // namespace

OptimalBasisFacts OptimalThreshold::basisFacts(std::uint32_t k, std::uint32_t n,
                                               const ThresholdOptimum& best) {
  OptimalBasisFacts facts;
  if (const std::optional<SmallBasis> small = smallBasisOf(k, n, best)) {
    facts.expansion = small->white.size();
    facts.construction = small->construction;
    facts.proven = small->proven;
    return facts;
  }
  facts.expansion = best.expansion;
  facts.construction = QStringLiteral("weight classes");
  // A basis of m sub-pixels shows a contrast of whole sub-pixels over m:
  // none smaller than the contrast's denominator can show it.
  const std::optional<ExactContrast> contrast =
      best.solved() ? exactOf(best.contrast) : std::nullopt;
  facts.proven = contrast && best.expansion != 0 &&
                 (static_cast<std::int64_t>(best.expansion) == contrast->denominator ||
                  provenLeast(k, n, best.expansion));
  return facts;
}

SchemeConstruction OptimalThreshold::constructionOf(std::uint32_t k, std::uint32_t n,
                                                    const ThresholdOptimum& best, bool smallest) {
  SchemeConstruction made;
  made.participants = n;
  made.scheme = SchemeParameters::kOfN(static_cast<int>(k), static_cast<int>(n), true);
  made.outcome = refusalOf(k, n, best);
  // Symmetric: every group of k sees the same, and larger ones no less.
  std::vector<std::uint32_t> first(k);
  for (std::uint32_t i = 0; i < k; ++i) first[i] = i;
  made.qualifiedGroups = {first};
  if (!best.solved()) return made;
  const std::optional<SmallBasis> small =
      smallest ? smallBasisOf(k, n, best) : std::optional<SmallBasis>();
  made.scheme->weightClasses = !small;
  if (small) {
    // A design is not symmetric in every group the way the weight classes
    // are: the least any group of k sees is the contrast (checked when the
    // basis was made, and counted again over every group here).
    made.outcome = Outcome::done();
    made.qualifiedGroups = everyGroupOf(k, n);
    made.build = [white = small->white, black = small->black](
                     MaskRows& whiteRows, MaskRows& blackRows, const std::function<bool()>&) {
      whiteRows = white;
      blackRows = black;
      return true;
    };
  } else {
    made.build = makeWeightClassBuilder(best, n, !made.outcome.ok());
  }
  auto sampler = std::make_shared<Sampler>();
  auto whiteSide = Sampler::sideOf(best.white);
  auto blackSide = Sampler::sideOf(best.black);
  if (whiteSide && blackSide) {
    sampler->white = *whiteSide;
    sampler->black = *blackSide;
    sampler->exact = true;
  }
  made.directRow = [drawn = std::shared_ptr<const Sampler>(sampler), n](bool black,
                                                                        RandomSource& source) {
    const std::uint32_t j = Sampler::weight(black ? drawn->black : drawn->white, source);
    // A uniform j-set: the first j places of a random arrangement.
    std::uint32_t order[64];
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::uint64_t row = 0;
    for (std::uint32_t t = 0; t < j; ++t) {
      const std::uint32_t pick = t + source.below(n - t);
      std::swap(order[t], order[pick]);
      row |= std::uint64_t{1} << order[t];
    }
    return row;
  };
  const Coefficients c(k, n);
  mpq_class whiteAll = 0;
  mpq_class blackAll = 0;
  for (std::uint32_t j = 0; j <= n; ++j) {
    whiteAll += c.allWhite(k, j) * toRational(best.white[j]);
    blackAll += c.allWhite(k, j) * toRational(best.black[j]);
  }
  made.directChances = {1.0 - whiteAll.get_d(), 1.0 - blackAll.get_d()};
  return made;
}

SchemeConstruction OptimalThreshold::construction() const {
  return constructionOf(threshold, participants, best, true);
}

void OptimalThreshold::buildBasis() { buildFrom(construction()); }

std::vector<std::vector<std::uint32_t>> OptimalThreshold::qualifiedGroups() const {
  return construction().qualifiedGroups;
}

OptimalBasisFacts optimalBasisFacts(std::uint32_t k, std::uint32_t n, const ThresholdOptimum& best) {
  return OptimalThreshold::basisFacts(k, n, best);
}
