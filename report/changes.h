// What changed since the previous run: the previous "friends.graphml" read back with libxml2
// and compared with the new map, told in "changes.txt" (UTF-8, Russian headings).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/graph_export.h"

namespace krugovid {

/// A previous export as far as the comparison needs it, or a one-line note why there is none.
struct PreviousGraph {
  std::optional<FriendGraph> graph;  // ids, names, circles and mutual ties only
  std::string note;                  // set when graph is empty
};

/// Reads a "friends.graphml" that krugovid wrote for the user `user_id`. A missing file, one
/// that is no regular file (a link, a pipe) or over 256 MB, one that is no well-formed XML,
/// one that declares a document type (which our export never does, and whose entities could
/// grow without bound), and one that is no export of ours for this user give a one-line note,
/// never a failure.
PreviousGraph read_previous_graph(const std::filesystem::path& file, const std::string& user_id);

struct CircleChange {
  std::string name;
  int from = 0;
  int to = 0;
};

/// The differences between two maps of one user, each list in name order. Friends are named
/// by labels: the name with its line breaks and control characters blanked, and a name that
/// two friends share followed by " (id ID)".
struct Changes {
  bool compared = false;
  std::string note;  // why nothing was compared
  std::vector<std::string> new_friends;
  std::vector<std::string> gone_friends;
  std::vector<std::string> new_friend_ids;                    // in the order of new_friends
  std::vector<std::string> gone_friend_ids;                   // in the order of gone_friends
  std::vector<std::pair<std::string, std::string>> new_ties;  // labels
  std::vector<std::pair<std::string, std::string>> ended_ties;
  std::vector<CircleChange> circle_changes;
  std::vector<std::string> unread_now;     // friends whose pages this run could not read
  std::vector<std::string> unread_before;  // friends still, whose pages the last run could not
};

/// Friends and ties are told apart by id; a friend who is new or gone brings no circle change.
/// A gone friend and an ended tie are named as the previous file named them. A friend unread in
/// either run has no known circle or list there: it changes no circle, and a tie of its is
/// neither new nor ended for want of that run's list.
Changes compare_graphs(const FriendGraph& previous, const FriendGraph& current);

/// The text of "changes.txt": a heading and five lists with their counts, then the friends
/// unread this time and the last time when there are any; or the note alone.
std::string changes_text(const Changes& changes);

/// The circle's name as the report's caption gives it: 1 -> "Кафедра".
std::string circle_name(int circle);

}  // namespace krugovid
