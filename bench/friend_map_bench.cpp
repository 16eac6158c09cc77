// Builds the friend map of a user with 2,000 friends of 300 friends each (about 500,000
// friends of friends) from a generated page cache, with no request and no pause.
//
// BM_BuildFromCache runs the real build and times the page reads (disk and parsing) apart,
// through a page source that times the cache's reads; the bookkeeping is fill_circles minus
// those reads, plus calc_positions. peak_rss_MiB is the process peak right after it, so it runs
// first. BM_BookkeepingOnPreReadPages hands fill_circles pages parsed beforehand, which times the
// bookkeeping directly; its parsed pages make the process peak meaningless afterwards.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/cache_folder.h"
#include "access/data_holder.h"
#include "access/session.h"
#include "access/sleeper.h"
#include "map/friend_map.h"
#include "testing/page_writer.h"
#include "testing/temp_dir.h"

namespace krugovid {
namespace {

constexpr int kFriends = 2000;
constexpr int kMutualPerList = 20;
constexpr int kOwnPerList = 250;     // met in this list only
constexpr int kPopularPerList = 29;  // met first in another friend's list
constexpr const char* kUser = "1";
constexpr const char* kUniver = "Московский государственный университет";
constexpr const char* kFaculty = "Вычислительной математики и кибернетики";
constexpr const char* kDept = "Автоматизации систем вычислительных комплексов";

std::string friend_id(int i) { return std::to_string(5'000'000 + i); }
std::string stranger_id(int n) { return std::to_string(20'000'000 + n); }

const char* const kFirst[] = {"Александр", "Мария", "Дмитрий", "Анна",  "Сергей",
                              "Елена",     "Иван",  "Ольга",   "Пётр",  "Наталья",
                              "Алексей",   "Юлия",  "Михаил",  "Ирина", "Андрей"};
const char* const kSyllables[] = {"ко", "ва", "ле", "ни", "ро", "ма", "ше", "ту",
                                  "бе", "до", "зу", "ки", "ло", "пе", "сы", "ха"};

std::string first_name(std::mt19937& rng) { return kFirst[rng() % std::size(kFirst)]; }
std::string last_name(std::mt19937& rng) {
  std::string name = "Ф";
  for (int k = 0, n = 2 + rng() % 3; k < n; ++k) name += kSyllables[rng() % std::size(kSyllables)];
  return name + "ов";
}

std::string profile_page(const std::string& id, const std::string& name, int kind) {
  testing::FakeProfile p;
  p.id = id;
  p.name = name;
  // A tenth share the user's department, then faculty, university, and the rest differ.
  p.univer = kind < 6 ? kUniver : "СПбГУ";
  p.faculty = kind < 3 ? kFaculty : "Физический";
  p.dept = kind < 1 ? kDept : "Другая";
  for (int g = 0; g < 5; ++g) {
    p.groups.emplace_back(std::to_string(100 + (std::stoi(id) + g) % 50),
                          "Сообщество " + std::to_string(g));
    p.interests.push_back("Интерес " + std::to_string((std::stoi(id) + g) % 30));
  }
  return testing::profile_page(p);
}

std::string friends_page(const std::vector<std::pair<std::string, std::string>>& entries) {
  return testing::friend_list_page(entries);
}

// The generated cache: every friend's two pages and the user's profile stored; the user's
// friend list is kept in memory and served as the answer of the one request a build makes.
struct GeneratedCache {
  testing::TempDir dir;
  std::string user_friend_list;

  GeneratedCache() {
    std::mt19937 rng(20240601);
    auto put = [&](const std::string& id, const char* name, const std::string& bytes) {
      testing::write_file(page_file(dir.path(), id, name), bytes);
    };
    std::vector<std::string> names(kFriends);
    for (auto& name : names) name = first_name(rng) + " " + last_name(rng);
    std::vector<std::string> stranger_names(kFriends * kOwnPerList);
    for (auto& name : stranger_names) name = first_name(rng) + " " + last_name(rng);

    put(kUser, kProfilePage.cache_name, profile_page(kUser, "Пользователь Тестовый", 0));
    std::vector<std::pair<std::string, std::string>> user_list;
    for (int i = 0; i < kFriends; ++i) user_list.emplace_back(friend_id(i), names[i]);
    user_friend_list = friends_page(user_list);

    for (int i = 0; i < kFriends; ++i) {
      put(friend_id(i), kProfilePage.cache_name, profile_page(friend_id(i), names[i], i % 10));
      std::vector<std::pair<std::string, std::string>> list;
      list.emplace_back(kUser, "Пользователь Тестовый");
      std::set<int> mutual;
      while (static_cast<int>(mutual.size()) < kMutualPerList) {
        if (int j = rng() % kFriends; j != i) mutual.insert(j);
      }
      for (int j : mutual) list.emplace_back(friend_id(j), names[j]);
      for (int k = 0; k < kOwnPerList; ++k) {
        const int n = i * kOwnPerList + k;
        list.emplace_back(stranger_id(n), stranger_names[n]);
      }
      std::set<int> popular;
      while (static_cast<int>(popular.size()) < kPopularPerList) {
        const int n = rng() % (kFriends * kOwnPerList);
        if (n / kOwnPerList != i) popular.insert(n);
      }
      for (int n : popular) list.emplace_back(stranger_id(n), stranger_names[n]);
      put(friend_id(i), kFriendListPage.cache_name, friends_page(list));
    }
  }
};

GeneratedCache* cache = nullptr;

class UserListHolder : public DataHolder {
 public:
  using DataHolder::DataHolder;
  std::optional<std::string> load_page(const std::string& id,
                                       const std::string& page_name) override {
    if (id == kUser && page_name == kFriendListPage.page_name) return cache->user_friend_list;
    return std::nullopt;
  }
};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this thread: on a shared machine wall time also counts other people's work.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The real page reads, timed.
class TimedReads : public PageSource {
 public:
  explicit TimedReads(PageSource& pages) : pages_(pages) {}
  double read_seconds = 0;
  double read_cpu_seconds = 0;

  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    auto profile = pages_.get_personal_of(id);
    read_cpu_seconds += cpu_seconds() - cpu_start;
    read_seconds += seconds_since(start);
    return profile;
  }
  FriendList get_friends_of(const std::string& id, bool nocache) override {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    auto list = pages_.get_friends_of(id, nocache);
    read_cpu_seconds += cpu_seconds() - cpu_start;
    read_seconds += seconds_since(start);
    return list;
  }

 private:
  PageSource& pages_;
};

struct Pages {
  std::unique_ptr<PersonData> profile;
  FriendList friend_list;
};

// The friends' pages parsed beforehand, handed out from memory; the user's come from the cache.
class PreReadPages : public PageSource {
 public:
  explicit PreReadPages(PageSource& source) : cache_(source) {}
  std::unordered_map<std::string, Pages> pages;

  std::unique_ptr<PersonData> get_personal_of(const std::string& id) override {
    if (id == kUser) return cache_.get_personal_of(id);
    return std::move(pages.at(id).profile);
  }
  FriendList get_friends_of(const std::string& id, bool nocache) override {
    if (id == kUser) return cache_.get_friends_of(id, nocache);
    return std::move(pages.at(id).friend_list);
  }

 private:
  PageSource& cache_;
};

void BM_BuildFromCache(benchmark::State& state) {
  Session session{Settings{}};
  Sleeper sleeper(0);
  UserListHolder holder(cache->dir.path().string() + "/", session, sleeper);
  double construct = 0, fill = 0, reads = 0, calc = 0;
  double fill_cpu = 0, reads_cpu = 0, calc_cpu = 0;
  size_t strangers = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    TimedReads pages(holder);
    FineImageProducer map(pages, kUser);
    // The construction's two reads belong to construct_ms, not to the friends' reads.
    const double construct_reads = pages.read_seconds;
    const double construct_reads_cpu = pages.read_cpu_seconds;
    const auto t1 = Clock::now();
    const double c1 = cpu_seconds();
    if (map.fill_circles() != BuildOutcome::completed) state.SkipWithError("stopped");
    const auto t2 = Clock::now();
    const double c2 = cpu_seconds();
    map.calc_positions();
    const auto t3 = Clock::now();
    const double c3 = cpu_seconds();
    auto secs = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    construct += secs(t0, t1);
    fill += secs(t1, t2);
    calc += secs(t2, t3);
    reads += pages.read_seconds - construct_reads;
    fill_cpu += c2 - c1;
    calc_cpu += c3 - c2;
    reads_cpu += pages.read_cpu_seconds - construct_reads_cpu;
    strangers = map.friends_of_friends.size();
    state.SetIterationTime(secs(t0, t3));
  }  // the map's release is not timed
  const double ms = 1e3 / static_cast<double>(state.iterations());
  state.counters["construct_ms"] = construct * ms;
  state.counters["fill_circles_ms"] = fill * ms;
  state.counters["page_reads_ms"] = reads * ms;
  state.counters["bookkeeping_ms"] = (fill - reads + calc) * ms;
  state.counters["calc_positions_ms"] = calc * ms;
  state.counters["page_reads_cpu_ms"] = reads_cpu * ms;
  state.counters["bookkeeping_cpu_ms"] = (fill_cpu - reads_cpu + calc_cpu) * ms;
  state.counters["friends_of_friends"] = static_cast<double>(strangers);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_BuildFromCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Time and CPU columns: fill_circles and calc_positions alone.
void BM_BookkeepingOnPreReadPages(benchmark::State& state) {
  Session session{Settings{}};
  Sleeper sleeper(0);
  UserListHolder holder(cache->dir.path().string() + "/", session, sleeper);
  double fill = 0, calc = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PreReadPages pages(holder);
    auto map = std::make_unique<FineImageProducer>(pages, kUser);
    for (const auto& [id, record] : map->my_friends) {
      pages.pages[id] = {holder.get_personal_of(id), holder.get_friends_of(id)};
    }
    state.ResumeTiming();
    const double c1 = cpu_seconds();
    if (map->fill_circles() != BuildOutcome::completed) state.SkipWithError("stopped");
    const double c2 = cpu_seconds();
    map->calc_positions();
    const double c3 = cpu_seconds();
    state.PauseTiming();
    fill += c2 - c1;
    calc += c3 - c2;
    map.reset();
    state.ResumeTiming();
  }
  const double ms = 1e3 / static_cast<double>(state.iterations());
  state.counters["fill_circles_cpu_ms"] = fill * ms;
  state.counters["calc_positions_cpu_ms"] = calc * ms;
}
BENCHMARK(BM_BookkeepingOnPreReadPages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace krugovid

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  krugovid::GeneratedCache generated;
  krugovid::cache = &generated;
  benchmark::AddCustomContext("rss_before_build_MiB", std::to_string(krugovid::peak_rss_mib()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
