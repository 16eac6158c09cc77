// The graph step of a run (communities, their names and the betweenness, after the layout) and
// the details element it feeds, on the demo account's friend map, built in process from the
// demo network as `make demo FRIENDS=N FRIENDS_PER_PERSON=M` generates it. Both count in every
// warm run's CPU time.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

#include "demo/quality/world_pages.h"
#include "map/friend_map.h"
#include "report/communities.h"
#include "report/details.h"
#include "report/graph_export.h"

namespace krugovid::demo {
namespace {

// A laid-out map and its graph, made once per network.
struct Network {
  explicit Network(int friends, int per_person)
      : world(make_world({400, 1, friends, per_person})), pages(world) {
    fip = std::make_unique<FineImageProducer>(pages, world.people[0].id);
    if (fip->fill_circles() != BuildOutcome::completed) std::abort();
    fip->calc_positions();
    graph = friend_graph(*fip);
  }
  SiteWorld world;
  WorldPages pages;
  std::unique_ptr<FineImageProducer> fip;
  FriendGraph graph;
};

Network& network(int friends, int per_person) {
  static std::map<std::pair<int, int>, std::unique_ptr<Network>> made;
  auto& slot = made[{friends, per_person}];
  if (!slot) slot = std::make_unique<Network>(friends, per_person);
  return *slot;
}

void BM_GraphStep(benchmark::State& state) {
  Network& n = network(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    find_communities(n.graph, *n.fip);
    benchmark::DoNotOptimize(n.graph.communities.data());
  }
  state.counters["ties"] = static_cast<double>(n.graph.mutual_ties.size());
  state.counters["communities"] = static_cast<double>(n.graph.communities.size());
}
BENCHMARK(BM_GraphStep)
    ->Args({1000, 150})
    ->Args({2000, 150})
    ->Args({2000, 350})
    ->Args({10000, 150})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// What the step adds to the local page: the details element.
void BM_DetailsElement(benchmark::State& state) {
  Network& n = network(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  find_communities(n.graph, *n.fip);
  Changes first_run;
  const Settings settings;
  size_t bytes = 0;
  for (auto _ : state) bytes = details_element(n.graph, first_run, settings).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DetailsElement)
    ->Args({2000, 150})
    ->Args({10000, 150})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

}  // namespace
}  // namespace krugovid::demo

BENCHMARK_MAIN();
