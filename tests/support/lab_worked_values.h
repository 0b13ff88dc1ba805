// Known RGB to L*a*b* conversions (linear RGB, D65 white), shared by the kit and the image
// tests so that both layers are held to the same values.
#pragma once

namespace testing_support {

struct LabWorkedValue {
  const char* name;
  float rgb[3];
  float lab[3];
  float tolerance;
};

inline constexpr LabWorkedValue kLabWorkedValues[] = {
    {"white", {1, 1, 1}, {100, 0, 0}, 1e-3f},
    {"black", {0, 0, 0}, {0, 0, 0}, 0.0f},
    {"pure red", {1, 0, 0}, {53.24f, 80.09f, 67.20f}, 0.01f},
    {"mid grey", {0.5f, 0.5f, 0.5f}, {76.07f, 0, 0}, 0.01f},
};

}  // namespace testing_support
