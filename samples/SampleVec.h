#pragma once
// The 3-vector of the sample generators' ray tracers, shared by both.
#include <cmath>

struct Vec {
  double x, y, z;
  Vec operator+(Vec o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec operator-(Vec o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec operator*(double k) const { return {x * k, y * k, z * k}; }
  double Dot(Vec o) const { return x * o.x + y * o.y + z * o.z; }
  Vec Unit() const { return *this * (1 / std::sqrt(Dot(*this))); }
};
