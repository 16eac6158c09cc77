// What the program says of itself: its version, and where its description is.
#pragma once

#include <filesystem>
#include <string>

namespace krugovid {

/// The version the program was built as, e.g. "0.1.0".
std::string program_version();

/// The README: installed with the program (PREFIX/share/doc/krugovid/README.md, found from
/// the program's own file whether it lies in bin/ or libexec/krugovid/), else in the source
/// tree it was built from; empty when neither is there.
std::filesystem::path readme_file();

/// The text of «О программе»: the version, the working folder and where the README is.
std::string about_text(const std::filesystem::path& work_folder,
                       const std::filesystem::path& readme);

}  // namespace krugovid
