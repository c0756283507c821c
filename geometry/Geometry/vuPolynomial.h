#pragma once
// Closed-form real roots of polynomials of degree 2, 3 and 4. Each returns the
// number of roots written, first outputs first.

/// a x^2 + b x + c; a is not tested for 0. A double root writes both outputs and counts 1.
int SolveQuadratic(double a, double b, double c, double& x0, double& x1);
/// a x^3 + b x^2 + c x + d; with three real roots x0 is the largest.
int SolveCubic(double a, double b, double c, double d, double& x0, double& x1, double& x2);
/// a x^4 + b x^3 + c x^2 + d x + e by Ferrari's resolvent; 0, 2 or 4 roots
/// (a = 0 hands over to the cubic and sets x3 to 0).
int SolveQuartic(double a, double b, double c, double d, double e, double& x0, double& x1,
                 double& x2, double& x3);
