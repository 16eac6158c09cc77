/*
 * Posts a report file to the companion server as a multipart form and returns the address where
 * the report will be found. upload_results reads the file and takes the name and id from the map's
 * user; upload_form adds the fixed submit field, picks a boundary, builds the body and posts it.
 * The address is computed from the id alone, and it is returned only after the post has come back
 * without throwing.
 */
#include "report/upload.h"

#include <random>

#include "access/atomic_file.h"
#include "access/companion.h"

namespace krugovid {

std::string multipart_body(std::string_view boundary,
                           const std::vector<std::pair<std::string, std::string>>& fields,
                           std::string_view file_field, std::string_view file_name,
                           std::string_view file_bytes) {
  const std::string open = "--" + std::string(boundary) + "\r\n";
  std::string body;
  // The file is most of the body: room for it and the rest once, not by doubling.
  size_t room =
      file_bytes.size() + file_name.size() + 256 + (open.size() + 64) * (fields.size() + 2);
  for (const auto& [name, value] : fields) room += name.size() + value.size();
  body.reserve(room);
  for (const auto& [name, value] : fields) {
    body += open;
    body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n";
    body += "\r\n";
    body += value + "\r\n";
  }
  body += open;
  body += "Content-Disposition: form-data; name=\"" + std::string(file_field) + "\"; filename=\"" +
          std::string(file_name) + "\"\r\n";
  body += "Content-Type: application/octet-stream\r\n";
  // Counts the file's bytes alone. The CRLF written after them belongs to the delimiter that
  // follows.
  body += "Content-Length: " + std::to_string(file_bytes.size()) + "\r\n";
  body += "\r\n";
  // Appended by length, so zero bytes in the file are kept.
  body += file_bytes;
  body += "\r\n";
  body += "--" + std::string(boundary) + "--\r\n\r\n";
  return body;
}

std::string make_boundary(const std::vector<std::string_view>& parts) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  for (;;) {
    std::string boundary = "krugovid-";
    // Each digit carries 4 bits, 128 in all. Letters, digits and the hyphen may stand unquoted in
    // the Content-Type header.
    for (int i = 0; i < 32; ++i) boundary += kHex[random() % 16];
    // A boundary found inside a part would end that part early, so a clash throws it away and a
    // new one is drawn.
    bool clash = false;
    for (const std::string_view part : parts)
      if (part.find(boundary) != std::string_view::npos) clash = true;
    if (!clash) return boundary;
  }
}

std::string uploaded_report_address(const Settings& settings, const std::string& idnum) {
  return settings.companion_base + "/reports/" + idnum;
}

std::string upload_results(const FineImageProducer& fip, const Settings& settings,
                           const std::string& file_name) {
  // Closed once read, so that the caller can remove the file next.
  const std::string file_bytes = read_whole_file(file_name);
  return upload_form(settings, fip.myself->name, fip.myself->idnum, file_name, file_bytes);
}

std::string upload_form(const Settings& settings, const std::string& username,
                        const std::string& idnum, const std::string& file_name,
                        const std::string& file_bytes) {
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"username", username},
      {"idnum", idnum},
      {"submit", "true"},
  };
  // "out/tmp" is sent as "tmp", and a name without a slash is sent whole.
  const size_t slash = file_name.rfind('/');
  const std::string base_name =
      slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  // Covers the values that vary from call to call; the field names and "true" are fixed text.
  const std::string boundary = make_boundary({username, idnum, base_name, file_bytes});
  companion_post(settings, settings.companion_base + "/upload.cgi",
                 "multipart/form-data; boundary=" + boundary,
                 multipart_body(boundary, fields, "upload_file", base_name, file_bytes));
  return uploaded_report_address(settings, idnum);
}

}  // namespace krugovid
