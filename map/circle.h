// One ring of the friend map and the layout of its members.
#pragma once

#include <vector>

#include "pages/records.h"

namespace krugovid {

struct Circle {
  Circle(int x, int y, int radius = 0) : rad(radius), center_x(x), center_y(y) {}

  /// Appends a member (no duplicate check).
  void add(PersonData* person) { members.push_back(person); }

  /// rad = max(in_rad, members * font_height / 4); returns the new rad.
  int adjust_radius(int font_height, int in_rad);

  /// Sorts members by name (code point, stable) and places each on the circle: the first
  /// n/2+1 down the right half from the top, the rest down the left half (tr set).
  void set_pos();

  int rad;
  int center_x;
  int center_y;
  std::vector<PersonData*> members;
};

/// Sizes four concentric circles from the inside out (each at least 150 pixels outside the one
/// within it, the innermost at least 70) and then places the members of each.
void lay_out_circles(Circle& dept, Circle& fac, Circle& univ, Circle& others, int font_height);

}  // namespace krugovid
