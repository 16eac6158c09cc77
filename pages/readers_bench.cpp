// Reading speed of the two page readers on generated pages of realistic size and layout.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "pages/friends_reader.h"
#include "pages/profile_reader.h"
#include "testing/page_writer.h"

namespace krugovid {
namespace {

// The loops below index these lists with the literal sizes 12, 12 and 18. Change a list and its
// modulus together, or entries go unused or are read past the end.
const char* const kFirst[] = {"Анна",  "Дмитрий", "Ольга",   "Сергей",  "Мария", "Алексей",
                              "Елена", "Иван",    "Татьяна", "Николай", "Юлия",  "Павел"};
const char* const kLast[] = {"Иванова", "Смирнов", "Кузнецова", "Попов",  "Соколова", "Лебедев",
                             "Козлова", "Новиков", "Морозова",  "Петров", "Волкова",  "Соловьёв"};
const char* const kWords[] = {"привет",     "как", "дела",    "сегодня",  "отличная",   "погода",
                              "встретимся", "у",   "метро",   "вечером",  "фотографии", "с",
                              "концерта",   "уже", "выложил", "смотрите", "все",        "спасибо"};

// A profile page with the whole profile table, many community and interest links and a long
// wall of posts.
std::string profile_page(size_t target_bytes) {
  testing::FakeProfile p;
  p.id = "1048576";
  p.name = "Анна Сергеевна Волкова";
  p.sex = "женский";
  p.marital = "не замужем";
  p.univer = "МГУ";
  p.faculty = "Механико-математический";
  p.dept = "Вычислительной математики";
  p.icq = "123-456-789";
  p.homepage = "http://anna.example.org/";
  for (int i = 0; i < 60; ++i) {
    // Both indexes repeat after 18 steps, so the 60 entries hold 18 different phrases and the
    // reader also has to merge repeated names.
    p.interests.push_back(std::string(kWords[i % 18]) + " " + kWords[(i * 7) % 18]);
  }
  for (int i = 0; i < 150; ++i) {
    // The ids run from 1000 to 6513 in steps of 37 and are all different. BM_ProfilePage counts on
    // this when it expects 150 communities.
    p.groups.emplace_back(std::to_string(1000 + i * 37), std::string("Клуб «") + kWords[i % 18] +
                                                             " " + kWords[(i * 5) % 18] + "»");
  }
  p.page_bytes = target_bytes;
  return testing::profile_page(p);
}

// A friend list page with `count` entries.
std::string friends_page(int count) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < count; ++i) {
    // Ids are unique, while names repeat after 12 entries; entry 1 is 100013, "Дмитрий Лебедев".
    entries.emplace_back(std::to_string(100000 + i * 13),
                         std::string(kFirst[i % 12]) + " " + kLast[(i * 5) % 12]);
  }
  return testing::friend_list_page(entries);
}

void BM_ProfilePage(benchmark::State& state) {
  // Built before the loop, so the time measured is that of the reading and of freeing each record.
  const std::string page = profile_page(150 * 1024);
  for (auto _ : state) {
    auto person = parse_personal_page(page);
    // A page that is not read would look very fast, so the run is marked as failed instead.
    if (!person || person->groups.size() != 150) state.SkipWithError("page not read");
    benchmark::DoNotOptimize(person);
  }
  // Total bytes over all iterations, from which the library works out the bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ProfilePage);

void BM_FriendsPage(benchmark::State& state) {
  // The argument is the number of friends, and the same number is the expected size of the result.
  const std::string page = friends_page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto people = parse_friends_page(page);
    if (people.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("list not read");
    benchmark::DoNotOptimize(people);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
// 5000 friends, with ids from 100000 to 164987.
BENCHMARK(BM_FriendsPage)->Arg(5000);

}  // namespace
}  // namespace krugovid
