#include "map/graph_measures.h"

#include <igraph.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>

namespace krugovid {
namespace {

// Fixed, so that the same pages always give the same map.
constexpr igraph_integer_t kCommunitySeed = 20240521;
constexpr std::uint64_t kSampleSeed = 0x6b7275676f766964;  // "krugovid"

void check(igraph_error_t code, const char* call) {
  if (code != IGRAPH_SUCCESS)
    throw GraphError(std::string("igraph: ") + call + " failed: " + igraph_strerror(code));
}

// Owners of igraph's objects: each destroys what its init made.
class Graph {
 public:
  Graph(const igraph_vector_int_t& edges, igraph_integer_t nodes) {
    check(igraph_create(&graph_, &edges, nodes, IGRAPH_UNDIRECTED), "igraph_create");
  }
  ~Graph() { igraph_destroy(&graph_); }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
  const igraph_t* get() const { return &graph_; }

 private:
  igraph_t graph_;
};

// An igraph vector of `size` zeros, destroyed with its owner.
template <typename Vector, typename Value, igraph_error_t (*Init)(Vector*, igraph_integer_t),
          void (*Destroy)(Vector*)>
class OwnedVector {
 public:
  OwnedVector(igraph_integer_t size, const char* init_name) {
    check(Init(&vector_, size), init_name);
  }
  ~OwnedVector() { Destroy(&vector_); }
  OwnedVector(const OwnedVector&) = delete;
  OwnedVector& operator=(const OwnedVector&) = delete;
  Vector* get() { return &vector_; }
  Value& operator[](igraph_integer_t i) { return VECTOR(vector_)[i]; }

 private:
  Vector vector_;
};

class IntVector : public OwnedVector<igraph_vector_int_t, igraph_integer_t, igraph_vector_int_init,
                                     igraph_vector_int_destroy> {
 public:
  explicit IntVector(igraph_integer_t size) : OwnedVector(size, "igraph_vector_int_init") {}
};

class RealVector : public OwnedVector<igraph_vector_t, igraph_real_t, igraph_vector_init,
                                      igraph_vector_destroy> {
 public:
  explicit RealVector(igraph_integer_t size) : OwnedVector(size, "igraph_vector_init") {}
};

// igraph's default handlers abort the program or print; every result is checked instead.
void quiet_igraph() {
  igraph_set_error_handler(igraph_error_handler_ignore);
  igraph_set_warning_handler(igraph_warning_handler_ignore);
}

// Leiden's communities by modularity, numbered 0.. by first node from `next` on; -1 for a node
// without ties.
std::vector<int> communities(const Graph& graph, const std::vector<igraph_integer_t>& degree,
                             size_t ties, int& next) {
  const auto n = static_cast<igraph_integer_t>(degree.size());
  std::vector<int> community(degree.size(), -1);
  if (ties == 0) return community;
  // Leiden with node weights = degrees and resolution 1 / (2 × ties) optimises modularity.
  RealVector node_weights(n);
  for (igraph_integer_t i = 0; i < n; ++i) node_weights[i] = static_cast<double>(degree[i]);
  IntVector membership(n);
  igraph_integer_t count = 0;
  check(igraph_rng_seed(igraph_rng_default(), kCommunitySeed), "igraph_rng_seed");
  check(igraph_community_leiden(graph.get(), nullptr, node_weights.get(),
                                1.0 / (2.0 * static_cast<double>(ties)), 0.01, false,
                                /*n_iterations=*/-1, membership.get(), &count, nullptr),
        "igraph_community_leiden");
  // Numbered by first node, so that the numbers say nothing of igraph's own.
  std::vector<int> number(static_cast<size_t>(count), -1);
  for (igraph_integer_t i = 0; i < n; ++i) {
    if (degree[i] == 0) continue;
    int& mine = number[static_cast<size_t>(membership[i])];
    if (mine < 0) mine = next++;
    community[i] = mine;
  }
  return community;
}

// An igraph graph of `nodes` nodes and the ties given as pairs of places, with each node's degree.
Graph graph_of(size_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& ties,
               std::vector<igraph_integer_t>& degree) {
  degree.assign(nodes, 0);
  IntVector edges(static_cast<igraph_integer_t>(2 * ties.size()));
  for (size_t k = 0; k < ties.size(); ++k) {
    const auto [a, b] = ties[k];
    edges[static_cast<igraph_integer_t>(2 * k)] = a;
    edges[static_cast<igraph_integer_t>(2 * k + 1)] = b;
    ++degree[a];
    ++degree[b];
  }
  return Graph(*edges.get(), static_cast<igraph_integer_t>(nodes));
}

// Each community split by the communities of its own ties.
std::vector<int> pieces(const std::vector<int>& community,
                        const std::vector<std::pair<uint32_t, uint32_t>>& ties) {
  const size_t n = community.size();
  int count = 0;
  for (const int c : community) count = std::max(count, c + 1);
  // Each community's members, and each node's place among them.
  std::vector<std::vector<uint32_t>> members(static_cast<size_t>(count));
  std::vector<uint32_t> place(n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    if (community[i] < 0) continue;
    auto& row = members[static_cast<size_t>(community[i])];
    place[i] = static_cast<uint32_t>(row.size());
    row.push_back(i);
  }
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> inner(static_cast<size_t>(count));
  for (const auto& [a, b] : ties)
    if (community[a] == community[b])
      inner[static_cast<size_t>(community[a])].emplace_back(place[a], place[b]);
  std::vector<int> piece(n, -1);
  int next = 0;
  for (size_t c = 0; c < members.size(); ++c) {
    const auto& row = members[c];
    if (row.size() < kFewestToSplit || inner[c].empty()) {
      for (const uint32_t i : row) piece[i] = next;
      ++next;
      continue;
    }
    std::vector<igraph_integer_t> degree;
    const Graph graph = graph_of(row.size(), inner[c], degree);
    int found = 0;
    const std::vector<int> split = communities(graph, degree, inner[c].size(), found);
    // Numbered on by first member; the members without a tie inside make one piece together.
    std::vector<int> number(static_cast<size_t>(found) + 1, -1);
    for (size_t k = 0; k < row.size(); ++k) {
      int& mine = number[split[k] < 0 ? static_cast<size_t>(found) : static_cast<size_t>(split[k])];
      if (mine < 0) mine = next++;
      piece[row[k]] = mine;
    }
  }
  return piece;
}

std::vector<double> betweenness(const Graph& graph, const std::vector<igraph_integer_t>& degree,
                                size_t ties, size_t budget, size_t& sources) {
  const size_t n = degree.size();
  std::vector<double> out(n, 0.0);
  std::vector<igraph_integer_t> tied;
  for (size_t i = 0; i < n; ++i)
    if (degree[i] > 0) tied.push_back(static_cast<igraph_integer_t>(i));
  sources = 0;
  if (n < 3 || tied.empty()) return out;
  // A node without ties is on no path: only tied nodes are worth a search from.
  const size_t wanted = std::max(kFewestSources, budget / (n + ties));
  sources = std::min(tied.size(), wanted);
  // The first `sources` places of a shuffle that a fixed seed makes, and with std::mt19937_64's
  // output, not a distribution's, which the standard leaves to each library.
  std::mt19937_64 engine(kSampleSeed);
  for (size_t i = 0; i < sources; ++i) std::swap(tied[i], tied[i + engine() % (tied.size() - i)]);
  IntVector chosen(static_cast<igraph_integer_t>(sources));
  for (size_t i = 0; i < sources; ++i) chosen[static_cast<igraph_integer_t>(i)] = tied[i];

  RealVector result(0);
  check(igraph_betweenness_subset(graph.get(), result.get(), igraph_vss_all(), false,
                                  igraph_vss_vector(chosen.get()), igraph_vss_all(), nullptr),
        "igraph_betweenness_subset");
  // Each source's paths stand for those of tied.size() / sources sources; networkx divides
  // by the pairs of other nodes.
  const double scale = static_cast<double>(tied.size()) / static_cast<double>(sources) /
                       (static_cast<double>(n - 1) * static_cast<double>(n - 2) / 2.0);
  for (size_t i = 0; i < n; ++i)
    out[i] = std::clamp(result[static_cast<igraph_integer_t>(i)] * scale, 0.0, 1.0);
  return out;
}

}  // namespace

GraphMeasures measure_graph(size_t nodes, const std::vector<std::pair<uint32_t, uint32_t>>& ties,
                            size_t budget) {
  // Debian builds igraph without thread safety: its handlers, random numbers and clean-up stack
  // belong to the process. One graph at a time, then.
  static std::mutex one_at_a_time;
  const std::lock_guard lock(one_at_a_time);
  quiet_igraph();
  for (const auto& [a, b] : ties) {
    if (a >= nodes || b >= nodes)
      throw std::invalid_argument("a tie names node " + std::to_string(std::max(a, b)) + " of " +
                                  std::to_string(nodes));
    if (a == b) throw std::invalid_argument("a tie joins node " + std::to_string(a) + " to itself");
  }
  std::vector<igraph_integer_t> degree;
  const Graph graph = graph_of(nodes, ties, degree);
  GraphMeasures out;
  int next = 0;
  out.community = communities(graph, degree, ties.size(), next);
  out.piece = pieces(out.community, ties);
  out.betweenness = betweenness(graph, degree, ties.size(), budget, out.sources);
  return out;
}

}  // namespace krugovid
