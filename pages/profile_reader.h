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

/// The person of a profile page, or nullptr when the page has no name title or no id link.
/// Throws WrongPassword when the page holds "пароль неверный", DecodeError on the byte 0x98
/// in a captured text.
std::unique_ptr<PersonData> parse_personal_page(std::string_view page);

}  // namespace krugovid
