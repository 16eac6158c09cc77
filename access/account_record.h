// Which account id each e-mail logged in as, so that a run from the page cache alone, which
// logs in nowhere, finds the account's pages. An e-mail is kept only as a salted SHA-256
// hash: the file names no address, and the same address gives another hash in another folder.
#pragma once

#include <optional>
#include <string>

namespace krugovid {

/// The record's file, in the folder a run works in.
inline constexpr const char* kAccountsFile = "accounts.txt";

/// Records in `file` that `email` (trimmed, ASCII letters in lower case) logged in as `id`,
/// replacing what it said before of that e-mail; the file is made when missing and replaced
/// whole. Throws FileError, leaving the file alone, when it cannot be read as
/// remembered_account reads it.
void remember_account(const std::string& file, const std::string& email, const std::string& id);

/// The id that `email` last logged in as, by `file`; nothing when the file is missing or does
/// not know the e-mail. Throws FileError when the file is there but cannot be read, and when
/// it is no regular file (a link, a pipe, a folder) or larger than 1 MiB.
std::optional<std::string> remembered_account(const std::string& file, const std::string& email);

}  // namespace krugovid
