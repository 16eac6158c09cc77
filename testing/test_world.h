// A small fake social network for whole report steps: the people's pages, written by the page
// writer, served through a page cache whose requests never leave the process.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/data_holder.h"
#include "access/output_folder.h"
#include "access/session.h"
#include "access/settings.h"
#include "access/sleeper.h"
#include "map/friend_map.h"
#include "testing/faulty_files.h"
#include "testing/page_writer.h"
#include "testing/temp_dir.h"

namespace krugovid::testing {

/// A page cache in the folder's "data/" that asks the fake site instead of the network.
class FakeSiteCache : public DataHolder {
 public:
  FakeSiteCache(const OutputFolder& folder, const Session& session, Sleeper& sleeper)
      : DataHolder(folder, session, sleeper) {}

  void add(FakeProfile person) { people_[person.id] = std::move(person); }
  FakeProfile& person(const std::string& id) { return people_.at(id); }

  std::optional<std::string> load_page(const std::string& id,
                                       const std::string& page_name) override;

  /// Requests for profile pages answered with no page from now on.
  bool profiles_offline = false;
  int requests = 0;

 private:
  FakePeople people_;
};

/// A temporary folder for a run's files, with a fake site's page cache in it. Its files go
/// through `files`, which fails what a test asks it to.
struct ReportWorld {
  ReportWorld();

  /// Builds the friend map of the user (reads the user's profile and friend list).
  std::unique_ptr<FineImageProducer> builder(const std::string& user_id, int upload = 1,
                                             ProgressCallback callback = nullptr);

  /// The path of a file in the folder: file("result.html").
  std::string file(const std::string& name) const { return dir.file(name); }

  TempDir dir;
  FaultyFiles files;
  OutputFolder folder{dir.path(), files};
  Settings settings;
  Session session{settings};
  Sleeper sleeper{0};
  FakeSiteCache site{folder, session, sleeper};
};

/// A friend record made in the builder's store and put into its friend map.
PersonData* add_friend_record(FineImageProducer& fip, const std::string& id,
                              const std::string& name);

/// Makes the person's mutual friends the friend map's entries of these ids, in this order; the
/// entries must stay where they are, so every friend is added first. Throws
/// std::invalid_argument for an id that is no friend.
void set_mutual_friends(FineImageProducer& fip, PersonData& person,
                        const std::vector<std::string>& ids);

/// The user "1", Имя Фамилия, and the friends 101, 202 and 303 (Имя1 Фамилия1 ...), all of
/// the user's department; 101 lists 202 and 303, 202 lists 101, 303 lists neither.
/// A person of МГУ, ВМК, АСВК (the user's department in these worlds) with that friend list.
FakeProfile department_member(std::string id, std::string name, std::vector<std::string> friends);

void add_three_friends(FakeSiteCache& site);

/// A report page cut where its details element begins: {what comes before, the element}; the
/// element is empty when the page has none.
std::pair<std::string, std::string> split_details(const std::string& page);

}  // namespace krugovid::testing
