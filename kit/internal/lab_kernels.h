// The L*a*b* pixel kernels, written once over the lane type. The lane type's namespace
// supplies the operations (Set, arithmetic, Gt, Eq, Select, LoadPacked3, StorePacked3,
// InverseCubeRootEstimate, MultiplyInDouble), so every code path, the one-lane tail
// included, computes the same bits. Include only from the colour kit files.
#pragma once

namespace kit::lab {

// RGB (Rec. 709 primaries) to XYZ, and back.
constexpr float kRgbToXyz[3][3] = {{0.412453f, 0.357580f, 0.180423f},
                                   {0.212671f, 0.715160f, 0.072169f},
                                   {0.019334f, 0.119193f, 0.950227f}};
constexpr float kXyzToRgb[3][3] = {{3.240479f, -1.537150f, -0.498535f},
                                   {-0.969256f, 1.875991f, 0.041556f},
                                   {0.055648f, -0.204043f, 1.057311f}};
// D65 white: the forward scaling is done in double, the inverse in single precision.
constexpr double kWhiteX = 0.950456023;
constexpr double kWhiteZ = 1.08875394;
constexpr float kWhiteXf = 0.950456023f;
constexpr float kWhiteZf = 1.08875394f;
constexpr float kLabThreshold = 0.008856f;
constexpr float kLabSlope = 7.787f;
constexpr float kLabOffset = 16.0f / 116.0f;
constexpr float kLabKappa = 903.3f;

// Cube root for t > kLabThreshold (other lanes are dropped by the caller), without a
// division: two Newton steps towards a = t^(-1/3) (t a^3 grouped so that nothing
// underflows for huge t), y = t a^2, then one Newton step on y with a^2 for 1/y^2. Within
// one unit in the last place of the exact root; within three near the top of the float
// range, where y^3 overflows and the last step is skipped; +inf stays +inf.
template <class V>
inline V CubeRoot(V t) noexcept {
  const V third = Set(V{}, 1.0f / 3.0f);
  const V fourThirds = Set(V{}, 4.0f / 3.0f);
  const V inf = Set(V{}, __builtin_inff());
  V a = InverseCubeRootEstimate(t);
  const V tThird = t * third;
  for (int i = 0; i < 2; ++i) a = a * (fourThirds - ((tThird * a) * a) * a);
  const V y = (t * a) * a;
  const V cube = (y * y) * y;
  const V refined = y - (cube - t) * ((a * a) * third);
  return Select(Eq(t, inf), inf, Select(Eq(cube, inf), y, refined));
}

template <class V>
inline void RgbToLabPixels(const float* src, float* dst) noexcept {
  V r, g, b;
  LoadPacked3(src, r, g, b);
  V xyz[3];
  for (int k = 0; k < 3; ++k)
    xyz[k] = (Set(V{}, kRgbToXyz[k][0]) * r + Set(V{}, kRgbToXyz[k][1]) * g) +
             Set(V{}, kRgbToXyz[k][2]) * b;
  // X / Xn and Z / Zn in double, rounded to single. The double reciprocal gives the same
  // float as the division for every float but one subnormal X, whose difference the linear
  // segment absorbs (7.787 x + 16/116 rounds to 16/116 either way): the outputs are the same.
  const V x = MultiplyInDouble(xyz[0], 1.0 / kWhiteX);
  const V y = xyz[1];
  const V z = MultiplyInDouble(xyz[2], 1.0 / kWhiteZ);

  const V threshold = Set(V{}, kLabThreshold);
  const V slope = Set(V{}, kLabSlope);
  const V offset = Set(V{}, kLabOffset);
  const V cbrtY = CubeRoot(y);
  const auto yAbove = Gt(y, threshold);
  const V fx = Select(Gt(x, threshold), CubeRoot(x), slope * x + offset);
  const V fy = Select(yAbove, cbrtY, slope * y + offset);
  const V fz = Select(Gt(z, threshold), CubeRoot(z), slope * z + offset);

  const V lightness =
      Select(yAbove, Set(V{}, 116.0f) * cbrtY - Set(V{}, 16.0f), Set(V{}, kLabKappa) * y);
  StorePacked3(lightness, Set(V{}, 500.0f) * (fx - fy), Set(V{}, 200.0f) * (fy - fz), dst);
}

template <class V>
inline void LabToRgbPixels(const float* src, float* dst) noexcept {
  V l, a, b;
  LoadPacked3(src, l, a, b);
  const V fy = (l + Set(V{}, 16.0f)) / Set(V{}, 116.0f);
  const V fx = fy + a / Set(V{}, 500.0f);
  const V fz = fy - b / Set(V{}, 200.0f);
  const V xyz[3] = {Set(V{}, kWhiteXf) * (fx * fx * fx), fy * fy * fy,
                    Set(V{}, kWhiteZf) * (fz * fz * fz)};
  V rgb[3];
  for (int k = 0; k < 3; ++k)
    rgb[k] = (Set(V{}, kXyzToRgb[k][0]) * xyz[0] + Set(V{}, kXyzToRgb[k][1]) * xyz[1]) +
             Set(V{}, kXyzToRgb[k][2]) * xyz[2];
  StorePacked3(rgb[0], rgb[1], rgb[2], dst);
}

// Wider paths: convert whole groups of eight pixels of one row and return how many pixels
// they did (the caller finishes the row). Defined in color_avx2.cpp.
int RgbToLabGroupsAvx2(const float* src, float* dst, int width) noexcept;
int LabToRgbGroupsAvx2(const float* src, float* dst, int width) noexcept;

}  // namespace kit::lab
