// Coefficients of the third-order recursive Gaussian (Young and van Vliet) with the
// boundary matrix of Triggs and Sdika; RecursiveGaussianBlur (vx_image.h) uses them.
#pragma once

struct RecursiveGaussianCoefficients {
  double q, b0, b1, b2, b3;
  double B, B2;            // gain and the backward pass's gain, B squared
  double A1, A2, A3, E;    // feedback weights and the steady-state divisor
  double M[3][3];          // boundary matrix
  double forward[8];       // IIR taps f0..f3, g0..g3 of the forward pass
  double backward[8];      // and of the backward pass
};

// All in double, from sigma. q <= 0 (sigma below about 0.3056) or a NaN q means the filter
// is the identity; RecursiveGaussianBlur then copies.
RecursiveGaussianCoefficients ComputeRecursiveGaussianCoefficients(double sigma);
