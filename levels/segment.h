#pragma once
// Segments of drawn paths and their crossing tests, shared by the path and pipe levels.
//
//   Segment a({0, 0}, {10, 10}), b({0, 10}, {10, 0});
//   a.Intersects(b);   // true: they cross at (5, 5)
//
// Segment::Intersects counts touching ends as a crossing; parallel and collinear segments never
// cross. SegmentHorse is a second segment value with only a coarse box-style overlap test; no
// level uses it for its decisions.

#include <limits>
#include <vector>

#include "engine/core/math.h"

struct Segment {
  engine::Vec2 start;
  engine::Vec2 end;

  Segment() = default;
  Segment(engine::Vec2 s, engine::Vec2 e) : start(s), end(e) {}

  // This segment P-Q against the other R-S: both line parameters within [0, 1], ends included.
  bool Intersects(const Segment& other) const {
    const engine::Vec2 p = start, q = end, r = other.start, s = other.end;
    const float d = (s.y - r.y) * (q.x - p.x) - (s.x - r.x) * (q.y - p.y);
    if (IsAboutZero(d)) return false;  // parallel or collinear
    const float ua = ((s.y - r.y) * (r.x - p.x) - (s.x - r.x) * (r.y - p.y)) / d;
    if (ua < 0 || ua > 1) return false;
    const float ub = ((q.y - p.y) * (r.x - p.x) - (q.x - p.x) * (r.y - p.y)) / d;
    return ub >= 0 && ub <= 1;
  }

  // |v| below the larger of a millionth of |v| and eight of the smallest positive float: in
  // practice zero or a denormal.
  static bool IsAboutZero(float v) {
    const float a = v < 0 ? -v : v;
    const float tiny = std::numeric_limits<float>::denorm_min() * 8;
    const float relative = 0.000001f * a;
    return a < (relative > tiny ? relative : tiny);
  }
};

struct SegmentHorse {
  engine::Vec2 start;
  engine::Vec2 end;

  SegmentHorse() = default;
  SegmentHorse(engine::Vec2 s, engine::Vec2 e) : start(s), end(e) {}

  // False when both ends of the other lie on one side of both of this segment's ends, in x or in
  // y; true otherwise (a coarse overlap, not a crossing test).
  bool Intersects(const SegmentHorse& other) const {
    const auto side = [](float a0, float a1, float b0, float b1) {
      const float lo = a0 < a1 ? a0 : a1, hi = a0 < a1 ? a1 : a0;
      return (b0 < lo && b1 < lo) || (b0 > hi && b1 > hi);
    };
    if (side(start.x, end.x, other.start.x, other.end.x)) return false;
    if (side(start.y, end.y, other.start.y, other.end.y)) return false;
    return true;
  }
};

// The segments joining each point of a recorded path to the next.
inline std::vector<Segment> SegmentsFromPath(const std::vector<engine::Vec2>& path) {
  std::vector<Segment> segments;
  for (std::size_t i = 1; i < path.size(); ++i) segments.emplace_back(path[i - 1], path[i]);
  return segments;
}
