/*
 * Chooses and writes the coding of one channel's block inside a FLAC frame. SubframeCoder::analyse
 * starts from a constant or verbatim subframe, then tries a fixed predictor and, when LPC is
 * enabled, a windowed LPC predictor, keeping in `out` whichever has the fewest estimated bits.
 * Both predictor paths fold their residuals into Subframe::residual and call choose_partitions,
 * which stores the partition order and Rice parameters in the same Subframe. write_subframe then
 * emits that choice, so it must get the same samples and bps that analyse was given.
 */
#include "audio/recorder/flac_subframe.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace morlinex::audio::flac {

namespace {

// Zigzag mapping of signed to unsigned: 0→0, -1→1, 1→2, -2→3. For r = -3, (0xFFFFFFFD << 1) ^
// 0xFFFFFFFF = 5; r >> 31 is all ones for negatives and zero otherwise.
inline std::uint32_t fold(std::int32_t r) {
  return (static_cast<std::uint32_t>(r) << 1) ^ static_cast<std::uint32_t>(r >> 31);
}

// --- Rice partitioning -------------------------------------------------------------------

constexpr unsigned max_narrow_parameter = 14;  // 15 is the escape code of 4-bit parameters
constexpr unsigned max_wide_parameter = 30;    // 31 is the escape code of 5-bit parameters

// A partition's Rice parameter and the estimated size of that partition in bits.
struct ParameterChoice {
  unsigned k = 0;
  std::uint64_t bits = 0;
};

/// The Rice parameter for a partition of `count` folded values adding up to `sum`, and
/// its size: the quotients cost about sum / 2^k bits (less half a bit a value for the
/// rounding down of each), the stop bits and remainders count * (k + 1).
ParameterChoice best_parameter(std::uint64_t sum, std::uint32_t count) {
  // An empty partition costs nothing.
  if (count == 0) return {0, 0};
  const std::uint64_t mean = sum / count;
  // The guess is floor(log2(mean)), and k is tried one below and one above it. For sum 1000 over
  // 10 values (mean 100, guess 6): k=5 gives 60+31-5=86 bits, k=6 gives 70+15-5=80, k=7 gives
  // 80+7-5=82, so k=6 is chosen.
  const unsigned guess = mean == 0 ? 0 : static_cast<unsigned>(std::bit_width(mean)) - 1;
  ParameterChoice best{0, std::numeric_limits<std::uint64_t>::max()};
  // Capped at 30 so the escape value 31 is never produced.
  const unsigned last = std::min(guess + 1, max_wide_parameter);
  for (unsigned k = std::min(guess == 0 ? 0 : guess - 1, last); k <= last; ++k) {
    const std::uint64_t bits = std::uint64_t{count} * (k + 1) + (sum >> k) - (k > 0 ? count / 2 : 0);
    if (bits < best.bits) best = {k, bits};
  }
  return best;
}

/// The deepest partition order the block allows: partitions of equal size that hold
/// more samples than the predictor's warm-up.
unsigned deepest_partition_order(std::uint32_t n, unsigned order, unsigned limit) {
  // Lowers p until n divides into 2^p equal parts and each part is larger than the warm-up. For
  // n=4096, order 8, limit 6 the result is 6. For n=4100 every order down to 2 fails the
  // divisibility test, and 2 gives parts of 1025.
  unsigned p = limit;
  while (p > 0 && ((n & ((1u << p) - 1)) != 0 || (n >> p) <= order)) --p;
  return p;
}

/// Chooses the partition order and the parameters of each partition; returns the
/// residual's size in bits (method, order, parameters and codes).
std::uint64_t choose_partitions(std::uint32_t n, unsigned order, unsigned limit, std::vector<std::uint64_t>& sums,
                                Subframe& s) {
  const unsigned top = deepest_partition_order(n, order, limit);
  const std::uint32_t parts = 1u << top;
  // The first half holds the sums of the current order and the second half is scratch for the next
  // coarser order. The two halves swap roles at each step.
  sums.assign(2 * parts, 0);
  std::uint64_t* level = sums.data();
  std::uint64_t* coarser = sums.data() + parts;
  {
    const std::uint32_t size = n >> top;
    const std::uint32_t* u = s.residual.data();
    std::size_t pos = 0;
    for (std::uint32_t j = 0; j < parts; ++j) {
      // The residual starts after the warm-up, so partition j ends at sample (j+1)*size, which is
      // index (j+1)*size - order. The first partition therefore has size - order values.
      const std::size_t end = std::size_t{j + 1} * size - order;
      std::uint64_t total = 0;
      for (; pos < end; ++pos) total += u[pos];
      level[j] = total;
    }
  }
  std::uint64_t best_bits = std::numeric_limits<std::uint64_t>::max();
  std::array<std::uint8_t, (1u << max_partition_order_limit)> parameters{};
  // Walks from the deepest order down to 0. Each coarser sum is the sum of two adjacent finer
  // sums, so the residual is summed only once.
  for (unsigned p = top + 1; p-- > 0;) {
    const std::uint32_t count_p = 1u << p;
    const std::uint32_t size = n >> p;
    if (p < top) {
      for (std::uint32_t j = 0; j < count_p; ++j) coarser[j] = level[2 * j] + level[2 * j + 1];
      std::swap(level, coarser);
    }
    // 2-bit coding method plus 4-bit partition order.
    std::uint64_t bits = 6;  // coding method and partition order
    unsigned widest = 0;
    for (std::uint32_t j = 0; j < count_p; ++j) {
      const ParameterChoice c = best_parameter(level[j], size - (j == 0 ? order : 0));
      parameters[j] = static_cast<std::uint8_t>(c.k);
      widest = std::max(widest, c.k);
      bits += c.bits;
    }
    // If any parameter exceeds 14, the whole residual uses 5-bit parameters, and every partition
    // pays for the wider field.
    const bool wide = widest > max_narrow_parameter;
    bits += std::uint64_t{count_p} * (wide ? 5 : 4);
    // Strict comparison: on a tie the deeper order, found first, is kept.
    if (bits < best_bits) {
      best_bits = bits;
      s.partition_order = p;
      s.wide_parameters = wide;
      std::copy_n(parameters.begin(), count_p, s.parameters.begin());
    }
  }
  return best_bits;
}

// --- fixed predictors --------------------------------------------------------------------

constexpr unsigned max_fixed_order = 4;

/// The fixed order whose residual has the smallest magnitude.
unsigned best_fixed_order(std::span<const std::int32_t> x) {
  const std::size_t n = x.size();
  // Order is capped at n-1, so at least one residual value remains.
  const unsigned top = static_cast<unsigned>(std::min<std::size_t>(max_fixed_order, n - 1));
  std::uint64_t total[max_fixed_order + 1] = {};
  // Totals start at index 4, so every order is judged over the same samples. Each e_k is the
  // difference of e_(k-1) at i and at i-1. For n ≤ 4 the loop is empty and every total stays zero.
  for (std::size_t i = max_fixed_order; i < n; ++i) {
    const std::int32_t e0 = x[i];
    const std::int32_t e1 = e0 - x[i - 1];
    const std::int32_t e2 = e1 - (x[i - 1] - x[i - 2]);
    const std::int32_t e3 = e2 - (x[i - 1] - 2 * x[i - 2] + x[i - 3]);
    const std::int32_t e4 = e3 - (x[i - 1] - 3 * x[i - 2] + 3 * x[i - 3] - x[i - 4]);
    total[0] += static_cast<std::uint32_t>(std::abs(e0));
    total[1] += static_cast<std::uint32_t>(std::abs(e1));
    total[2] += static_cast<std::uint32_t>(std::abs(e2));
    total[3] += static_cast<std::uint32_t>(std::abs(e3));
    total[4] += static_cast<std::uint32_t>(std::abs(e4));
  }
  unsigned best = 0;
  for (unsigned o = 1; o <= top; ++o) {
    if (total[o] < total[best]) best = o;
  }
  return n <= max_fixed_order ? std::min(best, top) : best;
}

// Writes n - order folded values, with out[0] predicted from the first `order` samples. Order 4
// uses the binomial weights 1,-4,6,-4,1.
void fixed_residual(std::span<const std::int32_t> x, unsigned order, std::uint32_t* out) {
  const std::size_t n = x.size();
  switch (order) {
    case 0:
      for (std::size_t i = 0; i < n; ++i) out[i] = fold(x[i]);
      break;
    case 1:
      for (std::size_t i = 1; i < n; ++i) out[i - 1] = fold(x[i] - x[i - 1]);
      break;
    case 2:
      for (std::size_t i = 2; i < n; ++i) out[i - 2] = fold(x[i] - 2 * x[i - 1] + x[i - 2]);
      break;
    case 3:
      for (std::size_t i = 3; i < n; ++i) out[i - 3] = fold(x[i] - 3 * x[i - 1] + 3 * x[i - 2] - x[i - 3]);
      break;
    default:
      for (std::size_t i = 4; i < n; ++i) {
        out[i - 4] = fold(x[i] - 4 * x[i - 1] + 6 * x[i - 2] - 4 * x[i - 3] + x[i - 4]);
      }
      break;
  }
}

// --- linear prediction -------------------------------------------------------------------

/// Tukey window with half of the block tapered (a quarter at each end).
void tukey_window(std::size_t n, std::vector<float>& w) {
  // Rectangular window, then a raised cosine over the first and last n/4 samples. For n=16 each
  // end is 0, 0.146, 0.5, 0.854. Blocks under 8 samples stay rectangular.
  w.assign(n, 1.0f);
  const std::size_t taper = n / 4;
  if (taper < 2) return;
  for (std::size_t i = 0; i < taper; ++i) {
    const double v = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(taper));
    w[i] = static_cast<float>(v);
    w[n - 1 - i] = static_cast<float>(v);
  }
}

/// Sums for every lag at once, sample by sample: each lag's sum is its own chain of
/// additions (kept in a register), so the lags proceed side by side. `x` has as many
/// zeros before its start as there are lags.
template <std::size_t... Lag>
void autocorrelation_of(const float* x, std::size_t n, double* r, std::index_sequence<Lag...>) {
  // Negative indices reach into the zero padding, so lag L sums the same products as starting at
  // i=L.
  double acc[sizeof...(Lag)] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const double xi = x[i];
    ((acc[Lag] += xi * x[static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(Lag)]), ...);
  }
  std::copy_n(acc, sizeof...(Lag), r);
}

// Only lags 8 and 12 are unrolled. The general loop starts at i=lag and does not read the padding.
void autocorrelation(const float* x, std::size_t n, unsigned max_lag, double* r) {
  switch (max_lag) {
    case 8: return autocorrelation_of(x, n, r, std::make_index_sequence<9>{});
    case 12: return autocorrelation_of(x, n, r, std::make_index_sequence<13>{});
    default:
      for (unsigned lag = 0; lag <= max_lag; ++lag) {
        double sum = 0;
        for (std::size_t i = lag; i < n; ++i) sum += static_cast<double>(x[i]) * x[i - lag];
        r[lag] = sum;
      }
  }
}

/// Levinson-Durbin recursion: the predictor of every order up to `max_order` (row m
/// holds the m coefficients of order m) and its remaining error. Returns the highest
/// order that could be computed.
unsigned levinson(const double* r, unsigned max_order, double (*coefficients)[max_lpc_order_limit], double* error) {
  // `a` holds the current order's coefficients, k is the reflection coefficient and e the
  // prediction error, which shrinks by (1 - k²) at each order. Row m-1 of `coefficients` receives
  // order m.
  double a[max_lpc_order_limit] = {};
  double e = r[0];
  for (unsigned m = 1; m <= max_order; ++m) {
    double acc = r[m];
    for (unsigned j = 1; j < m; ++j) acc -= a[j - 1] * r[m - j];
    const double k = acc / e;
    double next[max_lpc_order_limit];
    for (unsigned j = 1; j < m; ++j) next[j - 1] = a[j - 1] - k * a[m - j - 1];
    next[m - 1] = k;
    e *= 1.0 - k * k;
    // Checked before storing, so rows and errors beyond the returned order are never written.
    if (!(e > 0.0) || !std::isfinite(k)) return m - 1;
    std::copy_n(next, m, a);
    std::copy_n(a, m, coefficients[m - 1]);
    error[m - 1] = e;
  }
  return max_order;
}

/// Quantises the coefficients to `precision` bits with a common shift, carrying each
/// rounding error into the next coefficient. False when they cannot be represented.
bool quantise(const double* a, unsigned order, unsigned precision, std::int32_t* q, int& shift) {
  double largest = 0;
  for (unsigned j = 0; j < order; ++j) largest = std::max(largest, std::abs(a[j]));
  if (!(largest > 0) || !std::isfinite(largest)) return false;
  int exponent = 0;
  std::frexp(largest, &exponent);  // largest < 2^exponent
  // Since largest < 2^exponent, scaling by 2^(precision-1-exponent) keeps it below
  // 2^(precision-1). For largest 1.8 at precision 14: exponent 1, shift 12, 1.8*4096 ≈ 7373 ≤
  // 8191. The shift is kept within 0..15.
  shift = std::clamp(static_cast<int>(precision) - 1 - exponent, 0, 15);
  const std::int32_t q_max = (1 << (precision - 1)) - 1;
  const std::int32_t q_min = -(1 << (precision - 1));
  const double scale = std::ldexp(1.0, shift);
  double carried = 0;
  for (unsigned j = 0; j < order; ++j) {
    const double v = a[j] * scale + carried;
    const auto rounded = static_cast<std::int64_t>(std::lround(v));
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, q_min, q_max));
    // Passes this coefficient's rounding error on to the next, so the quantised taps keep the
    // unrounded sum's total.
    carried = v - clamped;
    q[j] = clamped;
  }
  return true;
}

/// The residual of the quantised predictor, folded; false when a value leaves the
/// range that Rice coding of 32-bit words can carry. The taps are unrolled.
template <std::size_t... Tap>
bool lpc_residual_of_order(std::span<const std::int32_t> x, const std::int32_t* q, int shift, std::uint32_t* out,
                           std::index_sequence<Tap...>) {
  constexpr std::size_t order = sizeof...(Tap);
  // Residuals in [-2^30, 2^30) fold to values below 2^31.
  constexpr std::int64_t limit = std::int64_t{1} << 30;
  // Widened to 64 bits so the products add up without overflow.
  const std::int64_t coefficient[order] = {q[Tap]...};
  const std::int32_t* data = x.data();
  for (std::size_t i = order; i < x.size(); ++i) {
    const std::int64_t sum = ((coefficient[Tap] * data[i - 1 - Tap]) + ...);
    // Right shift of the signed sum, the same operation the decoder applies.
    const std::int64_t r = data[i] - (sum >> shift);
    if (r >= limit || r < -limit) return false;
    out[i - order] = fold(static_cast<std::int32_t>(r));
  }
  return true;
}

// Orders that have no unrolled instance.
bool lpc_residual_any_order(std::span<const std::int32_t> x, unsigned order, const std::int32_t* q, int shift,
                            std::uint32_t* out) {
  constexpr std::int64_t limit = std::int64_t{1} << 30;
  for (std::size_t i = order; i < x.size(); ++i) {
    std::int64_t sum = 0;
    for (unsigned j = 0; j < order; ++j) sum += std::int64_t{q[j]} * x[i - 1 - j];
    const std::int64_t r = x[i] - (sum >> shift);
    if (r >= limit || r < -limit) return false;
    out[i - order] = fold(static_cast<std::int32_t>(r));
  }
  return true;
}

bool lpc_residual(std::span<const std::int32_t> x, unsigned order, const std::int32_t* q, int shift,
                  std::uint32_t* out) {
  // The usual orders with the inner loop unrolled.
  switch (order) {
    case 1: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<1>{});
    case 2: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<2>{});
    case 3: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<3>{});
    case 4: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<4>{});
    case 5: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<5>{});
    case 6: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<6>{});
    case 7: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<7>{});
    case 8: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<8>{});
    case 12: return lpc_residual_of_order(x, q, shift, out, std::make_index_sequence<12>{});
    default: return lpc_residual_any_order(x, order, q, shift, out);
  }
}

/// The order whose predictor should give the smallest subframe: the residual's
/// expected bits (from the prediction error) plus the warm-up and coefficients.
unsigned estimated_best_order(const double* error, unsigned orders, double window_energy, std::size_t n,
                              unsigned bps, unsigned precision) {
  unsigned best = 1;
  double best_bits = std::numeric_limits<double>::infinity();
  for (unsigned m = 1; m <= orders; ++m) {
    // Normalises the error by the window's energy. Variances that are too small are held at 1e-12
    // so log2 stays finite.
    const double variance = std::max(error[m - 1] / window_energy, 1e-12);
    const double per_sample = std::max(0.0, 0.5 * std::log2(variance) + 0.5);
    // Example: a normalised error of 1024 gives 0.5*10+0.5 = 5.5 bits per sample. For n=4096, m=8,
    // bps 24 and precision 14 that is 5.5*4088 + 8*38 ≈ 22788 bits.
    const double bits = per_sample * static_cast<double>(n - m) + m * static_cast<double>(bps + precision);
    if (bits < best_bits) {
      best_bits = bits;
      best = m;
    }
  }
  return best;
}

// The subframe type byte: zero padding bit, 6-bit type, and a wasted-bits flag, which
// write_subframe leaves at 0.
constexpr std::uint64_t subframe_header_bits = 8;

}  // namespace

// Recomputed only when the block length changes, as it does for a shorter final block.
const std::vector<float>& SubframeCoder::window_for(std::size_t n) {
  if (window_.size() != n) {
    tukey_window(n, window_);
    window_energy_ = 0;
    for (float v : window_) window_energy_ += static_cast<double>(v) * v;
  }
  return window_;
}

void SubframeCoder::keep_smaller(Subframe& best, Subframe& candidate) {
  // Swapping moves vector storage instead of copying it. The old best becomes the next scratch
  // candidate.
  if (candidate.bits < best.bits) std::swap(best, candidate);
}

bool SubframeCoder::try_fixed(std::span<const std::int32_t> x, unsigned bps, Subframe& c) {
  const unsigned order = best_fixed_order(x);
  c.kind = Subframe::Kind::Fixed;
  c.order = order;
  c.residual.resize(x.size() - order);
  fixed_residual(x, order, c.residual.data());
  const auto n = static_cast<std::uint32_t>(x.size());
  // Header, warm-up samples of bps bits each, and the partitioned residual.
  c.bits = subframe_header_bits + std::uint64_t{order} * bps +
           choose_partitions(n, order, settings_.max_partition_order, sums_, c);
  return true;
}

bool SubframeCoder::try_lpc(std::span<const std::int32_t> x, unsigned bps, Subframe& c) {
  const std::size_t n = x.size();
  // At least one sample must remain after the warm-up.
  const unsigned max_order = static_cast<unsigned>(std::min<std::size_t>(settings_.max_lpc_order, n - 1));
  if (max_order == 0) return false;
  const std::vector<float>& w = window_for(n);
  // Zeros before the samples let every lag start at the first sample.
  windowed_.resize(max_lpc_order_limit + n);
  // Zeroes the padding that autocorrelation_of reads through negative indices. It is refilled on
  // every call because the block's samples follow directly after it.
  std::fill_n(windowed_.begin(), max_lpc_order_limit, 0.0f);
  float* windowed = windowed_.data() + max_lpc_order_limit;
  for (std::size_t i = 0; i < n; ++i) windowed[i] = static_cast<float>(x[i]) * w[i];
  double r[max_lpc_order_limit + 1];
  autocorrelation(windowed, n, max_order, r);
  // r[0] is the windowed block's energy. Zero means nothing is left to predict.
  if (!(r[0] > 0)) return false;
  double coefficients[max_lpc_order_limit][max_lpc_order_limit];
  double error[max_lpc_order_limit];
  const unsigned orders = levinson(r, max_order, coefficients, error);
  if (orders == 0) return false;
  const unsigned order = estimated_best_order(error, orders, window_energy_, n, bps, settings_.qlp_precision);
  c.kind = Subframe::Kind::Lpc;
  c.order = order;
  c.precision = settings_.qlp_precision;
  // Row order-1 holds the coefficients of the chosen order.
  if (!quantise(coefficients[order - 1], order, c.precision, c.coefficients.data(), c.shift)) return false;
  c.residual.resize(n - order);
  if (!lpc_residual(x, order, c.coefficients.data(), c.shift, c.residual.data())) return false;
  // 4 bits for precision-1 and 5 bits for the shift, on top of the warm-up and coefficients.
  c.bits = subframe_header_bits + std::uint64_t{order} * bps + 4 + 5 + std::uint64_t{order} * c.precision +
           choose_partitions(static_cast<std::uint32_t>(n), order, settings_.max_partition_order, sums_, c);
  return true;
}

void SubframeCoder::analyse(std::span<const std::int32_t> x, unsigned bps, Subframe& out) {
  const std::size_t n = x.size();
  // Reads x[0], so the block must not be empty.
  if (std::all_of(x.begin(), x.end(), [&](std::int32_t v) { return v == x[0]; })) {
    out.kind = Subframe::Kind::Constant;
    out.order = 0;
    out.bits = subframe_header_bits + bps;
    return;
  }
  out.kind = Subframe::Kind::Verbatim;
  out.order = 0;
  out.bits = subframe_header_bits + std::uint64_t{n} * bps;
  // Each candidate is built in candidate_, and keep_smaller swaps it into `out` only if it is
  // strictly smaller.
  if (try_fixed(x, bps, candidate_)) keep_smaller(out, candidate_);
  if (settings_.max_lpc_order > 0 && try_lpc(x, bps, candidate_)) keep_smaller(out, candidate_);
}

void write_subframe(BitWriter& w, std::span<const std::int32_t> x, unsigned bps, const Subframe& s) {
  switch (s.kind) {
    case Subframe::Kind::Constant:
      w.put(0x00, 8);
      w.put_signed(x[0], bps);
      return;
    case Subframe::Kind::Verbatim:
      // Type 1 shifted past the wasted-bits flag.
      w.put(0x01 << 1, 8);
      for (std::int32_t v : x) w.put_signed(v, bps);
      return;
    case Subframe::Kind::Fixed:
      // Fixed types are 0b001xxx with the order in the low bits. LPC types are 0b1xxxxx holding
      // order-1.
      w.put((0x08 | s.order) << 1, 8);
      break;
    case Subframe::Kind::Lpc:
      w.put((0x20 | (s.order - 1)) << 1, 8);
      break;
  }
  for (unsigned i = 0; i < s.order; ++i) w.put_signed(x[i], bps);
  if (s.kind == Subframe::Kind::Lpc) {
    w.put(s.precision - 1, 4);
    w.put_signed(s.shift, 5);
    for (unsigned j = 0; j < s.order; ++j) w.put_signed(s.coefficients[j], s.precision);
  }
  // Method 0 carries 4-bit Rice parameters, method 1 carries 5-bit ones.
  w.put(s.wide_parameters ? 1 : 0, 2);
  w.put(s.partition_order, 4);
  const std::uint32_t parts = 1u << s.partition_order;
  const std::size_t size = x.size() >> s.partition_order;
  const unsigned parameter_bits = s.wide_parameters ? 5 : 4;
  const std::uint32_t* u = s.residual.data();
  std::size_t pos = 0;
  for (std::uint32_t j = 0; j < parts; ++j) {
    const unsigned k = s.parameters[j];
    w.put(k, parameter_bits);
    // Same partition bounds as choose_partitions: the first partition is shortened by the warm-up.
    const std::size_t end = (j + 1) * size - s.order;
    for (; pos < end; ++pos) w.put_rice(u[pos], k);
  }
}

}  // namespace morlinex::audio::flac
