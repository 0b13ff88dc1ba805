// Order-N IIR filter in direct form II transposed with a double-precision delay line, and
// in-place vector reversal.
#include <algorithm>
#include <cstring>

#include "kit/internal/checks.h"
#include "kit/kit_core.h"
#include "kit/kit_iir.h"

struct IirState64f {
  int order;
  double* ff;     // f0 .. fN, divided by g0
  double* fb;     // g0 .. gN, divided by g0 (g0 becomes 1)
  double* delay;  // d[0] .. d[N-1]
};

IppStatus CreateIirState64f(const double* taps, int order, const double* delayLine,
                            IirState64f** state) noexcept {
  if (kit::AnyNull({taps, state})) return kit::KitError(kStsNullPtrErr);
  if (order < 1 || order > (1 << 20)) return kit::KitError(kStsOrderErr);
  const double g0 = taps[order + 1];
  if (g0 == 0.0) return kit::KitError(kStsDivByZeroErr);
  // One block: the record, then the taps and the delay line.
  const size_t doubles = size_t(order + 1) * 2 + size_t(order);
  void* block = KitMalloc(int(sizeof(IirState64f) + doubles * sizeof(double)));
  if (block == nullptr) return kit::KitError(kStsMemAllocErr);
  auto* s = static_cast<IirState64f*>(block);
  s->order = order;
  s->ff = reinterpret_cast<double*>(static_cast<char*>(block) + sizeof(IirState64f));
  s->fb = s->ff + order + 1;
  s->delay = s->fb + order + 1;
  for (int k = 0; k <= order; ++k) {
    s->ff[k] = taps[k] / g0;
    s->fb[k] = taps[order + 1 + k] / g0;
  }
  *state = s;
  return SetIirDelayLine64f(s, delayLine);
}

IppStatus SetIirDelayLine64f(IirState64f* state, const double* delayLine) noexcept {
  if (state == nullptr) return kit::KitError(kStsNullPtrErr);
  if (delayLine != nullptr)
    std::memcpy(state->delay, delayLine, sizeof(double) * size_t(state->order));
  else
    std::fill(state->delay, state->delay + state->order, 0.0);
  return kStsNoErr;
}

namespace {

// Order 3 keeps the delay line in registers; the arithmetic is the general form's.
void Filter3(float* x, int n, IirState64f* s) noexcept {
  const double f0 = s->ff[0], f1 = s->ff[1], f2 = s->ff[2], f3 = s->ff[3];
  const double g1 = s->fb[1], g2 = s->fb[2], g3 = s->fb[3];
  double d0 = s->delay[0], d1 = s->delay[1], d2 = s->delay[2];
  for (int i = 0; i < n; ++i) {
    const double in = x[i];
    const double y = f0 * in + d0;
    d0 = f1 * in - g1 * y + d1;
    d1 = f2 * in - g2 * y + d2;
    d2 = f3 * in - g3 * y;
    x[i] = float(y);
  }
  s->delay[0] = d0;
  s->delay[1] = d1;
  s->delay[2] = d2;
}

// Feedback only (f1 = f2 = f3 = 0): (0*x - g*y) + d equals (0*x + d) - g*y (a NaN or an
// infinite x still gives NaN), and the second form keeps one addition off the chain from
// one output to the next.
void Filter3FeedbackOnly(float* x, int n, IirState64f* s) noexcept {
  const double f0 = s->ff[0];
  const double g1 = s->fb[1], g2 = s->fb[2], g3 = s->fb[3];
  double d0 = s->delay[0], d1 = s->delay[1], d2 = s->delay[2];
  for (int i = 0; i < n; ++i) {
    const double in = x[i];
    const double zero = 0.0 * in;
    const double y = f0 * in + d0;
    d0 = (zero + d1) - g1 * y;
    d1 = (zero + d2) - g2 * y;
    d2 = zero - g3 * y;
    x[i] = float(y);
  }
  s->delay[0] = d0;
  s->delay[1] = d1;
  s->delay[2] = d2;
}

void FilterN(float* x, int n, IirState64f* s) noexcept {
  const int order = s->order;
  double* d = s->delay;
  for (int i = 0; i < n; ++i) {
    const double in = x[i];
    const double y = s->ff[0] * in + d[0];
    for (int k = 1; k < order; ++k) d[k - 1] = s->ff[k] * in - s->fb[k] * y + d[k];
    d[order - 1] = s->ff[order] * in - s->fb[order] * y;
    x[i] = float(y);
  }
}

}  // namespace

IppStatus IirFilterInPlace64f(float* samples, int count, IirState64f* state) noexcept {
  if (kit::AnyNull({samples, state})) return kit::KitError(kStsNullPtrErr);
  if (count < 1) return kit::KitError(kStsSizeErr);
  if (state->order == 3 && state->ff[1] == 0.0 && state->ff[2] == 0.0 && state->ff[3] == 0.0)
    Filter3FeedbackOnly(samples, count, state);
  else if (state->order == 3)
    Filter3(samples, count, state);
  else
    FilterN(samples, count, state);
  return kStsNoErr;
}

void FreeIirState64f(IirState64f* state) noexcept { KitFree(state); }

IppStatus ReverseVectorInPlace32f(float* samples, int count) noexcept {
  if (samples == nullptr) return kit::KitError(kStsNullPtrErr);
  if (count < 1) return kit::KitError(kStsSizeErr);
  std::reverse(samples, samples + count);
  return kStsNoErr;
}
