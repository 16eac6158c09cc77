// The error log "error.log" (kErrorLog) of the folder a run works in, rewritten from empty by
// every failure.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "access/output_folder.h"

namespace krugovid {

/// Rewrites the folder's error log with the failure's kind (its type), message and where it
/// arose. Callers never pass a message holding the login address or the password. Never throws.
void write_error_log(const OutputFolder& folder, const std::exception& failure,
                     std::string_view where);

/// The same, for a failure known only by a kind and a message.
void write_error_log(const OutputFolder& folder, std::string_view kind, std::string_view message,
                     std::string_view where);

/// The description that write_error_log writes, for showing on stderr too.
std::string describe_failure(const std::exception& failure, std::string_view where);

}  // namespace krugovid
