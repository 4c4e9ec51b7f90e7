/*
 * Provides small value types for points, rotations, colours and rectangles, with the scalar
 * helpers they build on. Everything is passed and returned by value, and no state is shared.
 * Interpolation clamps t to 0..1 unless the name says Unclamped. Directions too short to normalize
 * become the zero vector, which callers can test for. Rotation code expects unit quaternions, and
 * a product of two rotations applies the right-hand one first.
 */
#pragma once
// Small math types: Vec2, Vec3, Quat, Color, Rect and a few scalar helpers.
//
// Equality (==) of points and colours follows the game's rule: equal when the squared difference
// of their components is below 1e-10. Use ExactlyEqual where exact equality is meant.
// Angles are in degrees unless a name says otherwise.

#include <algorithm>
#include <cmath>

namespace engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDeg2Rad = kPi / 180.f;
inline constexpr float kRad2Deg = 180.f / kPi;
// Compared with squared lengths, so two points are equal when they lie less than 1e-5 apart.
inline constexpr double kEqualitySquaredEpsilon = 1e-10;

// Expects lo <= hi. NaN fails both comparisons and passes through unchanged.
inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline float Clamp01(float v) { return Clamp(v, 0.f, 1.f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.f : Clamp01((v - a) / (b - a)); }
inline float MoveTowards(float current, float target, float maxDelta) {
  // Returning the target itself once it is within reach prevents overshoot and lets callers test
  // for arrival exactly. A negative maxDelta moves away from the target.
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}
// The value in [0, length).
inline float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.f, length); }
// Shortest signed difference between two angles, in (-180, 180].
inline float DeltaAngle(float from, float to) {
  // Repeat brings the difference into one turn first. From 350 to 10, -340 becomes 20; from 10 to
  // 350, 340 is over 180 and becomes -20.
  float d = Repeat(to - from, 360.f);
  return d > 180.f ? d - 360.f : d;
}
// Floats equal within a relative tolerance.
inline bool Approximately(float a, float b) {
  // The relative tolerance shrinks to nothing near zero, so a fixed floor of about 9.5e-7 takes
  // over when both magnitudes are below roughly 0.95.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1.1920929e-7f * 8);
}

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  float SqrLength() const { return x * x + y * y; }
  float Length() const { return std::sqrt(SqrLength()); }
  Vec2 Normalized() const {
    float l = Length();
    // A length of 1e-5 or less gives the zero vector, since dividing by it would blow up rounding
    // noise into a direction.
    return l > 1e-5f ? Vec2{x / l, y / l} : Vec2{};
  }
  static float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vec2 a, Vec2 b) { return Vec2{a.x - b.x, a.y - b.y}.Length(); }
  static Vec2 Lerp(Vec2 a, Vec2 b, float t) { t = Clamp01(t); return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
  // Multiplies component by component; it is neither a dot product nor a uniform scale.
  static Vec2 Scale(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
  // Unsigned angle between two directions, degrees.
  static float Angle(Vec2 a, Vec2 b);
  // Signed angle from a to b, degrees (counter-clockwise positive).
  static float SignedAngle(Vec2 a, Vec2 b);
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline Vec2 operator*(float s, Vec2 a) { return {a.x * s, a.y * s}; }
inline Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
inline Vec2& operator+=(Vec2& a, Vec2 b) { return a = a + b; }
inline Vec2& operator-=(Vec2& a, Vec2 b) { return a = a - b; }
inline Vec2& operator*=(Vec2& a, float s) { return a = a * s; }
// Tolerant equality is not transitive: a may equal b and b equal c while a and c differ. It
// therefore does not suit hashing or strict ordering. For example, points 0.000005 apart have a
// squared difference of 2.5e-11 and compare equal.
inline bool operator==(Vec2 a, Vec2 b) { return static_cast<double>((a - b).SqrLength()) < kEqualitySquaredEpsilon; }
inline bool ExactlyEqual(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  constexpr Vec3(Vec2 v, float z_ = 0) : x(v.x), y(v.y), z(z_) {}  // NOLINT: 2D points widen implicitly
  // Drops z, so a round trip through Vec2 comes back with z = 0.
  constexpr Vec2 xy() const { return {x, y}; }

  float SqrLength() const { return x * x + y * y + z * z; }
  float Length() const { return std::sqrt(SqrLength()); }
  Vec3 Normalized() const {
    float l = Length();
    // Same rule as Vec2; Quat::AngleAxis relies on the exact zero result to detect an unusable
    // axis.
    return l > 1e-5f ? Vec3{x / l, y / l, z / l} : Vec3{};
  }
  static float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Order matters, as swapping the arguments negates the result: x cross y is +z. Parallel inputs
  // give zero.
  static Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
  static float Distance(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}.Length(); }
  static Vec3 Lerp(Vec3 a, Vec3 b, float t) {
    t = Clamp01(t);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  // A t outside 0..1 continues along the line: from 0 to 10, t = 1.5 gives 15.
  static Vec3 LerpUnclamped(Vec3 a, Vec3 b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  }
  static Vec3 Scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  // Moves at most maxDelta in a straight line and returns the target exactly once it is within
  // reach.
  static Vec3 MoveTowards(Vec3 current, Vec3 target, float maxDelta);
  static constexpr Vec3 One() { return {1, 1, 1}; }
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { return a = a - b; }
inline Vec3& operator*=(Vec3& a, float s) { return a = a * s; }
inline bool operator==(Vec3 a, Vec3 b) { return static_cast<double>((a - b).SqrLength()) < kEqualitySquaredEpsilon; }
inline bool ExactlyEqual(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Rotation. Euler angles apply z, then x, then y (degrees), as the game's content expects.
struct Quat {
  // The defaults form the identity rotation; all four components at zero would not be a rotation.
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quat Identity() { return {}; }
  static Quat Euler(Vec3 degrees);
  static Quat Euler(float xDeg, float yDeg, float zDeg) { return Euler(Vec3{xDeg, yDeg, zDeg}); }
  static Quat AngleAxis(float degrees, Vec3 axis);
  // Shortest rotation that turns one direction onto the other; lengths do not matter, and a zero
  // vector on either side gives the identity.
  static Quat FromToRotation(Vec3 from, Vec3 to);
  // Each component in [0, 360).
  Vec3 EulerAngles() const;
  // The conjugate equals the inverse only for a unit quaternion, so normalize first if the length
  // may have drifted.
  Quat Inverse() const { return {-x, -y, -z, w}; }
  Quat Normalized() const;
  static float Dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  // Angle between two rotations, degrees.
  static float Angle(Quat a, Quat b);
  static Quat Slerp(Quat a, Quat b, float t);  // shortest path, t clamped
  // Takes the shorter arc like Slerp, but a t outside 0..1 rotates past the ends.
  static Quat SlerpUnclamped(Quat a, Quat b, float t);
  // Returns the target once maxDegrees covers the remaining angle, so repeated calls with a
  // positive step do not overshoot.
  static Quat RotateTowards(Quat from, Quat to, float maxDegrees);
};

// a * b rotates by b first and then by a, so a parent's rotation goes on the left. The order
// cannot be swapped.
Quat operator*(Quat a, Quat b);
Vec3 operator*(Quat q, Vec3 v);
// Rotations that differ by less than the float noise of a unit quaternion compare equal.
inline bool operator==(Quat a, Quat b) { return Quat::Dot(a, b) > 1.0f - 1e-6f; }

struct Color {
  float r = 1, g = 1, b = 1, a = 1;  // default: opaque white
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  static Color Lerp(Color x, Color y, float t) {
    t = Clamp01(t);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  // From 8-bit channels.
  static constexpr Color FromBytes(int r8, int g8, int b8, int a8 = 255) {
    // Values are not clamped: 255 maps to 1 and 128 to about 0.502, while an input above 255 gives
    // a channel above 1.
    return {r8 / 255.f, g8 / 255.f, b8 / 255.f, a8 / 255.f};
  }
  Color WithAlpha(float alpha) const { return {r, g, b, alpha}; }
};

// Tints channel by channel, alpha included, so white leaves the other colour unchanged.
inline Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
inline bool operator==(Color x, Color y) {
  // Alpha counts as much as the colour channels, so two fully transparent colours with different
  // r, g, b are not equal.
  double d = double(x.r - y.r) * (x.r - y.r) + double(x.g - y.g) * (x.g - y.g) +
             double(x.b - y.b) * (x.b - y.b) + double(x.a - y.a) * (x.a - y.a);
  return d < kEqualitySquaredEpsilon;
}

// Axis-aligned rectangle: x, y is the minimum corner.
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
  // The corners are not sorted. If min exceeds max the size is negative and Contains rejects every
  // point.
  static Rect MinMax(Vec2 min, Vec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }

  Vec2 Min() const { return {x, y}; }
  Vec2 Max() const { return {x + width, y + height}; }
  Vec2 Center() const { return {x + width / 2, y + height / 2}; }
  Vec2 Size() const { return {width, height}; }
  // Edges count as inside.
  bool Contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  // Touching edges count as overlap.
  bool Overlaps(const Rect& o) const {
    // Two ranges meet when each starts no later than the other ends; both axes must meet.
    // Rectangles spanning x 0..10 and 10..20 overlap at 10 if their y ranges meet.
    return o.x <= x + width && o.x + o.width >= x && o.y <= y + height && o.y + o.height >= y;
  }
  // Compares the four floats exactly, unlike the tolerant equality of points and colours.
  bool operator==(const Rect&) const = default;
};

}  // namespace engine
