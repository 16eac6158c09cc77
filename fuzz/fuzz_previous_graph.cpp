// The previous "friends.graphml" read back from any bytes, for the user "1": either a one-line
// note, or a graph whose user comes first, whose ties name its own nodes, and which compared
// with itself shows no change and compared with no friends shows every friend gone.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/changes.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// One file per process, rewritten for each input: the reader takes a path.
const fs::path& input_file() {
  static const fs::path file = [] {
    char pattern[] = "/tmp/krugovid-fuzz-graph-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    return fs::path(pattern) / "friends.graphml";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(input_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const krugovid::PreviousGraph read = krugovid::read_previous_graph(input_file(), "1");
  if (!read.graph) {
    if (read.note.empty()) fail("no graph and no note");
    if (read.note.find_first_of("\r\n") != std::string::npos) fail("the note has more than a line");
    return 0;
  }
  if (!read.note.empty()) fail("a graph with a note");
  const krugovid::FriendGraph& graph = *read.graph;
  if (graph.nodes.empty() || graph.nodes[0].id != "1" || graph.nodes[0].circle != 0)
    fail("the user is not the first node");
  for (const auto& [a, b] : graph.mutual_ties)
    if (a >= graph.nodes.size() || b >= graph.nodes.size()) fail("a tie past the nodes");

  const krugovid::Changes same = krugovid::compare_graphs(graph, graph);
  if (!same.new_friends.empty() || !same.gone_friends.empty() || !same.new_ties.empty() ||
      !same.ended_ties.empty() || !same.circle_changes.empty())
    fail("a graph differs from itself");
  krugovid::FriendGraph alone;
  alone.nodes.push_back(graph.nodes[0]);
  const krugovid::Changes gone = krugovid::compare_graphs(graph, alone);
  if (gone.gone_friends.size() + 1 != graph.nodes.size()) fail("not every friend is gone");
  (void)krugovid::changes_text(gone);
  return 0;
}
