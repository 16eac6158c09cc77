#include "demo/site/world.h"

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <stdexcept>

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
  bool chance(double p) { return unit() < p; }
  template <class T>
  const T& pick(const T* items, std::size_t n) {
    return items[below(n)];
  }
  /// An index in [0, n) where index i comes with weight 1 / (i + 1): a few popular
  /// items and a long tail.
  int popular(std::size_t n) {
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) total += 1.0 / static_cast<double>(i + 1);
    double r = unit() * total;
    for (std::size_t i = 0; i < n; ++i) {
      r -= 1.0 / static_cast<double>(i + 1);
      if (r < 0) return static_cast<int>(i);
    }
    return static_cast<int>(n - 1);
  }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }

 private:
  std::mt19937_64 engine_;
};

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
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

char32_t upper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c >= U'а' && c <= U'я') return c - 0x20;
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
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One interest as a person writes it: mostly small letters, sometimes capitalised,
// shouted, or with stray blanks around it.
std::string spelling(const std::string& interest, Random& rnd) {
  std::u32string s = decode(interest);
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
  std::string out(1, static_cast<char>('1' + rnd.below(9)));
  for (int i = 1; i < n; ++i) out += static_cast<char>('0' + rnd.below(10));
  return out;
}

std::string icq_number(Random& rnd) {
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
      return;
    default:
      p.homepage = "http://" + name + ".blogspot.com";
      break;
  }
  p.homepage_address = p.homepage;
}

// 0 same department, 1 same faculty, 2 same university, 3 anything else.
int distance(const SitePerson& a, const SitePerson& b) {
  if (a.university < 0 || a.university != b.university) return 3;
  if (a.faculty != b.faculty) return 2;
  return a.department == b.department ? 0 : 1;
}

}  // namespace

const SitePerson* SiteWorld::find(const std::string& id) const {
  auto it = index_of_id.find(id);
  return it == index_of_id.end() ? nullptr : &people[it->second];
}

const University* SiteWorld::university_of(const SitePerson& p) const {
  return p.university < 0 ? nullptr : &universities[p.university];
}

const Faculty* SiteWorld::faculty_of(const SitePerson& p) const {
  const University* u = university_of(p);
  return u ? &u->faculties[p.faculty] : nullptr;
}

const Department* SiteWorld::department_of(const SitePerson& p) const {
  const Faculty* f = faculty_of(p);
  return f ? &f->departments[p.department] : nullptr;
}

SiteWorld make_world(int size, std::uint64_t seed) {
  if (size < 2) throw std::invalid_argument("the demo network needs at least 2 people");
  Random rnd(seed);
  SiteWorld w;
  w.universities = universities();

  std::set<std::string> ids;
  auto new_id = [&] {
    for (;;) {
      static const int kLengths[] = {4, 5, 6, 6, 7, 7, 7, 8};
      std::string id = digits(rnd, rnd.pick(kLengths, count_of(kLengths)));
      if (ids.insert(id).second) return id;
    }
  };

  for (const char* name : kClubs) w.clubs.push_back({new_id(), name});
  const int first_university_club = static_cast<int>(w.clubs.size());
  for (const char* name : kUniversityClubs) w.clubs.push_back({new_id(), name});
  ids.clear();  // club and person ids are separate spaces

  w.people.resize(size);
  for (int i = 0; i < size; ++i) {
    SitePerson& p = w.people[i];
    p.id = new_id();
    const bool female = rnd.chance(0.5);
    p.first_name = female ? rnd.pick(kFemaleNames, count_of(kFemaleNames))
                          : rnd.pick(kMaleNames, count_of(kMaleNames));
    p.last_name = rnd.pick(kSurnames, count_of(kSurnames))[female];
    if (rnd.chance(0.12)) p.patronymic = rnd.pick(kPatronymics, count_of(kPatronymics))[female];
    if (rnd.chance(0.93)) {
      p.sex_code = female ? 1 : 2;
      p.sex = female ? "женский" : "мужской";
    }
    if (rnd.chance(0.7)) {
      p.marital_code = 1 + rnd.below(count_of(kMarital));
      p.marital = kMarital[p.marital_code - 1][female];
    }
    // The account owner studies at the first department so that every circle has people.
    if (i == 0 || rnd.chance(0.9)) {
      p.university = i == 0 ? 0 : rnd.below(w.universities.size());
      const University& u = w.universities[p.university];
      p.faculty = i == 0 ? 0 : rnd.below(u.faculties.size());
      p.department = i == 0 ? 0 : rnd.below(u.faculties[p.faculty].departments.size());
      p.graduation_year = 2003 + rnd.below(10);
      if (rnd.chance(0.5)) p.clubs.push_back(first_university_club + p.university);
    }
    for (int n = rnd.below(5); n > 0; --n) {
      const int club = rnd.popular(count_of(kClubs));
      if (std::find(p.clubs.begin(), p.clubs.end(), club) == p.clubs.end()) p.clubs.push_back(club);
    }
    std::set<int> interests;
    for (int n = rnd.below(8); n > 0; --n) interests.insert(rnd.popular(count_of(kInterests)));
    for (int k : interests) p.interests.push_back(spelling(kInterests[k], rnd));
    if (rnd.chance(0.3)) home_page(p, rnd);
    if (rnd.chance(0.55)) p.icq = icq_number(rnd);
    p.hidden = i != 0 && rnd.chance(0.06);
    w.index_of_id[p.id] = i;
  }

  // Friendships: likely within a department, less so the farther apart two people study.
  static const double kChance[] = {0.35, 0.06, 0.02, 0.006};
  std::vector<std::set<int>> friends(size);
  auto befriend = [&](int a, int b) {
    friends[a].insert(b);
    friends[b].insert(a);
  };
  for (int a = 1; a < size; ++a)
    for (int b = a + 1; b < size; ++b)
      if (rnd.chance(kChance[distance(w.people[a], w.people[b])])) befriend(a, b);

  // The account owner gets a chosen number of friends from each circle.
  static const std::size_t kOwnerFriends[] = {9, 12, 10, 11};
  std::vector<int> by_distance[4];
  for (int b = 1; b < size; ++b) by_distance[distance(w.people[0], w.people[b])].push_back(b);
  for (int d = 0; d < 4; ++d) {
    rnd.shuffle(by_distance[d]);
    for (std::size_t k = 0; k < by_distance[d].size() && k < kOwnerFriends[d]; ++k)
      befriend(0, by_distance[d][k]);
  }
  for (int i = 0; i < size; ++i) w.people[i].friends.assign(friends[i].begin(), friends[i].end());
  return w;
}

}  // namespace krugovid::demo
