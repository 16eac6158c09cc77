// A small fake social network for the report tests: profile and friend list pages made from
// plain descriptions and served through a DataHolder whose requests never leave the process.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/data_holder.h"
#include "access/session.h"
#include "access/settings.h"
#include "access/sleeper.h"
#include "map/friend_map.h"
#include "testing/temp_dir.h"

namespace krugovid::testing {

struct FakeProfile {
  std::string id;
  std::string name;  // "First Last"
  std::string univer, faculty, dept;
  std::string sex, marital;  // empty: no link on the page
  std::string homepage, icq;
  std::vector<std::pair<std::string, std::string>> groups;  // community id, name
  std::vector<std::string> interests;
  std::vector<std::string> friends;  // ids on the person's friend list
  bool no_record = false;            // a page the profile reader finds no person on
};

/// The profile page of a person, in cp1251, as the site writes it.
std::string profile_page(const FakeProfile& person);

/// A friend list page with the given (id, "First Last") entries, in cp1251.
std::string friend_list_page(const std::vector<std::pair<std::string, std::string>>& entries);

/// Serves the pages of its profiles instead of asking the network.
class FakeSite : public DataHolder {
 public:
  FakeSite(const Session& session, Sleeper& sleeper) : DataHolder("data/", session, sleeper) {}

  void add(FakeProfile person) { people_[person.id] = std::move(person); }
  FakeProfile& person(const std::string& id) { return people_.at(id); }

  std::optional<std::string> load_page(const std::string& id,
                                       const std::string& page_name) override;

  /// Requests for profile pages answered with no page from now on.
  bool profiles_offline = false;
  int requests = 0;

 private:
  std::map<std::string, FakeProfile> people_;
};

/// A temporary working directory with a fake site in it.
struct ReportWorld {
  ReportWorld();

  /// Builds the friend map of the user (reads the user's profile and friend list).
  std::unique_ptr<FineImageProducer> builder(const std::string& user_id, int upload = 1,
                                             ProgressCallback callback = nullptr);

  TempDir dir;
  ScopedCwd cwd{dir.path()};
  Settings settings;
  Session session{settings};
  Sleeper sleeper{0};
  FakeSite site{session, sleeper};
};

/// A friend record made in the builder's store and put into its friend map.
PersonData* add_friend_record(FineImageProducer& fip, const std::string& id,
                              const std::string& name);

/// The user "1", Имя Фамилия, and the friends 101, 202 and 303 (Имя1 Фамилия1 ...), all of
/// the user's department; 101 lists 202 and 303, 202 lists 101, 303 lists neither.
void add_three_friends(FakeSite& site);

}  // namespace krugovid::testing
