// Row kernels of the separable Gaussian, written once over a lane type V and compiled once
// per code path (gaussian.cpp for SSE2, gaussian_avx2.cpp, gaussian_avx512.cpp). V gives
// kLanes, Set, Load (unaligned), Store (unaligned), Add and MulAdd(a, b, c) = a * b + c
// (fused on the wide paths). Both passes sum the tap pairs from the outermost inward and add
// the centre last, so every path computes the same sum in the same order. No intrinsics here.
#pragma once

namespace kit::gauss {

// Vector groups of four: every n passed below is a multiple of this many floats.
constexpr int kGroupFloats = 64;

struct RowFns {
  // out[x], x in [0, n): fold + sum over k = K..1 of taps[k] (p[x+K-k] + p[x+K+k]), then
  // + taps[0] p[x+K]. fold is the folded outer taps' term, 0 when there is none.
  void (*horizontal)(const float* p, const float* taps, int K, float fold, float* out, int n);
  // out[i], i in [0, n), column x = x0 + i: rows[j] is the row at offset j - K. When e0 is
  // not null the sum starts with tail (e0[x] + e1[x]), the folded outer taps.
  void (*vertical)(const float* const* rows, const float* e0, const float* e1, const float* taps,
                   int K, float tail, int x0, float* out, int n);
};

template <class V>
void HorizontalRow(const float* p, const float* taps, int K, float fold, float* out, int n) {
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
    V::Store(V::MulAdd(t0, V::Load(c), a0), out + x);
    V::Store(V::MulAdd(t0, V::Load(c + L), a1), out + x + L);
    V::Store(V::MulAdd(t0, V::Load(c + 2 * L), a2), out + x + 2 * L);
    V::Store(V::MulAdd(t0, V::Load(c + 3 * L), a3), out + x + 3 * L);
  }
}

template <class V>
void VerticalRows(const float* const* rows, const float* e0, const float* e1, const float* taps,
                  int K, float tail, int x0, float* out, int n) {
  constexpr int L = V::kLanes;
  const V tailV = V::Set(tail);
  for (int i = 0; i < n; i += 4 * L) {
    const int x = x0 + i;
    V a0 = V::Set(0.0f), a1 = a0, a2 = a0, a3 = a0;
    if (e0 != nullptr) {
      a0 = V::Mul(tailV, V::Add(V::Load(e0 + x), V::Load(e1 + x)));
      a1 = V::Mul(tailV, V::Add(V::Load(e0 + x + L), V::Load(e1 + x + L)));
      a2 = V::Mul(tailV, V::Add(V::Load(e0 + x + 2 * L), V::Load(e1 + x + 2 * L)));
      a3 = V::Mul(tailV, V::Add(V::Load(e0 + x + 3 * L), V::Load(e1 + x + 3 * L)));
    }
    for (int k = K; k >= 1; --k) {
      const V t = V::Set(taps[k]);
      const float* u = rows[K - k] + x;
      const float* d = rows[K + k] + x;
      a0 = V::MulAdd(t, V::Add(V::Load(u), V::Load(d)), a0);
      a1 = V::MulAdd(t, V::Add(V::Load(u + L), V::Load(d + L)), a1);
      a2 = V::MulAdd(t, V::Add(V::Load(u + 2 * L), V::Load(d + 2 * L)), a2);
      a3 = V::MulAdd(t, V::Add(V::Load(u + 3 * L), V::Load(d + 3 * L)), a3);
    }
    const V t0 = V::Set(taps[0]);
    const float* c = rows[K] + x;
    V::Store(V::MulAdd(t0, V::Load(c), a0), out + i);
    V::Store(V::MulAdd(t0, V::Load(c + L), a1), out + i + L);
    V::Store(V::MulAdd(t0, V::Load(c + 2 * L), a2), out + i + 2 * L);
    V::Store(V::MulAdd(t0, V::Load(c + 3 * L), a3), out + i + 3 * L);
  }
}

template <class V>
RowFns MakeRowFns() {
  return RowFns{&HorizontalRow<V>, &VerticalRows<V>};
}

}  // namespace kit::gauss
