#pragma once
// quillon's float vector and 4x4 matrix classes. Operators act in place and
// return the object. vusMatrix4f is row-major (element [r][c] at 4r + c),
// identity by default; products are this := this * M. Angles in degrees.

struct vusVector3f {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  vusVector3f() = default;
  vusVector3f(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

  /// Component by component.
  vusVector3f& operator*=(const vusVector3f& v);
  vusVector3f& operator*=(float s);
  vusVector3f& operator+=(const vusVector3f& v);
  vusVector3f& operator-=(const vusVector3f& v);
  /// Multiplies by 1 / s.
  vusVector3f& operator/=(float s);
  vusVector3f operator-() const { return vusVector3f(-x, -y, -z); }
  float Length() const;
  /// Multiplies by 1 / length; no zero test (the caller's threshold decides).
  vusVector3f& Normalize();
  void NormalizeInto(vusVector3f& out) const;
};

/// destination := source * (1 / s).
void Vector3fDivide(vusVector3f& destination, const vusVector3f& source, float s);

struct vusMatrix4f {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  vusMatrix4f& Zero();
  vusMatrix4f& Identity();
  vusMatrix4f& operator+=(const vusMatrix4f& b);
  vusMatrix4f& operator-=(const vusMatrix4f& b);
  vusMatrix4f& operator*=(float s);
  /// Multiplies by 1 / s.
  vusMatrix4f& operator/=(float s);
  /// this := this * b.
  vusMatrix4f& operator*=(const vusMatrix4f& b);
  static void Sum(const vusMatrix4f& a, const vusMatrix4f& b, vusMatrix4f& out);
  static void Difference(const vusMatrix4f& a, const vusMatrix4f& b, vusMatrix4f& out);
  void ScaledInto(float s, vusMatrix4f& out) const;
  void MultipliedInto(const vusMatrix4f& b, vusMatrix4f& out) const;
  float Determinant() const;
  /// In place; left unchanged when |det| < 0.0005. False then.
  bool Invert();
  /// Into out; out is the identity when |det| < 0.0005. False then.
  bool InverseInto(vusMatrix4f& out) const;
  vusMatrix4f& Transpose();
  void TransposeInto(vusMatrix4f& out) const;
  /// Element with row and column each clamped to 0..3.
  float& At(int row, int column);
  /// Vector i fills the first three entries of row i; fourth column 0 and last row 0, 0, 0, 1.
  void FromVectors(const vusVector3f& a, const vusVector3f& b, const vusVector3f& c);
  /// Vector i fills row i, i = 0..3; the fourth column is 0, 0, 0, 1.
  void FromVectors(const vusVector3f& a, const vusVector3f& b, const vusVector3f& c,
                   const vusVector3f& d);
  vusMatrix4f& RotateX(float degrees);
  vusMatrix4f& RotateY(float degrees);
  vusMatrix4f& RotateZ(float degrees);
  /// this := this * T, (a, b, c) in column 3 of rows 0, 1, 2.
  vusMatrix4f& Translate(float a, float b, float c);
  /// this := this * diag(a, b, c, 1).
  vusMatrix4f& Scale(float a, float b, float c);
};

/// The 3x3 minor without one row and one column.
void Matrix4fMinor(const float m[16], int row, int column, float out[9]);
/// Rule of Sarrus.
float Matrix3fDeterminant(const float m[9]);
float Matrix4fDeterminant(const float m[16]);
/// In place; unchanged (false) when |det| < 0.0005.
bool Matrix4fInvert(float m[16]);
/// Into out; out the identity (false) when |det| < 0.0005.
bool Matrix4fInverse(const float m[16], float out[16]);

struct vusQuaternionf;
/// (1 - t) a + t b with b negated when a.b < 0; not normalised. out may be a or b.
void QuaternionLerp(vusQuaternionf& out, const vusQuaternionf& a, const vusQuaternionf& b,
                    float t);
