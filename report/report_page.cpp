#include "report/report_page.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "access/companion.h"

namespace krugovid {

namespace {

// The one writer of the report page: text in, the platform's line ends out.
class TextFileWriter {
 public:
  explicit TextFileWriter(const std::string& path)
      : path_(path), out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) throw std::runtime_error("can't create " + path_);
  }

  void write(std::string_view text) { out_ << with_line_ends(text, kTextLineEnd); }

  void close() {
    out_.close();
    if (!out_) throw std::runtime_error("can't write " + path_);
  }

 private:
  std::string path_;
  std::ofstream out_;
};

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("can't read " + path);
  std::ostringstream whole;
  whole << in.rdbuf();
  if (in.bad()) throw std::runtime_error("can't read " + path);
  return std::move(whole).str();
}

}  // namespace

std::string with_line_ends(std::string_view text, std::string_view line_end) {
  if (line_end == "\n") return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n')
      out += line_end;
    else
      out += c;
  }
  return out;
}

void write_report_page(const Settings& settings, const std::string& body_file,
                       const std::string& page_file) {
  // Opened before the request, so that a failed request leaves the page empty.
  TextFileWriter page(page_file);
  page.write(companion_get(settings, settings.companion_base + "/head.html"));
  page.write(read_whole(body_file));
  page.close();
}

}  // namespace krugovid
