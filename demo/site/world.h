// The demo site's people: universities, friendships, communities and interests, generated
// from a seed so that the same seed always gives the same network.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace krugovid::demo {

/// The one account that can log in to the demo site.
inline constexpr char kDemoEmail[] = "demo@krugovid.example";
inline constexpr char kDemoPassword[] = "krugovid";

struct Department {
  int id = 0;
  std::string name;
};

struct Faculty {
  int id = 0;
  std::string name;
  std::vector<Department> departments;
};

struct University {
  int id = 0;
  std::string name;
  std::vector<Faculty> faculties;
};

/// A community ("club" + id on the site).
struct Club {
  std::string id;
  std::string name;  // HTML text as the page shows it (may hold "&amp;")
};

/// One generated person; texts are UTF-8 as the page shows them, empty when not shown.
struct SitePerson {
  std::string id;
  std::string first_name;
  std::string last_name;
  std::string patronymic;  // shown in the page title between the names when not empty
  int sex_code = 0;        // 0 not shown, 1 female, 2 male
  std::string sex;         // "женский", "мужской" or empty
  int marital_code = 0;
  std::string marital;
  int university = -1;  // index into SiteWorld::universities, -1 for none
  int faculty = -1;     // index into that university's faculties
  int department = -1;  // index into that faculty's departments
  int graduation_year = 0;
  std::vector<int> clubs;              // indices into SiteWorld::clubs
  std::vector<std::string> interests;  // as written, in varying letter case
  std::string homepage;                // the link text; empty for none
  std::string homepage_address;        // the link's address
  std::string icq;                     // as written: "123-456-789", "54321", ...
  bool hidden = false;                 // profile and friend list show nothing
  int community = -1;        // the close group (a year's class, a school) in a network built to a
                             // friend count; -1 in the default network
  std::vector<int> friends;  // indices into SiteWorld::people, ascending
};

struct SiteWorld {
  std::vector<University> universities;
  std::vector<Club> clubs;
  std::vector<SitePerson> people;  // people[0] owns the demo account
  std::unordered_map<std::string, int> index_of_id;

  /// The person with this id, or nullptr.
  const SitePerson* find(const std::string& id) const;
  /// Where the person studies; nullptr for a person without a university.
  const University* university_of(const SitePerson& p) const;
  const Faculty* faculty_of(const SitePerson& p) const;
  const Department* department_of(const SitePerson& p) const;
};

/// What to generate; a count of 0 keeps the default network's, whose pairs of people are
/// weighed one by one (fine for hundreds of people, too slow for tens of thousands).
struct WorldOptions {
  int size;                    // people (at least 2); grows when the owner's friends need more
  std::uint64_t seed;          // the same options and seed always give the same network
  int owner_friends = 0;       // the demo account's friends, exactly; 0: about 40
  int friends_per_person = 0;  // the others' typical friend count; 0: about 12
};

/// A network of `size` people (at least 2) from `seed`; friendships cluster within a
/// department, fewer within a faculty or university, and a few across. The demo account's
/// owner has friends on all four of krugovid's circles, about 40 in all for the default size.
SiteWorld make_world(int size, std::uint64_t seed);

/// As above with the defaults; with a friend count set, the network is built in time linear
/// in its ties: people fall into close groups (a year's class of a department, about 50 people
/// at 150 friends each) where most pairs are friends, ties go less often across a department,
/// faculty or university, and a few anywhere. The owner knows most members of the groups they
/// know, and a world of strangers surrounds them (10 per owner's friend, more if `size`
/// asks). Throws std::invalid_argument on a size below 2 or a negative count.
SiteWorld make_world(const WorldOptions& options);

}  // namespace krugovid::demo
