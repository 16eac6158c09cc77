// The demo site's pages, as cp1251 bytes: profile pages, friend list pages and the notices
// (wrong password, rate limit, refusal) in the forms krugovid's readers expect.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "demo/site/world.h"

namespace krugovid::demo {

/// UTF-8 text to cp1251 bytes; throws std::invalid_argument on a character cp1251 lacks.
std::string to_cp1251(std::string_view utf8);

/// A person's profile page; a hidden person's page names nobody and links no friend list.
/// With `page_bytes` the page grows to about that size (never less) with a wall of friends'
/// posts, text that krugovid's readers pass over, the same on every call.
std::string profile_page(const SiteWorld& world, const SitePerson& person,
                         std::size_t page_bytes = 0);

/// A person's friend list as "<script>friendsInfo = {list: [[id, {f: '...', l: '...'}], ...]}"
/// "</script>"; a hidden person's page has no list.
std::string friends_page(const SiteWorld& world, const SitePerson& person);

/// A community's page, for a browser that follows the report's links.
std::string club_page(const SiteWorld& world, const Club& club);

/// The start page with the login form; with `wrong_password` it says "пароль неверный".
std::string login_page(bool wrong_password);

/// The answer to asking too fast: "Слишком быстро" and more text on the same line.
std::string rate_limit_page();

/// The answer to a page request without a session.
std::string forbidden_page();

std::string not_found_page();

}  // namespace krugovid::demo
