// The results upload: the report body posted to the companion server's "upload.cgi" as
// multipart/form-data, with the user's name and id.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/settings.h"
#include "map/friend_map.h"

namespace krugovid {

/// The multipart body: each text field, then the file part with its own Content-Length,
/// then "--" + boundary + "--" and two CRLF pairs. Every line ends with CRLF.
std::string multipart_body(std::string_view boundary,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           std::string_view file_field, std::string_view file_name,
                           std::string_view file_bytes);

/// A fresh random boundary, "krugovid-" + 32 hex digits, that occurs in none of the parts.
std::string make_boundary(const std::vector<std::string_view>& parts);

/// Where the companion serves the report uploaded under `idnum`: companion base +
/// "/reports/" + idnum. Its answer to the upload is not read; the address follows from the id.
std::string uploaded_report_address(const Settings& settings, const std::string& idnum);

/// Posts username, idnum, submit and the file to companion base + "/upload.cgi"; returns the
/// uploaded report's address. Throws FileError when the file cannot be read, RequestError
/// when the post fails.
std::string upload_results(const FineImageProducer& fip, const Settings& settings,
                           const std::string& file_name);

/// Posts the form with the given user name, id and file bytes under the file name's last part;
/// returns the uploaded report's address. Throws RequestError when the post fails.
std::string upload_form(const Settings& settings, const std::string& username,
                        const std::string& idnum, const std::string& file_name,
                        const std::string& file_bytes);

}  // namespace krugovid
