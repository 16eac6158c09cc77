/*
 * Compares the body's output with whole expected strings, so a changed space, comma or line break
 * fails a test. The worlds are fakes filled in by each test, and a builder made from them supplies
 * the producer that the writers read.
 */
#include "report/body.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testing/test_world.h"

namespace krugovid {
namespace {

using testing::ReportWorld;

// Leaves the pseudonyms at their default argument.
std::string js_of(const FineImageProducer& fip) {
  std::ostringstream out;
  output_js(out, fip);
  return out.str();
}

TEST(OutputJs, ThreeFriendsOfOneDepartment) {
  ReportWorld world;
  testing::add_three_friends(world.site);
  auto fip = world.builder("1");
  // An assertion rather than an expectation: after an incomplete build the positions and text
  // below would mean nothing.
  ASSERT_EQ(fip->fill_circles(), BuildOutcome::completed);
  fip->calc_positions();

  // The worked example: the entries and the mutual friends in the order of the user's list.
  EXPECT_EQ(js_of(*fip),
            "my_name='Имя Фамилия';\n"
            "persons={'101':new Person('Имя1 Фамилия1', '101', 600, 580, 0, ['202','303'])\n,\n"
            "'202':new Person('Имя2 Фамилия2', '202', 666, 673, 0, ['101'])\n,\n"
            "'303':new Person('Имя3 Фамилия3', '303', 533, 673, 1, [])\n,\n"
            "'dummy':'dummy'\n};</script>");
}

TEST(OutputJs, NoFriendsAndAnEscapedUserName) {
  ReportWorld world;
  testing::FakeProfile user;
  user.id = "1";
  user.name = "Имя Фамилия";
  world.site.add(user);
  auto fip = world.builder("1");
  // Without fill_circles there are no friends, which leaves the dummy entry alone.
  EXPECT_EQ(js_of(*fip), "my_name='Имя Фамилия';\npersons={'dummy':'dummy'\n};</script>");

  // Unescaped, the apostrophe would end the string literal and the tag would end the script
  // element. The name is read afresh on each call, so the same producer serves again.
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
  // The captions need the circles' centres and radii but no friends, so fill_circles is not
  // called.
  fip->calc_positions();
  std::ostringstream out;
  output_html(out, *fip);
  // Tops fall by 150 from 550 to 100 as the radii grow from 70 to 520; left stays 600 - 50.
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
