// Reads a profile page of the site (cp1251 bytes) into a person record.
#pragma once

#include <memory>
#include <stdexcept>
#include <string_view>

#include "pages/records.h"

namespace krugovid {

/// The page says the password was wrong; the message is exactly "Wrong password".
class WrongPassword : public std::runtime_error {
 public:
  WrongPassword() : std::runtime_error("Wrong password") {}
};

/// What a page is before it is read: a person's page (its name title and id link found,
/// whatever its posts say), the site's answer to a wrong password or a lost session (no
/// person, and "пароль неверный" somewhere), or anything else.
enum class ProfilePageKind { person, wrong_password, other };
ProfilePageKind profile_page_kind(std::string_view page);

/// The person of a profile page, or nullptr when the page has no name title or no id link.
/// Throws WrongPassword when the page is of kind wrong_password, DecodeError on the byte
/// 0x98 in a captured text.
std::unique_ptr<PersonData> parse_personal_page(std::string_view page);

}  // namespace krugovid
