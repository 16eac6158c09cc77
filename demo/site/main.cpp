// krugovid-demo-site: a generated social network on 127.0.0.1 for trying krugovid, or the
// warm page cache of its demo account for a run without the network.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "companion/serve.h"
#include "demo/site/command_line.h"
#include "demo/site/demo_site.h"
#include "demo/site/page_cache.h"

// Exit status 2 means a bad command line and 1 a failure while generating, writing or serving.
int main(int argc, char** argv) {
  namespace demo = krugovid::demo;
  demo::CommandLine line;
  try {
    line = demo::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const demo::UsageError& e) {
    std::cerr << "krugovid-demo-site: " << e.what() << "\n" << demo::kUsage;
    return 2;
  }
  // Answered before the network is generated, which can take a while for a large one.
  if (line.help) {
    std::cout << demo::kUsage;
    return 0;
  }

  try {
    // Taken before make_world, so the seconds printed for a written cache include generating the
    // network.
    const auto start = std::chrono::steady_clock::now();
    demo::SiteWorld world = demo::make_world(line.world);
    const auto seconds = [&] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Read now because the world is moved into the site further down; the same goes for the people
    // count.
    const std::size_t friends = world.people[0].friends.size();
    if (!line.write_cache.empty()) {
      const std::size_t written =
          demo::write_page_cache(world, line.write_cache, line.site.profile_bytes);
      std::cout << "krugovid-demo-site: wrote the pages of " << written << " people (" << friends
                << " friends and the account) to " << line.write_cache << " in " << seconds()
                << " s" << std::endl;
      return 0;
    }
    const std::size_t people = world.people.size();
    // Goes to stderr, leaving stdout to the address and login lines.
    std::cerr << "krugovid-demo-site: generated " << people << " people in " << seconds() << " s\n";
    demo::DemoSite site(std::move(world), line.site);
    // Declared after the site, so it is destroyed before the object its handlers point to.
    httplib::Server server;
    site.install(server);
    // The callback gets the port really bound, which differs from line.port when that is 0 and a
    // free one is picked.
    return krugovid::serve_on_loopback(server, line.port, "krugovid-demo-site", [&](int bound) {
      std::cout << "krugovid-demo-site: http://127.0.0.1:" << bound << " (" << people
                << " people, the account has " << friends << " friends, seed " << line.world.seed
                << ")\n"
                << "  e-mail:   " << demo::kDemoEmail << "\n"
                << "  password: " << demo::kDemoPassword << std::endl;
    });
  } catch (const std::exception& e) {
    std::cerr << "krugovid-demo-site: " << e.what() << "\n";
    return 1;
  }
}
