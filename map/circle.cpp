/*
 * Sizes the rings from the innermost outwards, then sorts each ring's members and writes
 * coordinates into the PersonData records they point to; a ring's radius must be final before its
 * members are placed.
 */
#include "map/circle.h"

#include <algorithm>
#include <cmath>

namespace krugovid {

int Circle::adjust_radius(int font_height, int in_rad) {
  rad = in_rad;
  const long long by_members = static_cast<long long>(members.size()) * font_height / 4;
  if (by_members > rad) rad = static_cast<int>(by_members);
  return rad;
}

void Circle::set_pos() {
  const int n = static_cast<int>(members.size());
  // Both are divisors below; on this return the members keep their order and coordinates.
  if (n == 0 || rad == 0) return;
  const int dy = 4 * rad / n;
  // std::string compares as unsigned bytes, which for UTF-8 is code point order.
  std::stable_sort(members.begin(), members.end(),
                   [](const PersonData* a, const PersonData* b) { return a->name < b->name; });
  // No slot lies more than 2 * rad below the top, so asin's argument stays within -1 to 1. Five
  // members on radius 70 give dy = 56 and h = 2: the fourth takes slot 1 on the left, level with
  // the second.
  const int h = n / 2;
  for (int i = 0; i < n; ++i) {
    PersonData& person = *members[i];
    const bool right = i <= h;
    person.y = center_y - rad + (right ? i : i - h) * dy;
    const double t = static_cast<double>(person.y - center_y) / rad;
    const double across = rad * std::cos(std::asin(t));
    if (right) {
      person.x = center_x + across;
    } else {
      person.x = center_x - across;
      person.tr = true;
    }
  }
}

void lay_out_circles(Circle& dept, Circle& fac, Circle& univ, Circle& others, int font_height) {
  constexpr int kInnermostRadius = 70;
  constexpr int kGap = 150;
  int r = dept.adjust_radius(font_height, kInnermostRadius) + kGap;
  r = fac.adjust_radius(font_height, r) + kGap;
  r = univ.adjust_radius(font_height, r) + kGap;
  others.adjust_radius(font_height, r);
  for (Circle* circle : {&dept, &fac, &univ, &others}) circle->set_pos();
}

}  // namespace krugovid
