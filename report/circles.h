// The four circles of the friend map, said once for every writer: their order, their numbers
// in the graph files and the page's details, the map's captions, the contact list's groups
// and the colours of the map and the graph files.
#pragma once

#include <string>
#include <string_view>

#include "map/friend_map.h"

namespace krugovid {

/// A friend's circle, as the graph files and the page's details number it; the user, at the
/// centre, is kUserCircle.
enum class CircleKind { department = 1, faculty = 2, university = 3, others = 4 };

inline constexpr int kUserCircle = 0;

struct CircleFacts {
  CircleKind kind;
  Circle FineImageProducer::*ring;
  /// The map's caption, which changes.txt and the headless summary name the circle by too.
  std::string_view caption;
  /// The contact list's group: the user's own text of this field, or `fixed_group` without one.
  std::string PersonData::*own_group;
  std::string_view fixed_group;
  /// "#rrggbb": the circle's points on the map and its nodes in the graph files.
  std::string_view colour;
};

/// Inside out, the order in which every writer lists them.
inline constexpr CircleFacts kCircles[] = {
    {CircleKind::department, &FineImageProducer::dept_circle, "Кафедра", &PersonData::dept, "",
     "#c0392b"},
    {CircleKind::faculty, &FineImageProducer::fac_circle, "Факультет", &PersonData::faculty, "",
     "#2e86c1"},
    {CircleKind::university, &FineImageProducer::univ_circle, "Университет", &PersonData::univer,
     "", "#27ae60"},
    {CircleKind::others, &FineImageProducer::others_circle, "Друзья", nullptr, "Остальные",
     "#8e44ad"},
};

/// The user, as changes.txt names the centre and the graph files colour it.
inline constexpr std::string_view kUserCaption = "Вы";
inline constexpr std::string_view kUserColour = "#222222";

/// The circle's number: CircleKind::faculty -> 2.
inline int circle_number(CircleKind kind) { return static_cast<int>(kind); }

/// The circle numbered so, 1 to 4; nullptr for any other number, the user's included.
inline const CircleFacts* find_circle(int number) {
  return number >= 1 && number <= 4 ? &kCircles[number - 1] : nullptr;
}

/// The contact list's group label of the circle for this user: the user's department for the
/// department circle, "Остальные" for the others.
inline std::string contact_group(const CircleFacts& circle, const PersonData& user) {
  return circle.own_group != nullptr ? user.*circle.own_group : std::string(circle.fixed_group);
}

}  // namespace krugovid
