// Row kernels of the separable Gaussian, written once over a lane type V and compiled once
// per code path (gaussian.cpp for SSE2, gaussian_avx2.cpp, gaussian_avx512.cpp). V gives
// kLanes, Set, Load (unaligned), Store (unaligned), Add and MulAdd(a, b, c) = a * b + c
// (fused on the wide paths). Every path sums in the same order, the smallest taps first: the
// outermost pair inward, the centre last. No intrinsics here.
#pragma once

namespace kit::gauss {

// Vector groups of four: every n passed below is a multiple of this many floats.
constexpr int kGroupFloats = 64;
// Output rows of one vertical call.
constexpr int kRowsPerCall = 8;
// The filtered rows are kept in column blocks of kBlockFloats; inside a block, rows lie
// kRingStride floats apart. A compile-time stride lets every row of a call be addressed from
// one pointer, and the 64 extra bytes keep a column's rows off a single cache set.
constexpr int kBlockFloats = 256;
constexpr int kRingStride = kBlockFloats + 16;

struct RowFns {
  // out[x] and out2[x], x in [0, n): fold + sum over k = K..1 of taps[k] (p[x+K-k] +
  // p[x+K+k]), then + taps[0] p[x+K]. fold is the folded outer taps' term, 0 when there is
  // none. out2 may equal out.
  void (*horizontal)(const float* p, const float* taps, int K, float fold, float* out,
                     float* out2, int n);
  // out[m][i] for m < count (at most kRowsPerCall) and i in [0, n), column x = x0 + i, where
  // row q of the window is top + q * kRingStride: the sum of taps[k] (row[m + K - k][x] +
  // row[m + K + k][x]) for k = K..1, then taps[0] row[m + K][x]. When e0 is not null
  // the sum starts with tail (e0[x] + e1[x]), the folded outer taps.
  void (*vertical)(const float* top, int count, const float* e0,
                   const float* e1, const float* taps, int K, float tail, int x0,
                   float* const* out, int n);
};

template <class V>
void HorizontalRow(const float* p, const float* taps, int K, float fold, float* out, float* out2,
                   int n) {
  constexpr int L = V::kLanes;
  const V foldV = V::Set(fold);
  for (int x = 0; x < n; x += 4 * L) {
    V a0 = foldV, a1 = foldV, a2 = foldV, a3 = foldV;
    const float* c = p + x + K;
    for (int k = K; k >= 1; --k) {
      const V t = V::Set(taps[k]);
      a0 = V::MulAdd(t, V::Add(V::Load(c - k), V::Load(c + k)), a0);
      a1 = V::MulAdd(t, V::Add(V::Load(c - k + L), V::Load(c + k + L)), a1);
      a2 = V::MulAdd(t, V::Add(V::Load(c - k + 2 * L), V::Load(c + k + 2 * L)), a2);
      a3 = V::MulAdd(t, V::Add(V::Load(c - k + 3 * L), V::Load(c + k + 3 * L)), a3);
    }
    const V t0 = V::Set(taps[0]);
    a0 = V::MulAdd(t0, V::Load(c), a0);
    a1 = V::MulAdd(t0, V::Load(c + L), a1);
    a2 = V::MulAdd(t0, V::Load(c + 2 * L), a2);
    a3 = V::MulAdd(t0, V::Load(c + 3 * L), a3);
    V::Store(a0, out + x);
    V::Store(a1, out + x + L);
    V::Store(a2, out + x + 2 * L);
    V::Store(a3, out + x + 3 * L);
    V::Store(a0, out2 + x);
    V::Store(a1, out2 + x + L);
    V::Store(a2, out2 + x + 2 * L);
    V::Store(a3, out2 + x + 3 * L);
  }
}

// M output rows at once: each source row is loaded once per column vector and feeds the M
// sums it belongs to, so the vertical pass is bound by arithmetic, not by loads.
template <class V, int M>
void VerticalRowsM(const float* top, const float* e0, const float* e1,
                   const float* taps, int K, float tail, int x0, float* const* out, int n) {
  constexpr int L = V::kLanes;
  const V tailV = V::Set(tail);
  for (int i = 0; i < n; i += L) {
    const int x = x0 + i;
    V init = V::Set(0.0f);
    if (e0 != nullptr) init = V::Mul(tailV, V::Add(V::Load(e0 + x), V::Load(e1 + x)));
    V a[M];
    for (int m = 0; m < M; ++m) a[m] = init;
    // The outer pair first, the centre row last; each pair's rows are added before the
    // multiplication, which halves the multiply-adds.
    for (int k = K; k >= 1; --k) {
      const V t = V::Set(taps[k]);
      const float* up = top + (K - k) * kRingStride + x;
      const float* down = top + (K + k) * kRingStride + x;
      for (int m = 0; m < M; ++m)
        a[m] = V::MulAdd(t, V::Add(V::Load(up + m * kRingStride), V::Load(down + m * kRingStride)),
                         a[m]);
    }
    const V t0 = V::Set(taps[0]);
    const float* centre = top + K * kRingStride + x;
    for (int m = 0; m < M; ++m) a[m] = V::MulAdd(t0, V::Load(centre + m * kRingStride), a[m]);
    for (int m = 0; m < M; ++m) V::Store(a[m], out[m] + i);
  }
}

template <class V>
void VerticalRows(const float* top, int count, const float* e0,
                  const float* e1, const float* taps, int K, float tail, int x0,
                  float* const* out, int n) {
  switch (count) {
    case 1: return VerticalRowsM<V, 1>(top, e0, e1, taps, K, tail, x0, out, n);
    case 2: return VerticalRowsM<V, 2>(top, e0, e1, taps, K, tail, x0, out, n);
    case 3: return VerticalRowsM<V, 3>(top, e0, e1, taps, K, tail, x0, out, n);
    case 4: return VerticalRowsM<V, 4>(top, e0, e1, taps, K, tail, x0, out, n);
    case 5: return VerticalRowsM<V, 5>(top, e0, e1, taps, K, tail, x0, out, n);
    case 6: return VerticalRowsM<V, 6>(top, e0, e1, taps, K, tail, x0, out, n);
    case 7: return VerticalRowsM<V, 7>(top, e0, e1, taps, K, tail, x0, out, n);
    default: return VerticalRowsM<V, kRowsPerCall>(top, e0, e1, taps, K, tail, x0, out, n);
  }
}

template <class V>
RowFns MakeRowFns() {
  return RowFns{&HorizontalRow<V>, &VerticalRows<V>};
}

}  // namespace kit::gauss
