/*
 * Checks the contact list byte for byte in cp1251, both as text streamed by write_contact_list and
 * as the file output_icq leaves in a folder. Each case builds its own ContactWorld and puts
 * friends into circles by hand, so circle, name and number are under the test's control. Expected
 * text is written in UTF-8 and converted before comparing.
 */
#include "report/contact_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "access/file_error.h"
#include "pages/text.h"
#include "testing/test_world.h"

namespace krugovid {
namespace {

using testing::add_friend_record;
using testing::ReportWorld;

struct ContactWorld {
  ContactWorld() {
    testing::FakeProfile user;
    user.id = "1";
    user.name = "Имя Фамилия";
    user.dept = "АСВК";
    user.univer = "МГУ";  // the faculty stays empty
    world.site.add(user);
    fip = world.builder("1");
  }
  // The id serves only to create the record; it never reaches the list. The number must be set
  // before writing, since its length decides whether the friend is listed.
  PersonData* member(Circle& circle, const std::string& id, const std::string& name,
                     const std::string& icq) {
    PersonData* p = add_friend_record(*fip, id, name);
    p->icq = icq;
    circle.add(p);
    return p;
  }
  ReportWorld world;
  std::unique_ptr<FineImageProducer> fip;
};

TEST(ContactList, GroupsByCircleInNameOrderWithFiveDigitsOrMore) {
  ContactWorld w;
  FineImageProducer& fip = *w.fip;
  // Added against name order, so the sort shows. The limit is five characters: "12345" is just
  // listed, "1234" just not.
  w.member(fip.dept_circle, "11", "Юрий Петров", "123456789");
  w.member(fip.dept_circle, "12", "Анна Белова", "12345");
  w.member(fip.dept_circle, "13", "Вера Котова", "1234");
  w.member(fip.dept_circle, "14", "Глеб Орлов", "");
  // The semicolon becomes a blank beside the one already there, hence two blanks in the output.
  // With no faculty the label is empty and the line starts with ";".
  w.member(fip.fac_circle, "21", "Дина; Ким", "55555");
  w.member(fip.univ_circle, "31", "Егор Лис", "77777");
  w.member(fip.others_circle, "41", "Ёлка Ель", "99999");

  output_icq(fip, w.world.folder);
  const std::string expect =
      "АСВК;12345;Анна Белова;;;\n"
      "АСВК;123456789;Юрий Петров;;;\n"
      ";55555;Дина  Ким;;;\n"
      "МГУ;77777;Егор Лис;;;\n"
      "Остальные;99999;Ёлка Ель;;;\n";
  EXPECT_EQ(testing::read_file(w.world.file("icqnumbers.clb")), utf8_to_cp1251(expect));
}

TEST(ContactList, LineBreaksAndSemicolonsInLabelsAndNamesBecomeBlanks) {
  struct {
    const char* why;
    std::string dept, name, expect;
  } cases[] = {
      {"line feed in a name", "АСВК", "Анна\nX;11111;Чужой", "АСВК;12345;Анна X 11111 Чужой;;;\n"},
      {"carriage return in a name", "АСВК", "Анна\r\nБ", "АСВК;12345;Анна  Б;;;\n"},
      {"semicolons in a name", "АСВК", ";;;Анна;", "АСВК;12345;   Анна ;;;\n"},
      {"every kind in a label", "А;С\nВ\rК", "Анна", "А С В К;12345;Анна;;;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ContactWorld w;
    // Changing the department after the build works because labels are computed from myself at
    // writing time.
    w.fip->myself->dept = c.dept;
    w.member(w.fip->dept_circle, "11", c.name, "12345");
    std::ostringstream out;
    write_contact_list(out, *w.fip);
    EXPECT_EQ(out.str(), utf8_to_cp1251(c.expect));
  }
}

TEST(ContactList, NoNumbersGiveAnEmptyFileOverAnOldOne) {
  ContactWorld w;
  testing::write_file(w.world.file("icqnumbers.clb"), "old list\n");
  w.member(w.fip->others_circle, "41", "Ёлка Ель", "1234");
  output_icq(*w.fip, w.world.folder);
  ASSERT_TRUE(std::filesystem::exists(w.world.file("icqnumbers.clb")));
  EXPECT_EQ(testing::read_file(w.world.file("icqnumbers.clb")), "");
}

TEST(ContactList, AnUnconvertibleNameStopsAfterThePiecesBeforeIt) {
  ContactWorld w;
  w.member(w.fip->dept_circle, "11", "Анна", "12345");
  // Sorted second, so Анна's line is complete. Label and number are already out when the name
  // fails, and the name is converted as one piece, so not even "Борис" appears.
  w.member(w.fip->dept_circle, "12", "Борис 中", "67890");
  std::ostringstream out;
  EXPECT_THROW(write_contact_list(out, *w.fip), DecodeError);
  EXPECT_EQ(out.str(), utf8_to_cp1251("АСВК;12345;Анна;;;\nАСВК;67890;"));
}

TEST(ContactList, UnwritableFileFails) {
  ContactWorld w;
  // A directory holding the list's name makes the write fail whatever the user's permissions.
  std::filesystem::create_directory(w.world.file("icqnumbers.clb"));
  EXPECT_THROW(output_icq(*w.fip, w.world.folder), FileError);
}

}  // namespace
}  // namespace krugovid
