#include "report/body.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "testing/test_world.h"

namespace krugovid {
namespace {

using testing::ReportWorld;

std::string js_of(const FineImageProducer& fip) {
  std::ostringstream out;
  output_js(out, fip);
  return out.str();
}

// Cuts the entries out of "persons={" ... "'dummy':'dummy'" (each ends with ")\n,\n").
std::multiset<std::string> entries_of(std::string middle) {
  std::multiset<std::string> entries;
  for (size_t end; (end = middle.find(")\n,\n")) != std::string::npos;) {
    entries.insert(middle.substr(0, end + 4));
    middle.erase(0, end + 4);
  }
  EXPECT_EQ(middle, "") << "text outside the entries";
  return entries;
}

TEST(OutputJs, ThreeFriendsOfOneDepartment) {
  ReportWorld world;
  testing::add_three_friends(world.site);
  auto fip = world.builder("1");
  ASSERT_EQ(fip->fill_circles(), BuildOutcome::completed);
  fip->calc_positions();

  const std::string js = js_of(*fip);
  const std::string head = "my_name='Имя Фамилия';\npersons={";
  const std::string tail = "'dummy':'dummy'\n};</script>";
  ASSERT_TRUE(js.starts_with(head)) << js;
  ASSERT_TRUE(js.ends_with(tail)) << js;
  const auto entries = entries_of(js.substr(head.size(), js.size() - head.size() - tail.size()));

  // The order of the mutual ids of 101 is free.
  const std::string first_a =
      "'101':new Person('Имя1 Фамилия1', '101', 600, 580, 0, ['202','303'])\n,\n";
  const std::string first_b =
      "'101':new Person('Имя1 Фамилия1', '101', 600, 580, 0, ['303','202'])\n,\n";
  std::multiset<std::string> expect = {
      "'202':new Person('Имя2 Фамилия2', '202', 666, 673, 0, ['101'])\n,\n",
      "'303':new Person('Имя3 Фамилия3', '303', 533, 673, 1, [])\n,\n",
  };
  expect.insert(entries.count(first_b) ? first_b : first_a);
  EXPECT_EQ(entries, expect);
}

TEST(OutputJs, NoFriendsAndAnEscapedUserName) {
  ReportWorld world;
  testing::FakeProfile user;
  user.id = "1";
  user.name = "Имя Фамилия";
  world.site.add(user);
  auto fip = world.builder("1");
  EXPECT_EQ(js_of(*fip), "my_name='Имя Фамилия';\npersons={'dummy':'dummy'\n};</script>");

  fip->myself->name = "D'Arc </script>";
  EXPECT_EQ(js_of(*fip), "my_name='D\\'Arc <\\/script>';\npersons={'dummy':'dummy'\n};</script>");
}

TEST(OutputCaption, StandsFiftyLeftAndThirtyAboveTheTop) {
  struct {
    int rad;
    std::string top;
  } cases[] = {{70, "550"}, {220, "400"}, {370, "250"}, {520, "100"}, {620, "0"}, {700, "-80"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rad);
    std::ostringstream out;
    output_caption(out, Circle(600, 650, c.rad), "Друзья");
    EXPECT_EQ(out.str(), "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:" +
                             c.top + "}\">Друзья</div>\n");
  }
}

TEST(OutputHtml, CanvasBlockWithTheFourCaptionsInOrder) {
  ReportWorld world;
  testing::FakeProfile user;
  user.id = "1";
  user.name = "Имя Фамилия";
  world.site.add(user);
  auto fip = world.builder("1");
  fip->calc_positions();
  std::ostringstream out;
  output_html(out, *fip);
  EXPECT_EQ(
      out.str(),
      "<div id=\"group0\" style=\"width:1200px;height:1200px;\">"
      "<canvas id=\"canvas\" width=1200px height=1200px></canvas> \n"
      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:550}\">Кафедра</div>\n"
      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:400}\">Факультет</div>\n"
      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:250}\">Университет</div>\n"
      "<div class=\"cir_head\" style=\"{position:absolute; left:550; top:100}\">Друзья</div>\n"
      "</div>\n");
}

}  // namespace
}  // namespace krugovid
