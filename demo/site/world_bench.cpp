// How long the demo network takes to generate at the sizes the benchmarks and the large demo
// use, and what one realistic profile page costs to make.
#include <benchmark/benchmark.h>

#include "demo/site/site_pages.h"
#include "demo/site/world.h"

namespace krugovid::demo {
namespace {

// Friends of the owner, each person with about 150 friends.
void BM_MakeWorld(benchmark::State& state) {
  const int friends = static_cast<int>(state.range(0));
  std::size_t ties = 0, people = 0;
  for (auto _ : state) {
    const SiteWorld w = make_world({400, 1, friends, 150});
    people = w.people.size();
    ties = 0;
    for (const SitePerson& p : w.people) ties += p.friends.size();
    benchmark::DoNotOptimize(ties);
  }
  state.counters["people"] = static_cast<double>(people);
  state.counters["ties"] = static_cast<double>(ties / 2);
}
BENCHMARK(BM_MakeWorld)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_ProfilePage80K(benchmark::State& state) {
  const SiteWorld w = make_world({400, 1, 100, 150});
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    const std::string page = profile_page(w, w.people[w.people[0].friends[i++ % 100]], 80 * 1024);
    bytes += page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ProfilePage80K)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace krugovid::demo

BENCHMARK_MAIN();
