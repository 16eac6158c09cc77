// A page source that serves the records of fake people from memory, for tests of what reads
// pages, without the page cache, the network or page text.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "map/page_source.h"
#include "pages/records.h"
#include "testing/page_writer.h"

namespace krugovid::testing {

/// A page that the fake does not have.
class PageMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Serves each person's profile record and friend list as the page readers would make them.
/// A friend list names each entry as that person is listed, or "Некто ID" for an unknown id.
class FakePages : public PageSource {
 public:
  void add(FakeProfile person);
  FakeProfile& person(const std::string& id) { return people_.at(id); }

  /// nullptr for a person with `no_record`; throws PageMissing for an unknown id.
  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override;
  /// Throws PageMissing for an unknown id.
  FriendList get_friends_of(const std::string& id, bool nocache) override;
  using PageSource::get_friends_of;

  /// Every read in order: "profile ID", "friends ID" or "friends ID anew".
  std::vector<std::string> reads;
  /// Called with each read as it is logged, before it answers; may throw to fail the read.
  std::function<void(const std::string& read)> on_read;

 private:
  void log(std::string read);
  FakePeople people_;
};

/// The record that the profile reader makes of the person's profile page.
std::unique_ptr<PersonData> profile_record(const FakeProfile& person);

}  // namespace krugovid::testing
