/*
 * Checks the ring layout against tables of literal figures: the radius of one circle, the radii of
 * four chained circles, then the order, coordinates and side flag that set_pos gives. Each case
 * makes its records in a fresh RecordStore, and the circles hold only pointers to them, so the
 * store is declared first and outlives the circles. The later tests cover what the coordinate
 * table leaves out: names beyond plain capitals, equal names and a zero radius.
 */
#include "map/circle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krugovid {
namespace {

// Adds one member per name, in the given order, each with its place in that order as id.
void add_named(Circle& circle, RecordStore& store, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // The count is read before the member is appended, so ids start at "0"; the test of equal
    // names tells its members apart by them.
    circle.add(store.make(std::to_string(circle.members.size()), name));
  }
}

std::vector<std::string> names_of(const Circle& circle) {
  std::vector<std::string> names;
  for (const PersonData* member : circle.members) names.push_back(member->name);
  return names;
}

TEST(Circle, AdjustRadiusTakesTheLargerOfInnerRadiusAndMembersQuarterHeight) {
  // With height 10, 28 members need exactly the inner radius of 70, while 29 need 290 / 4 = 72,
  // the fraction dropped.
  struct {
    int members, font_height, in_rad, expect;
  } cases[] = {
      {0, 10, 70, 70}, {28, 10, 70, 70}, {29, 10, 70, 72},     {30, 10, 70, 75},
      {3, 10, 5, 7},   {1, 10, 0, 2},    {400, 10, 370, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.members) + " members, in_rad " + std::to_string(c.in_rad));
    RecordStore store;
    // The starting radius of 999 must be overwritten, not used as a minimum: nearly every expected
    // value is smaller.
    Circle circle(600, 650, 999);
    add_named(circle, store, std::vector<std::string>(c.members, "x"));
    EXPECT_EQ(circle.adjust_radius(c.font_height, c.in_rad), c.expect);
    EXPECT_EQ(circle.rad, c.expect);
  }
}

TEST(Circle, LayOutCirclesChainsRadiiFromTheInsideOut) {
  // Each ring starts from the actual radius of the one inside it. For 30, 100, 50 and 300 members,
  // the first grows to 75, the next two take 75 + 150 = 225 raised to 250 by its members, then
  // 400, and the last needs 750 rather than 550.
  struct {
    int d, f, u, o;
    int r1, r2, r3, r4;
  } cases[] = {
      {0, 0, 0, 0, 70, 220, 370, 520},       {28, 88, 148, 208, 70, 220, 370, 520},
      {29, 89, 149, 209, 72, 222, 372, 522}, {40, 0, 0, 0, 100, 250, 400, 550},
      {30, 100, 50, 300, 75, 250, 400, 750}, {0, 0, 0, 400, 70, 220, 370, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "members " << c.d << "," << c.f << "," << c.u << "," << c.o);
    RecordStore store;
    // The radii given at construction play no part.
    Circle dept(600, 650, 1), fac(600, 650, 2), univ(600, 650, 3), others(600, 650, 4);
    add_named(dept, store, std::vector<std::string>(c.d, "d"));
    add_named(fac, store, std::vector<std::string>(c.f, "f"));
    add_named(univ, store, std::vector<std::string>(c.u, "u"));
    add_named(others, store, std::vector<std::string>(c.o, "o"));
    lay_out_circles(dept, fac, univ, others, 10);
    EXPECT_EQ(dept.rad, c.r1);
    EXPECT_EQ(fac.rad, c.r2);
    EXPECT_EQ(univ.rad, c.r3);
    EXPECT_EQ(others.rad, c.r4);
  }
}

TEST(Circle, SetPosPlacesMembersDownBothHalves) {
  struct Point {
    std::string name;
    double x;
    int y;
    bool tr;
  };
  // Whole-number steps can stop short of the bottom: six on radius 220 step by 880 / 6 = 146, so D
  // lands at 430 + 3 * 146 = 868, not 870, and its x is a little right of the centre.
  struct {
    std::string label;
    int rad;
    std::vector<std::string> added;
    std::vector<Point> expect;  // in name order
  } cases[] = {
      {"five on radius 70",
       70,
       {"D", "A", "E", "C", "B"},
       {{"A", 600.000000, 580, false},
        {"B", 668.585713, 636, false},
        {"C", 656.000000, 692, false},
        {"D", 531.414287, 636, true},
        {"E", 544.000000, 692, true}}},
      {"six on radius 220",
       220,
       {"F", "C", "A", "E", "B", "D"},
       {{"A", 600.000000, 430, false},
        {"B", 807.181080, 576, false},
        {"C", 807.884583, 722, false},
        {"D", 629.597297, 868, false},
        {"E", 392.818920, 576, true},
        {"F", 392.115417, 722, true}}},
      {"one", 70, {"A"}, {{"A", 600, 580, false}}},
      {"two", 70, {"B", "A"}, {{"A", 600, 580, false}, {"B", 600, 720, false}}},
      {"three",
       70,
       {"C", "B", "A"},
       {{"A", 600, 580, false}, {"B", 666.113539, 673, false}, {"C", 533.886461, 673, true}}},
      {"four",
       70,
       {"D", "C", "B", "A"},
       {{"A", 600, 580, false},
        {"B", 670, 650, false},
        {"C", 600, 720, false},
        {"D", 530, 650, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RecordStore store;
    Circle circle(600, 650, c.rad);
    add_named(circle, store, c.added);
    circle.set_pos();
    // Stops the test on a wrong count, since the loop below indexes members by the length of the
    // expected list.
    ASSERT_EQ(circle.members.size(), c.expect.size());
    for (size_t i = 0; i < c.expect.size(); ++i) {
      SCOPED_TRACE("place " + std::to_string(i));
      const PersonData& member = *circle.members[i];
      EXPECT_EQ(member.name, c.expect[i].name);
      // The expected x values are written to six decimals, so half a unit of the last one is
      // allowed; y is a whole number and must match exactly.
      EXPECT_NEAR(member.x, c.expect[i].x, 5e-7);
      EXPECT_EQ(member.y, c.expect[i].y);
      EXPECT_EQ(member.tr, c.expect[i].tr);
    }
  }
}

TEST(Circle, SetPosOrdersNamesByCodePoint) {
  RecordStore store;
  Circle circle(600, 650, 70);
  // Code point order differs from the alphabet: "Ё" comes before "А" and "ё" after "я", capitals
  // precede small letters, and a name precedes its own extensions, as "A" does "A ".
  add_named(circle, store,
            {"ё", "я", "а", "Я", "А", "Ё", "z", "a", "Z", "AB", "A ", "A", " Z", "Ab"});
  circle.set_pos();
  EXPECT_EQ(names_of(circle), (std::vector<std::string>{" Z", "A", "A ", "AB", "Ab", "Z", "a", "z",
                                                        "Ё", "А", "Я", "а", "я", "ё"}));
}

TEST(Circle, SetPosKeepsEqualNamesInTheOrderAdded) {
  RecordStore store;
  Circle circle(600, 650, 70);
  add_named(circle, store, {"Б", "А", "Б", "А", "Б"});
  circle.set_pos();
  std::vector<std::string> ids;
  for (const PersonData* member : circle.members) ids.push_back(member->idnum);
  // Ids 1 and 3 are the two "А", and 0, 2 and 4 the three "Б", each group still in the order
  // added.
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "3", "0", "2", "4"}));
}

TEST(Circle, SetPosLeavesAZeroRadiusCircleAlone) {
  RecordStore store;
  Circle circle(600, 650, 0);
  // Added out of name order, so that a sort done before the early return would show.
  add_named(circle, store, {"B", "A"});
  circle.set_pos();
  EXPECT_EQ(names_of(circle), (std::vector<std::string>{"B", "A"}));
  for (const PersonData* member : circle.members) {
    EXPECT_EQ(member->x, 0);
    EXPECT_EQ(member->y, 0);
    EXPECT_FALSE(member->tr);
  }
}

}  // namespace
}  // namespace krugovid
