// The two bases of the tone curve: 1024 rows (row j samples x = j / 1023) by 11 columns
// (column k belongs to the node at k / 10), stored row by row, 44 bytes a row. Every entry
// is the formula's value rounded to 6 decimal places, then to the nearest float.
#pragma once

constexpr int kCurveBasisRows = 1024;
constexpr int kCurveBasisColumns = 11;

struct CurveBasis {
  float entries[kCurveBasisRows][kCurveBasisColumns];
};

// max(0, 1 - |10x - k|): the hat of node k; a row sums to 1.
extern const CurveBasis LinearCurveBasis;
// exp(-(10x - k)^2 / 0.36125): a Gaussian of 0.425 node spacings centred on node k.
extern const CurveBasis GaussianCurveBasis;
