/*
 * Generates an invented social network from a seed, with the account owner as person 0. make_world
 * checks the options and picks one of two builders: small_world weighs every pair of people, while
 * grown_world first lays out close groups and then draws ties until people have roughly the wanted
 * number of friends. Both take their randomness from a single Random, so adding, removing or
 * moving a draw changes everything after it. Both create the clubs, describe the people one by
 * one, collect ties and hand them to set_friends. People, clubs and places refer to each other by
 * position, so the vectors must keep their order once filled.
 */
#include "demo/site/world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace krugovid::demo {

namespace {

// std::mt19937_64 is fixed by the standard; the distributions are not, so the few we need
// are written here to keep a seed's network the same on every library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : engine_(seed) {}

  /// A whole number in [0, n).
  int below(std::size_t n) { return static_cast<int>(engine_() % n); }
  /// A real number in [0, 1).
  double unit() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
  // Uses up one draw whatever p is. Since unit() stays below 1, a chance of 1 is certain, and a
  // chance of 0 never comes true.
  bool chance(double p) { return unit() < p; }
  // Returns a reference into the array; n must not be 0, since below() takes a remainder by it.
  template <class T>
  const T& pick(const T* items, std::size_t n) {
    return items[below(n)];
  }
  /// An index in [0, n) where index i comes with weight 1 / (i + 1): a few popular
  /// items and a long tail.
  int popular(std::size_t n) {
    // With n = 3 the weights are 1, 0.5 and 0.33, in total 1.83. A unit() of 0.6 gives r = 1.1;
    // taking off 1 leaves 0.1, taking off 0.5 goes below zero, so index 1 is chosen.
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) total += 1.0 / static_cast<double>(i + 1);
    double r = unit() * total;
    for (std::size_t i = 0; i < n; ++i) {
      r -= 1.0 / static_cast<double>(i + 1);
      if (r < 0) return static_cast<int>(i);
    }
    // Rounding can leave r at or just above zero after the last weight; the last index is the
    // right answer then.
    return static_cast<int>(n - 1);
  }
  template <class T>
  void shuffle(std::vector<T>& v) {
    // Fisher-Yates from the end: each place swaps with one at or before it. std::shuffle would not
    // do, as its use of the engine differs between libraries.
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }

 private:
  std::mt19937_64 engine_;
};

// Accepts real arrays only; a pointer fails to compile instead of giving a wrong count.
template <class T, std::size_t N>
constexpr std::size_t count_of(const T (&)[N]) {
  return N;
}

const char* const kMaleNames[] = {"Александр", "Алексей", "Андрей",  "Артём",   "Борис", "Вадим",
                                  "Владимир",  "Дмитрий", "Евгений", "Иван",    "Игорь", "Кирилл",
                                  "Максим",    "Михаил",  "Никита",  "Николай", "Павел", "Пётр",
                                  "Роман",     "Семён",   "Сергей",  "Фёдор",   "Юрий",  "Глеб"};
const char* const kFemaleNames[] = {"Алёна", "Анастасия", "Анна",     "Дарья",   "Екатерина",
                                    "Елена", "Ирина",     "Ксения",   "Мария",   "Наталья",
                                    "Ольга", "Полина",    "Светлана", "Татьяна", "Юлия",
                                    "Яна",   "Вера",      "Людмила",  "Софья",   "Маргарита"};
// Male form, female form.
const std::array<const char*, 2> kSurnames[] = {
    {"Иванов", "Иванова"},      {"Смирнов", "Смирнова"},   {"Кузнецов", "Кузнецова"},
    {"Попов", "Попова"},        {"Васильев", "Васильева"}, {"Петров", "Петрова"},
    {"Соколов", "Соколова"},    {"Михайлов", "Михайлова"}, {"Новиков", "Новикова"},
    {"Фёдоров", "Фёдорова"},    {"Морозов", "Морозова"},   {"Волков", "Волкова"},
    {"Алексеев", "Алексеева"},  {"Лебедев", "Лебедева"},   {"Семёнов", "Семёнова"},
    {"Егоров", "Егорова"},      {"Павлов", "Павлова"},     {"Козлов", "Козлова"},
    {"Степанов", "Степанова"},  {"Николаев", "Николаева"}, {"Орлов", "Орлова"},
    {"Андреев", "Андреева"},    {"Макаров", "Макарова"},   {"Никитин", "Никитина"},
    {"Захаров", "Захарова"},    {"Зайцев", "Зайцева"},     {"Соловьёв", "Соловьёва"},
    {"Борисов", "Борисова"},    {"Яковлев", "Яковлева"},   {"Григорьев", "Григорьева"},
    {"Романов", "Романова"},    {"Воробьёв", "Воробьёва"}, {"Кузьмин", "Кузьмина"},
    {"Белов", "Белова"},        {"Черных", "Черных"},      {"Шевчук", "Шевчук"},
    {"Ковальчук", "Ковальчук"}, {"Гусев", "Гусева"},       {"Тихонов", "Тихонова"}};
// Index 0 is the male form and 1 the female, so the bool `female` serves as the index, here as in
// the surnames and marital states.
const std::array<const char*, 2> kPatronymics[] = {
    {"Александрович", "Александровна"}, {"Сергеевич", "Сергеевна"},   {"Иванович", "Ивановна"},
    {"Викторович", "Викторовна"},       {"Николаевич", "Николаевна"}, {"Петрович", "Петровна"}};
// Index = marital code - 1; male form, female form.
const std::array<const char*, 2> kMarital[] = {
    {"не женат", "не замужем"},   {"встречается", "встречается"},
    {"помолвлен", "помолвлена"},  {"женат", "замужем"},
    {"всё сложно", "всё сложно"}, {"в активном поиске", "в активном поиске"}};
// Most popular first.
const char* const kInterests[] = {"музыка",
                                  "путешествия",
                                  "кино",
                                  "книги",
                                  "футбол",
                                  "программирование",
                                  "фотография",
                                  "горные лыжи",
                                  "математика",
                                  "рок",
                                  "походы",
                                  "шахматы",
                                  "английский язык",
                                  "джаз",
                                  "велосипед",
                                  "настольные игры",
                                  "физика",
                                  "кулинария",
                                  "театр",
                                  "linux",
                                  "йога",
                                  "аниме",
                                  "сноуборд",
                                  "танцы",
                                  "история",
                                  "рисование",
                                  "плавание",
                                  "бег",
                                  "компьютерные игры",
                                  "c++"};
// Earlier entries are drawn more often, as popular() weighs them by position. Names go into pages
// as they stand, which is why one holds &amp; and not a bare ampersand.
const char* const kClubs[] = {"Клуб любителей джаза",
                              "Горные лыжи и сноуборд",
                              "Клуб \"Что? Где? Когда?\"",
                              "Rock &amp; Roll forever",
                              "Программисты",
                              "Фотография для всех",
                              "Туризм и походы",
                              "Настольные игры",
                              "English Club",
                              "Кино и сериалы",
                              "Бардовская песня",
                              "Шахматный клуб",
                              "Олимпиадная математика",
                              "Любители котов",
                              "Велосипедисты",
                              "Книжный клуб",
                              "Йога и медитация",
                              "Анекдоты",
                              "Автомобилисты",
                              "Линукс и свободное ПО"};

// The order matters: the owner studies at the first department of the first faculty of the first
// university. on_circle() also needs a second university, a second faculty in the first one and a
// second department in that first faculty; without them it would take a remainder by zero.
std::vector<University> universities() {
  return {
      {1,
       "МГУ",
       {{11,
         "Механико-математический",
         {{101, "Кафедра высшей алгебры"},
          {102, "Кафедра теории вероятностей"},
          {103, "Кафедра дифференциальных уравнений"}}},
        {12, "Физический", {{104, "Кафедра общей физики"}, {105, "Кафедра квантовой электроники"}}},
        {13,
         "Вычислительной математики и кибернетики",
         {{106, "Кафедра системного программирования"},
          {107, "Кафедра математической физики"},
          {108, "Кафедра исследования операций"}}}}},
      {2,
       "СПбГУ",
       {{21,
         "Математико-механический",
         {{201, "Кафедра информатики"}, {202, "Кафедра астрономии"}}},
        {22,
         "Филологический",
         {{203, "Кафедра русского языка"}, {204, "Кафедра английской филологии"}}},
        {23,
         "Экономический",
         {{205, "Кафедра экономической кибернетики"}, {206, "Кафедра финансов и кредита"}}}}},
      {3,
       "НГУ",
       {{31,
         "Информационных технологий",
         {{301, "Кафедра компьютерных систем"}, {302, "Кафедра параллельных вычислений"}}},
        {32, "Геолого-геофизический", {{303, "Кафедра минералогии"}, {304, "Кафедра геофизики"}}}}},
  };
}

// In the order of universities(): entry i is the club of university i.
const char* const kUniversityClubs[] = {"Студенты и выпускники МГУ", "СПбГУ — наш дом",
                                        "Академгородок"};

// UTF-8 helpers for the few letters the generator changes: Latin and Russian.
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out += c;
      i += 1;
    } else {  // the generator's texts hold two-byte sequences only
      // Five bits from the first byte and six from the second: "ж" is D0 B6, which gives 0x10 << 6
      // | 0x36 = 0x436. Text cut off after a first byte would make this read past its last letter.
      out +=
          static_cast<char32_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      i += 2;
    }
  }
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // The reverse of decode(), good up to U+07FF: 0x436 gives 0xC0 | 0x10 = D0 and 0x80 | 0x36 =
      // B6.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

char32_t upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= U'а' && c <= U'я') return c - 0x20;
  // The pairs from а to я are 0x20 apart, but ё is 0x50 away from Ё and outside that range, so it
  // needs a line of its own.
  if (c == U'ё') return U'Ё';
  return c;
}

char32_t lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= U'А' && c <= U'Я') return c + 0x20;
  if (c == U'Ё') return U'ё';
  return c;
}

std::string latin(const std::string& text) {
  // One entry for each letter from а to я in Unicode order, used with the offset from а as index.
  // The hard and soft signs give nothing; ё is not in this run and is handled below. "Соловьёв"
  // becomes "solovyov".
  static const char* const kRussian[] = {
      "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
      "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya"};
  std::string out;
  for (char32_t c : decode(text)) {
    c = lower(c);
    if (c >= U'а' && c <= U'я') {
      out += kRussian[c - U'а'];
    } else if (c == U'ё') {
      out += "yo";
    } else if (c < 0x80) {
      // ASCII passes through in small letters; a character that is neither ASCII nor Russian is
      // dropped.
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One interest as a person writes it: mostly small letters, sometimes capitalised,
// shouted, or with stray blanks around it.
std::string spelling(const std::string& interest, Random& rnd) {
  std::u32string s = decode(interest);
  // One draw decides among four spellings: as listed 50%, first letter capital 25%, all capitals
  // 12%, blanks around it 13%.
  const double r = rnd.unit();
  if (r < 0.5) return interest;
  if (r < 0.75) {
    s[0] = upper(s[0]);
  } else if (r < 0.87) {
    for (char32_t& c : s) c = upper(c);
  } else {
    return " " + interest + " ";
  }
  return encode(s);
}

std::string digits(Random& rnd, int n) {
  // The first digit is 1 to 9, so the number really has n digits and no leading zero; n must be at
  // least 1.
  std::string out(1, static_cast<char>('1' + rnd.below(9)));
  for (int i = 1; i < n; ++i) out += static_cast<char>('0' + rnd.below(10));
  return out;
}

std::string icq_number(Random& rnd) {
  // Two cases in five give nine plain digits; the others are written like 123-456-789 or
  // 12-345-678, or are short numbers of 5 or 6 digits.
  switch (rnd.below(5)) {
    case 0:
    case 1:
      return digits(rnd, 9);
    case 2: {
      const std::string d = digits(rnd, 9);
      return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
    }
    case 3: {
      const std::string d = digits(rnd, 8);
      return d.substr(0, 2) + "-" + d.substr(2, 3) + "-" + d.substr(5);
    }
    default:
      return digits(rnd, 5 + rnd.below(2));
  }
}

void home_page(SitePerson& p, Random& rnd) {
  // The first Latin letter of the first name and the whole surname: Юлия Иванова becomes
  // "yivanova".
  const std::string name = latin(p.first_name).substr(0, 1) + latin(p.last_name);
  switch (rnd.below(4)) {
    case 0:
      p.homepage = "http://" + name + ".narod.ru";
      break;
    case 1:
      p.homepage = "http://www." + name + ".ru";
      break;
    case 2:  // written without the scheme, as people do
      p.homepage = name + ".livejournal.com";
      p.homepage_address = "http://" + p.homepage;
      // Leaves before the common assignment at the end, which would replace the address by the
      // text without its scheme.
      return;
    default:
      p.homepage = "http://" + name + ".blogspot.com";
      break;
  }
  p.homepage_address = p.homepage;
}

// 0 same department, 1 same faculty, 2 same university, 3 anything else.
int distance(const SitePerson& a, const SitePerson& b) {
  // Two people who both study nowhere are also at distance 3, not 0. Faculty and department are
  // positions within their parent, so they can be compared only after the level above has matched.
  if (a.university < 0 || a.university != b.university) return 3;
  if (a.faculty != b.faculty) return 2;
  return a.department == b.department ? 0 : 1;
}

}  // namespace

// Null for an unknown id. The pointer leads into `people` and holds only as long as that vector is
// not resized.
const SitePerson* SiteWorld::find(const std::string& id) const {
  auto it = index_of_id.find(id);
  return it == index_of_id.end() ? nullptr : &people[it->second];
}

const University* SiteWorld::university_of(const SitePerson& p) const {
  return p.university < 0 ? nullptr : &universities[p.university];
}

const Faculty* SiteWorld::faculty_of(const SitePerson& p) const {
  const University* u = university_of(p);
  // faculty and department are positions in the vectors, not the ids shown on pages: faculty 0 of
  // university 0 has id 11. A missing university passes down the chain as null.
  return u ? &u->faculties[p.faculty] : nullptr;
}

const Department* SiteWorld::department_of(const SitePerson& p) const {
  const Faculty* f = faculty_of(p);
  return f ? &f->departments[p.department] : nullptr;
}

namespace {

// Where a person studies; university -1 for nobody's.
struct Place {
  // With university at -1 the other fields carry no meaning and must not be used as positions.
  int university = -1;
  int faculty = -1;
  int department = -1;
  int graduation_year = 0;
};

// Hands out unique ids of 4 to 8 digits.
class IdMaker {
 public:
  explicit IdMaker(Random& rnd) : rnd_(rnd) {}
  std::string next() {
    // Repeated entries act as weights: 7 digits come up three times in eight, 6 digits twice, and
    // 4, 5 and 8 once each.
    static const int kLengths[] = {4, 5, 6, 6, 7, 7, 7, 8};
    for (;;) {
      std::string id = digits(rnd_, rnd_.pick(kLengths, count_of(kLengths)));
      // insert() reports whether the id was new; a repeated one is thrown away and drawn again.
      // The extra draws depend on the seed alone, so the network still comes out the same.
      if (used_.insert(id).second) return id;
    }
  }
  void forget() { used_.clear(); }

 private:
  // A reference, so ids come from the same sequence of draws as everything else. The Random has to
  // outlive this object.
  Random& rnd_;
  std::unordered_set<std::string> used_;
};

// The universities, the clubs and everything a person shows but their friends. Without a
// `place` the person studies somewhere at random (9 in 10) or nowhere; the owner always
// studies at the first department. The order of draws is fixed: a seed's network depends on it.
void describe(SiteWorld& w, SitePerson& p, Random& rnd, IdMaker& ids, bool owner,
              const Place* place) {
  // add_clubs() puts the 20 clubs of kClubs first and the university clubs after them, so the club
  // of university 1 has index 21.
  const int first_university_club = static_cast<int>(count_of(kClubs));
  p.id = ids.next();
  const bool female = rnd.chance(0.5);
  p.first_name = female ? rnd.pick(kFemaleNames, count_of(kFemaleNames))
                        : rnd.pick(kMaleNames, count_of(kMaleNames));
  p.last_name = rnd.pick(kSurnames, count_of(kSurnames))[female];
  if (rnd.chance(0.12)) p.patronymic = rnd.pick(kPatronymics, count_of(kPatronymics))[female];
  // The sex may be left off the page, but the names and the marital state still follow `female`.
  if (rnd.chance(0.93)) {
    p.sex_code = female ? 1 : 2;
    p.sex = female ? "женский" : "мужской";
  }
  if (rnd.chance(0.7)) {
    p.marital_code = 1 + rnd.below(count_of(kMarital));
    p.marital = kMarital[p.marital_code - 1][female];
  }
  if (place) {
    // A place without a university is a decision already made: the person studies nowhere, and no
    // further draw is spent on it.
    if (place->university >= 0) {
      p.university = place->university;
      p.faculty = place->faculty;
      p.department = place->department;
      p.graduation_year = place->graduation_year;
      if (rnd.chance(0.5)) p.clubs.push_back(first_university_club + p.university);
    }
  } else if (owner || rnd.chance(0.9)) {
    // The fixed 0/0/0 for the owner is what on_circle() measures from.
    p.university = owner ? 0 : rnd.below(w.universities.size());
    const University& u = w.universities[p.university];
    p.faculty = owner ? 0 : rnd.below(u.faculties.size());
    p.department = owner ? 0 : rnd.below(u.faculties[p.faculty].departments.size());
    p.graduation_year = 2003 + rnd.below(10);
    if (rnd.chance(0.5)) p.clubs.push_back(first_university_club + p.university);
  }
  // Up to four tries. A club drawn twice is not added again, so a person may end up with fewer;
  // popular() covers kClubs alone, so university clubs come from the steps above.
  for (int n = rnd.below(5); n > 0; --n) {
    const int club = rnd.popular(count_of(kClubs));
    if (std::find(p.clubs.begin(), p.clubs.end(), club) == p.clubs.end()) p.clubs.push_back(club);
  }
  // The set merges repeated draws and fixes the order in which spelling() takes its random
  // numbers.
  std::set<int> interests;
  for (int n = rnd.below(8); n > 0; --n) interests.insert(rnd.popular(count_of(kInterests)));
  for (int k : interests) p.interests.push_back(spelling(kInterests[k], rnd));
  if (rnd.chance(0.3)) home_page(p, rnd);
  if (rnd.chance(0.55)) p.icq = icq_number(rnd);
  // The owner cannot be hidden, or there would be no friend list to start from; no draw is made
  // for the owner here.
  p.hidden = !owner && rnd.chance(0.06);
}

void add_clubs(SiteWorld& w, IdMaker& ids) {
  // The order of these two loops is what describe() counts on when it computes a university club's
  // index.
  for (const char* name : kClubs) w.clubs.push_back({ids.next(), name});
  for (const char* name : kUniversityClubs) w.clubs.push_back({ids.next(), name});
  ids.forget();  // club and person ids are separate spaces
}

// Ties (a < b, packed as a << 32 | b, repeats allowed) into ascending friend lists. Sorting
// each short list beats sorting millions of ties at once.
void set_friends(SiteWorld& w, const std::vector<std::uint64_t>& ties) {
  // Counts both ends of each tie, repeats included, so the reserved room is enough and no list has
  // to move while it is filled.
  std::vector<std::size_t> count(w.people.size());
  for (std::uint64_t t : ties) {
    ++count[t >> 32];
    ++count[t & 0xFFFFFFFFu];
  }
  for (std::size_t i = 0; i < w.people.size(); ++i) w.people[i].friends.reserve(count[i]);
  for (std::uint64_t t : ties) {
    const auto a = static_cast<int>(t >> 32), b = static_cast<int>(t & 0xFFFFFFFFu);
    // Each tie goes into both lists, so friendship is mutual. A tie of a person with themselves
    // must not come in here: it would make them their own friend.
    w.people[a].friends.push_back(b);
    w.people[b].friends.push_back(a);
  }
  for (SitePerson& p : w.people) {
    // unique() drops only neighbouring equals, so the list has to be sorted first.
    std::sort(p.friends.begin(), p.friends.end());
    p.friends.erase(std::unique(p.friends.begin(), p.friends.end()), p.friends.end());
  }
}

std::uint64_t tie(int a, int b) {
  // With the smaller index first, (5, 2) and (2, 5) pack to the same number. Indices must not be
  // negative.
  if (a > b) std::swap(a, b);
  return static_cast<std::uint64_t>(a) << 32 | static_cast<std::uint32_t>(b);
}

// The network of the default options: every pair weighed, fine for a few hundred people.
SiteWorld small_world(int size, std::uint64_t seed) {
  Random rnd(seed);
  SiteWorld w;
  w.universities = universities();
  IdMaker ids(rnd);
  add_clubs(w, ids);

  w.people.resize(size);
  for (int i = 0; i < size; ++i) {
    describe(w, w.people[i], rnd, ids, i == 0, nullptr);
    w.index_of_id[w.people[i].id] = i;
  }

  // Friendships: likely within a department, less so the farther apart two people study.
  static const double kChance[] = {0.35, 0.06, 0.02, 0.006};
  std::vector<std::uint64_t> ties;
  // Starts at 1, because the owner's ties are made separately below. The work grows with the
  // square of the size: 200 people make 19701 pairs, with one draw for each.
  for (int a = 1; a < size; ++a)
    for (int b = a + 1; b < size; ++b)
      if (rnd.chance(kChance[distance(w.people[a], w.people[b])])) ties.push_back(tie(a, b));

  // The account owner gets a chosen number of friends from each circle.
  static const std::size_t kOwnerFriends[] = {9, 12, 10, 11};
  std::vector<int> by_distance[4];
  for (int b = 1; b < size; ++b) by_distance[distance(w.people[0], w.people[b])].push_back(b);
  for (int d = 0; d < 4; ++d) {
    // Taking the first few after a shuffle is a random choice without repeats.
    rnd.shuffle(by_distance[d]);
    for (std::size_t k = 0; k < by_distance[d].size() && k < kOwnerFriends[d]; ++k)
      ties.push_back(tie(0, by_distance[d][k]));
  }
  set_friends(w, ties);
  return w;
}

}  // namespace

namespace {

// One close group: its members' place (with their common year) and their indices.
struct Group {
  // The year is common to the group, so its members look like one class.
  Place place;
  std::vector<int> members;
};

// Pools of people to draw friends from, by where they study; people who study nowhere share
// one pool at every level.
class Pools {
 public:
  // Numbers departments and faculties straight through all universities, so that a flat vector can
  // hold their pools. The first university has 8 departments, numbered 0 to 7, so the first
  // department of the second is number 8.
  explicit Pools(const std::vector<University>& unis) {
    for (const University& u : unis) {
      std::vector<std::vector<int>> departments_of_faculty;
      for (const Faculty& f : u.faculties) {
        departments_of_faculty.emplace_back();
        for (std::size_t d = 0; d < f.departments.size(); ++d)
          departments_of_faculty.back().push_back(departments_++);
      }
      department_keys_.push_back(std::move(departments_of_faculty));
    }
    faculties_ = 0;
    for (const University& u : unis) {
      faculty_keys_.emplace_back();
      for (std::size_t f = 0; f < u.faculties.size(); ++f)
        faculty_keys_.back().push_back(faculties_++);
    }
    // The additional last pool at each level is for people who study nowhere; the getters reach it
    // with back().
    department_.resize(departments_ + 1);
    faculty_.resize(faculties_ + 1);
    university_.resize(unis.size() + 1);
  }

  void add(int person, const Place& p) {
    // A person goes into all four levels, so whoever has been added finds at least themselves in
    // each of their own pools.
    everyone_.push_back(person);
    department(p).push_back(person);
    faculty(p).push_back(person);
    university(p).push_back(person);
  }

  std::vector<int>& department(const Place& p) {
    return p.university < 0 ? department_.back()
                            : department_[department_keys_[p.university][p.faculty][p.department]];
  }
  std::vector<int>& faculty(const Place& p) {
    return p.university < 0 ? faculty_.back() : faculty_[faculty_keys_[p.university][p.faculty]];
  }
  std::vector<int>& university(const Place& p) {
    return p.university < 0 ? university_.back() : university_[p.university];
  }
  std::vector<int>& everyone() { return everyone_; }

 private:
  int departments_ = 0;
  int faculties_ = 0;
  std::vector<std::vector<std::vector<int>>> department_keys_;
  std::vector<std::vector<int>> faculty_keys_;
  std::vector<std::vector<int>> department_, faculty_, university_;
  std::vector<int> everyone_;
};

// floor(x), plus one with the chance of x's fraction.
int rounded(double x, Random& rnd) {
  // Keeps the average at x: 2.3 gives 2 in 70% of cases and 3 in 30%. Plain rounding would shift
  // small counts for everybody in the same direction.
  const double whole = std::floor(x);
  return static_cast<int>(whole) + (rnd.chance(x - whole) ? 1 : 0);
}

// The network built to a friend count; see make_world(const WorldOptions&).
SiteWorld grown_world(const WorldOptions& o) {
  Random rnd(o.seed);
  SiteWorld w;
  w.universities = universities();
  IdMaker ids(rnd);
  add_clubs(w, ids);

  // This builder also runs when just one of the two counts is given; the other falls back to 42,
  // the total small_world aims at for the owner, or to 12.
  const int owner_friends = o.owner_friends > 0 ? o.owner_friends : 42;
  const int per_person = o.friends_per_person > 0 ? o.friends_per_person : 12;
  // A third of a person's friends, kept within 10 and 50: 12 per person gives 10, 90 gives 30, and
  // 300 gives 50.
  const int group_size = std::clamp(per_person / 3, 10, 50);
  // Group sizes vary around the typical one by up to 40% either way.
  auto some_size = [&](double typical) {
    // At least 1, because the loops that take this off a remainder would otherwise not end. A
    // typical size of 10 gives 6 to 14.
    return std::max(1, static_cast<int>(std::lround(typical * (0.6 + 0.8 * rnd.unit()))));
  };
  auto year = [&] { return 2003 + rnd.below(10); };
  const auto& unis = w.universities;
  auto anywhere = [&]() {
    Place p;
    if (rnd.chance(0.9)) {
      p.university = rnd.below(unis.size());
      p.faculty = rnd.below(unis[p.university].faculties.size());
      p.department = rnd.below(unis[p.university].faculties[p.faculty].departments.size());
    }
    return p;
  };
  // A place on krugovid's circle c around the owner, who studies at department 0/0/0.
  auto on_circle = [&](int c) {
    Place p;
    if (c == 3 && rnd.chance(0.15)) return p;  // studies nowhere
    // Circles 0 to 2 lie in the owner's university. For circle 3, adding 1 to a draw over one item
    // fewer steps past index 0; faculties in circle 2 and departments in circle 1 leave out the
    // owner's own in the same way.
    p.university = c == 3 ? 1 + rnd.below(unis.size() - 1) : 0;
    const auto& faculties = unis[p.university].faculties;
    p.faculty = c == 2   ? 1 + rnd.below(faculties.size() - 1)
                : c == 3 ? rnd.below(faculties.size())
                         : 0;
    const auto& departments = faculties[p.faculty].departments;
    p.department = c == 1   ? 1 + rnd.below(departments.size() - 1)
                   : c == 0 ? 0
                            : rnd.below(departments.size());
    return p;
  };

  // Roles first (which group, whether the owner's friend), people's indices later.
  std::vector<Group> groups;
  // Two parallel vectors: role r belongs to group role_group[r] and is a friend of the owner if
  // role_friend[r] is set.
  std::vector<int> role_group;
  std::vector<char> role_friend;
  auto add_role = [&](int group, bool owners_friend) {
    role_group.push_back(group);
    role_friend.push_back(owners_friend);
  };

  // The owner's groups, circle by circle in the default network's proportions; the owner
  // knows about 4 in 5 of each group's members.
  static const int kShare[] = {9, 12, 10, 11};
  int quota[4], given = 0;
  // Adding 21, half of 42, rounds to the nearest whole. For 60 friends the first three circles get
  // 13, 17 and 14, and the last takes the remaining 16, so the sum is exact.
  for (int c = 0; c < 3; ++c) given += quota[c] = (owner_friends * kShare[c] + 21) / 42;
  quota[3] = owner_friends - given;
  std::vector<int> owner_groups;
  for (int c = 0; c < 4; ++c) {
    for (int left = quota[c]; left > 0;) {
      // min() keeps the last group of a circle from going over its quota.
      const int known = std::min(left, some_size(0.8 * group_size));
      left -= known;
      Place place = on_circle(c);
      place.graduation_year = place.university < 0 ? 0 : year();
      owner_groups.push_back(static_cast<int>(groups.size()));
      groups.push_back({place, {}});
      for (int k = 0; k < known; ++k) add_role(owner_groups.back(), true);
      // Adds the fifth of the group that the owner does not know: 8 known members bring (8 + 2) /
      // 4 = 2 more.
      for (int k = (known + 2) / 4; k > 0; --k) add_role(owner_groups.back(), false);
    }
  }

  // Strangers, 10 per owner's friend: enough that the owner's friends' ties outside their
  // groups mostly lead to people the owner does not know, as they do in life. Most study
  // where the owner's friends do (a department has many more classes than the owner knows),
  // the rest anywhere; grouped by department.
  const long strangers =
      std::max<long>(static_cast<long>(o.size) - 1 - owner_friends, 10L * owner_friends);
  // Members added to the owner's groups without being friends are strangers too, and they count
  // towards the total.
  const long placed = static_cast<long>(role_group.size()) - owner_friends;
  if (strangers + owner_friends + 1 > 10'000'000)
    throw std::invalid_argument("the demo network would exceed 10 million people");
  std::vector<std::pair<Place, long>> lots;  // a place and how many strangers study there
  {
    std::vector<Place> places;
    for (long k = placed; k < strangers; ++k) {
      Place p = rnd.chance(0.85) ? groups[owner_groups[rnd.below(owner_groups.size())]].place
                                 : anywhere();
      // The year is cleared because it belongs to a class, and each group formed below draws its
      // own.
      p.graduation_year = 0;
      places.push_back(p);
    }
    Pools by_place(unis);  // only to bucket the strangers by department
    for (std::size_t k = 0; k < places.size(); ++k) by_place.add(static_cast<int>(k), places[k]);
    std::vector<char> done(places.size());
    for (std::size_t k = 0; k < places.size(); ++k) {
      if (done[k]) continue;
      // The bucket holds everyone drawn for this department, so handling it once deals with all of
      // them; `done` makes the outer loop pass over them later.
      std::vector<int>& bucket = by_place.department(places[k]);
      for (std::size_t at = 0; at < bucket.size();) {
        // Cuts the bucket into classes of varying size; the last one takes whatever is left and
        // may be small.
        const std::size_t n = std::min<std::size_t>(bucket.size() - at, some_size(group_size));
        Place place = places[k];
        place.graduation_year = place.university < 0 ? 0 : year();
        const int g = static_cast<int>(groups.size());
        groups.push_back({place, {}});
        for (std::size_t j = at; j < at + n; ++j) {
          done[bucket[j]] = 1;
          add_role(g, false);
        }
        at += n;
      }
      bucket.clear();
    }
  }

  // Roles to indices 1.., in random order so that no list shows the groups by its order.
  const int size = static_cast<int>(role_group.size()) + 1;
  std::vector<int> index_of_role(size - 1);
  for (int r = 0; r < size - 1; ++r) index_of_role[r] = r + 1;
  rnd.shuffle(index_of_role);
  // The owner keeps -1, meaning no group, and gets that as community as well.
  std::vector<int> group_of(size, -1);
  for (int r = 0; r < size - 1; ++r) {
    group_of[index_of_role[r]] = role_group[r];
    groups[role_group[r]].members.push_back(index_of_role[r]);
  }

  w.people.resize(size);
  w.index_of_id.reserve(size);
  Pools pools(unis);
  for (int i = 0; i < size; ++i) {
    SitePerson& p = w.people[i];
    // A null place sends describe() down its own branch for the owner.
    const Group* g = i == 0 ? nullptr : &groups[group_of[i]];
    describe(w, p, rnd, ids, i == 0, g ? &g->place : nullptr);
    p.community = group_of[i];
    w.index_of_id[p.id] = i;
    // The owner is left out of the pools, so no random tie can reach them and their friend count
    // stays exactly as asked.
    if (g) pools.add(i, g->place);
  }

  // Ties. Each person asks for about half their friends (the other half ask them): as many in
  // their group as make about 75% of its pairs friends, the rest across their department (45%),
  // faculty (20%), university (15%) and anywhere (20%).
  std::vector<std::uint64_t> ties;
  ties.reserve(static_cast<std::size_t>(size) * per_person / 2 + owner_friends);
  auto ask = [&](int i, const std::vector<int>& pool) {
    // The pool cannot be empty, as person i is in it. Drawing oneself is dropped and not repeated,
    // which costs at most one tie.
    const int other = pool[rnd.below(pool.size())];
    if (other != i) ties.push_back(tie(i, other));
  };
  for (int i = 1; i < size; ++i) {
    const Group& g = groups[group_of[i]];
    // Between half and one and a half times the average: 6 to 18 for 12 per person.
    const double wanted = per_person * (0.5 + rnd.unit());
    const double mates = static_cast<double>(g.members.size() - 1);
    double in_group = 0;
    if (mates > 0) {
      // Repeated draws hit the same people, so `draws` ties among `mates` reach about mates * (1 -
      // exp(-draws / mates)) different ones. The cap of 1.39 per mate gives 1 - exp(-1.39) = 0.75.
      // With wanted = 12 and 9 mates, draws is 6 and in_group about 4.4.
      const double draws = std::min(0.5 * wanted, 1.39 * mates);
      in_group = mates * (1 - std::exp(-draws / mates));
      for (int n = rounded(draws / 2, rnd); n > 0; --n) ask(i, g.members);
    }
    // Halved, because others ask this person about as often: 12 wanted and 4.4 in the group leave
    // 3.8, so 3 or 4 requests.
    for (int n = rounded(std::max(0.0, wanted - in_group) / 2, rnd); n > 0; --n) {
      // The bounds add up the shares: 0.45, then 0.20 more, then 0.15, and the rest is anywhere.
      // For someone who studies nowhere the first three lead to the same pool.
      const double r = rnd.unit();
      ask(i, r < 0.45   ? pools.department(g.place)
             : r < 0.65 ? pools.faculty(g.place)
             : r < 0.8  ? pools.university(g.place)
                        : pools.everyone());
    }
  }
  // Each role has an index of its own, so these ties are all different and their number is the sum
  // of the quotas.
  for (int r = 0; r < size - 1; ++r)
    if (role_friend[r]) ties.push_back(tie(0, index_of_role[r]));
  set_friends(w, ties);
  return w;
}

}  // namespace

// Sets no friend counts, so this form leads to small_world.
SiteWorld make_world(int size, std::uint64_t seed) { return make_world({size, seed}); }

SiteWorld make_world(const WorldOptions& options) {
  // The owner and at least one other person.
  if (options.size < 2) throw std::invalid_argument("the demo network needs at least 2 people");
  if (options.owner_friends < 0 || options.friends_per_person < 0)
    throw std::invalid_argument("the demo network's friend counts must not be negative");
  // Checked before anything is built, so that products such as people times friends stay within
  // reach.
  if (options.owner_friends > 1'000'000 || options.friends_per_person > 10'000)
    throw std::invalid_argument(
        "the demo network allows at most 1000000 friends of the owner and 10000 per person");
  // One count above zero is enough for grown_world, which fills in the other.
  if (options.owner_friends == 0 && options.friends_per_person == 0)
    return small_world(options.size, options.seed);
  return grown_world(options);
}

}  // namespace krugovid::demo
