// The folder krugovid works in: the current one, or ~/krugovid when it was started from the
// desktop's menu, whose working directory is the home folder itself.
#pragma once

#include <filesystem>

#include "access/file_error.h"

namespace krugovid {

/// The folder of a start from the menu: HOME/krugovid, e.g. "/home/ivan/krugovid". `home` is
/// the environment's HOME; when it is unset or empty the password database names the home
/// folder. Throws std::runtime_error when neither does.
std::filesystem::path menu_work_folder(const char* home);

/// Makes `folder` readable by its owner only when it is missing (its parent must exist) and
/// makes it the working directory, with the file mode creation mask 077, so that every file
/// and folder made from then on is the user's alone (children such as the browser that
/// xdg-open starts inherit it). Throws FileError naming the folder, and saying how to mend
/// it, when it is a symbolic link, belongs to another user or others may write in it, and
/// when it can be neither made nor entered.
void enter_work_folder(const std::filesystem::path& folder);

}  // namespace krugovid
