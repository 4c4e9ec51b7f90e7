/*
 * Implements the longer vector and rotation routines. Rotations are built from an axis and a half
 * angle, and combined so that the right-hand factor applies first. Inputs that would divide by
 * zero or leave the domain of acos are caught by thresholds and clamps, giving a zero angle, the
 * identity or the target instead of NaN.
 */
#include "engine/core/math.h"

namespace engine {

float Vec2::Angle(Vec2 a, Vec2 b) {
  float denom = std::sqrt(a.SqrLength() * b.SqrLength());
  if (denom < 1e-15f) return 0;
  // Rounding can push the cosine just past 1, where acos returns NaN, hence the clamp.
  return std::acos(Clamp(Dot(a, b) / denom, -1.f, 1.f)) * kRad2Deg;
}

float Vec2::SignedAngle(Vec2 a, Vec2 b) {
  float unsignedAngle = Angle(a, b);
  // The sign is that of the 2D cross product: (1,0) to (0,-1) gives -1, so -90. Opposite vectors
  // give a zero product and count as +180.
  float sign = (a.x * b.y - a.y * b.x) >= 0 ? 1.f : -1.f;
  return unsignedAngle * sign;
}

Vec3 Vec3::MoveTowards(Vec3 current, Vec3 target, float maxDelta) {
  Vec3 d = target - current;
  float dist = d.Length();
  // The zero test also prevents a division by zero when maxDelta is negative.
  if (dist <= maxDelta || dist == 0) return target;
  return current + d / dist * maxDelta;
}

Quat operator*(Quat a, Quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec3 operator*(Quat q, Vec3 v) {
  // v' = v + 2w(u x v) + 2(u x (u x v)), u = (x, y, z)
  Vec3 u{q.x, q.y, q.z};
  Vec3 t = Vec3::Cross(u, v) * 2.f;
  return v + t * q.w + Vec3::Cross(u, t);
}

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  Vec3 n = axis.Normalized();
  // Normalized returns zero for an axis too short to have a direction.
  if (n.SqrLength() == 0) return Identity();
  float half = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(Vec3 d) {
  Quat qx = AngleAxis(d.x, {1, 0, 0});
  Quat qy = AngleAxis(d.y, {0, 1, 0});
  Quat qz = AngleAxis(d.z, {0, 0, 1});
  return qy * qx * qz;
}

namespace {
float Wrap360(float deg) {
  float r = std::fmod(deg, 360.f);
  if (r < 0) r += 360.f;
  // A tiny negative remainder plus 360 can round to exactly 360, which is outside the range.
  if (r >= 360.f) r -= 360.f;
  // Snap float noise around whole turns so 359.99998 reads as 0.
  if (360.f - r < 1e-4f) r = 0;
  if (r < 1e-4f) r = 0;
  return r;
}
}  // namespace

Vec3 Quat::EulerAngles() const {
  // Inverse of Euler(): rotation = Ry * Rx * Rz.
  Quat q = Normalized();
  float sinX = 2.f * (q.w * q.x - q.y * q.z);
  sinX = Clamp(sinX, -1.f, 1.f);
  float ex, ey, ez;
  // Near x = ±90 the y and z turns share one axis, so they cannot be told apart.
  if (std::fabs(sinX) > 0.99999f) {
    // Gimbal lock: put the whole remaining turn into y.
    ex = std::copysign(90.f, sinX);
    ey = std::atan2(2.f * (q.w * q.y - q.x * q.z), 1.f - 2.f * (q.y * q.y + q.z * q.z)) * kRad2Deg;
    ez = 0;
  } else {
    ex = std::asin(sinX) * kRad2Deg;
    ey = std::atan2(2.f * (q.w * q.y + q.x * q.z), 1.f - 2.f * (q.x * q.x + q.y * q.y)) * kRad2Deg;
    ez = std::atan2(2.f * (q.w * q.z + q.x * q.y), 1.f - 2.f * (q.x * q.x + q.z * q.z)) * kRad2Deg;
  }
  return {Wrap360(ex), Wrap360(ey), Wrap360(ez)};
}

Quat Quat::Normalized() const {
  float l = std::sqrt(x * x + y * y + z * z + w * w);
  if (l < 1e-12f) return Identity();
  return {x / l, y / l, z / l, w / l};
}

float Quat::Angle(Quat a, Quat b) {
  // q and -q are the same rotation, so the sign of the dot product is dropped.
  float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.f);
  // Angles below about 0.16 degrees read as 0, which makes RotateTowards snap to its target.
  return d > 1.f - 1e-6f ? 0.f : 2.f * std::acos(d) * kRad2Deg;
}

Quat Quat::SlerpUnclamped(Quat a, Quat b, float t) {
  a = a.Normalized();
  b = b.Normalized();
  float cosTheta = Dot(a, b);
  if (cosTheta < 0) {  // take the short way round
    b = {-b.x, -b.y, -b.z, -b.w};
    cosTheta = -cosTheta;
  }
  float wa, wb;
  // For nearly equal rotations sin(theta) approaches zero, so a linear blend replaces the division
  // and the final Normalized restores unit length.
  if (cosTheta > 0.9995f) {
    wa = 1 - t;
    wb = t;
  } else {
    float theta = std::acos(cosTheta);
    float s = std::sin(theta);
    wa = std::sin((1 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return Quat{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb}.Normalized();
}

Quat Quat::Slerp(Quat a, Quat b, float t) { return SlerpUnclamped(a, b, Clamp01(t)); }

Quat Quat::RotateTowards(Quat from, Quat to, float maxDegrees) {
  float angle = Angle(from, to);
  if (angle == 0) return to;
  // The step becomes a fraction of the arc: 30 of 90 degrees gives t = 1/3.
  return SlerpUnclamped(from, to, std::min(1.f, maxDegrees / angle));
}

Quat Quat::FromToRotation(Vec3 from, Vec3 to) {
  Vec3 f = from.Normalized(), t = to.Normalized();
  float d = Vec3::Dot(f, t);
  if (d > 0.999999f) return Identity();
  // Opposite directions have a zero cross product, so make a half turn about some perpendicular
  // axis; y replaces x when f lies along x.
  if (d < -0.999999f) {
    Vec3 axis = Vec3::Cross({1, 0, 0}, f);
    if (axis.SqrLength() < 1e-6f) axis = Vec3::Cross({0, 1, 0}, f);
    return AngleAxis(180.f, axis);
  }
  Vec3 c = Vec3::Cross(f, t);
  // With half angle h, the cross product has length 2 sin h cos h and 1 + d is 2 cos² h, so
  // normalizing leaves (axis * sin h, cos h).
  return Quat{c.x, c.y, c.z, 1 + d}.Normalized();
}

}  // namespace engine
