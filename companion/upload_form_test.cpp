#include "companion/upload_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace krugovid::companion {
namespace {

TEST(UploadForm, ReadsTheBoundaryOfAMultipartType) {
  const struct {
    std::string type;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc-123", "abc-123"},
      {"Multipart/Form-Data; Boundary=XyZ; charset=utf-8", "XyZ"},
      {"multipart/form-data; boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data;boundary=x", "x"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"open", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
      {"application/x-www-form-urlencoded; boundary=x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(multipart_boundary(c.type), c.boundary);
  }
}

// Where the form ends, however the body is cut into pieces.
TEST(UploadForm, FindsTheFormsEndAcrossPieces) {
  const struct {
    const char* what;
    std::string body;
    std::size_t form;  // bytes up to and with the close delimiter; npos when none
  } cases[] = {
      {"krugovid's blank line after it", "--B\r\nx\r\n\r\n--B--\r\n\r\n", 15},
      {"nothing after it", "--B\r\nx\r\n--B--", 13},
      {"a form with no parts", "--B--\r\n", 5},
      {"near misses in a part", "--B\r\n--B-x\r\n-B--\r\n--Bb--\r\n--B--", 31},
      {"a repeated start", "--B\r\n\r\n\r\n--B--", 14},
      {"no end", "--B\r\nx\r\n--B-", std::string::npos},
      {"no end: a delimiter that goes on", "--B\r\nx\r\n--B\r\n", std::string::npos},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{5}, c.body.size()}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      FormEnd end("B");
      std::size_t form = 0;
      for (std::size_t at = 0; at < c.body.size(); at += piece) {
        const std::size_t taken = end.take(std::string_view(c.body).substr(at, piece));
        form += taken;
        if (end.reached()) {
          EXPECT_EQ(end.take("more"), 0u);
          break;
        }
        EXPECT_EQ(taken, std::min(piece, c.body.size() - at));
      }
      EXPECT_EQ(end.reached(), c.form != std::string::npos);
      if (end.reached()) {
        EXPECT_EQ(form, c.form);
      }
    }
  }
}

struct Call {
  std::string name;
  std::uint64_t offset;
  std::string bytes;
};

// The calls that libmicrohttpd's post processor makes for a form, the report in pieces of
// `piece` bytes after an empty first call, as it makes when a part's head comes alone.
std::vector<Call> calls(const std::vector<std::pair<std::string, std::string>>& fields,
                        std::size_t piece = 1000) {
  std::vector<Call> out;
  for (const auto& [name, value] : fields) {
    out.push_back({name, 0, ""});
    for (std::size_t at = 0; at < value.size(); at += piece)
      out.push_back({name, at, value.substr(at, piece)});
  }
  return out;
}

// True when every call was taken.
bool feed(UploadReceiver& receiver, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    if (!receiver.field(c.name, c.offset, c.bytes)) return false;
  }
  return true;
}

std::string report_of(std::size_t size) {
  std::string report;
  for (std::size_t i = 0; report.size() < size; ++i) report += std::to_string(i) + "\r\n--";
  report.resize(size);
  return report;
}

TEST(UploadForm, StoresTheReportWhicheverOrderTheFieldsCome) {
  const std::string report = report_of(10000);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
  } cases[] = {
      {"krugovid's order",
       {{"username", "Имя"}, {"idnum", "7"}, {"submit", "true"}, {"upload_file", report}}},
      {"the report first", {{"upload_file", report}, {"idnum", "7"}, {"username", "Имя"}}},
      {"the name last", {{"idnum", "7"}, {"upload_file", report}, {"username", "Имя"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir temp;
    ReportStore store(temp.path());
    UploadReceiver receiver(store, 10000);
    ASSERT_TRUE(feed(receiver, calls(c.fields)));
    receiver.finish(true);
    const auto stored = store.load("7");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->username, "Имя");
    EXPECT_TRUE(stored->body == report);
    EXPECT_EQ(testing::names_in(temp.path()), (std::set<std::string>{"7.html"}));
    EXPECT_EQ(store.reserved(), 0u);
  }
}

TEST(UploadForm, RefusedUploadsStoreNothingAndLeaveNothing) {
  const std::string report = report_of(1000);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> fields;
    bool complete;
    std::string error;  // UploadTooLarge's or UploadRejected's message
  } cases[] = {
      {"over the cap",
       {{"username", "A"}, {"idnum", "1"}, {"upload_file", report + "x"}},
       true,
       "the report is larger than 1000 bytes"},
      {"over the cap, the id late",
       {{"upload_file", report + "x"}, {"idnum", "1"}},
       true,
       "the report is larger than 1000 bytes"},
      {"malformed",
       {{"username", "A"}, {"idnum", "1"}, {"upload_file", report}},
       false,
       "the multipart form is malformed"},
      {"given twice",
       {{"username", "A"}, {"idnum", "1"}, {"idnum", "2"}},
       true,
       "the multipart form is malformed"},
      {"no name", {{"idnum", "1"}, {"upload_file", report}}, true, "missing field username"},
      {"no file", {{"username", "A"}, {"idnum", "1"}}, true, "missing field upload_file"},
      {"a path for an id",
       {{"username", "A"}, {"idnum", "../1"}, {"upload_file", report}},
       true,
       "idnum must be 1 to 20 digits"},
      {"a bad id late",
       {{"username", "A"}, {"upload_file", report}, {"idnum", "1a"}},
       true,
       "idnum must be 1 to 20 digits"},
      {"21 digits",
       {{"username", "A"}, {"idnum", std::string(21, '1')}, {"upload_file", "r"}},
       true,
       "idnum must be 1 to 20 digits"},
      {"a long name",
       {{"username", std::string(1025, 'n')}, {"idnum", "1"}, {"upload_file", report}},
       true,
       "username is too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir temp;
    ReportStore store(temp.path());
    {
      UploadReceiver receiver(store, 1000);
      feed(receiver, calls(c.fields));
      try {
        receiver.finish(c.complete);
        ADD_FAILURE() << "stored";
      } catch (const UploadTooLarge& e) {
        EXPECT_EQ(e.what(), c.error);
      } catch (const UploadRejected& e) {
        EXPECT_EQ(e.what(), c.error);
      }
    }
    EXPECT_EQ(store.count(), 0u);
    EXPECT_TRUE(testing::names_in(temp.path()).empty());
    EXPECT_EQ(store.reserved(), 0u);
  }
}

// The quota is checked as the report comes, in either path: nothing past it is kept, the
// report is refused (413 when it is also too large, which it is told by counting on), and
// what was stored stays.
TEST(UploadForm, KeepsNothingPastTheQuota) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const std::string report = report_of(20000);
  const struct {
    const char* what;
    Fields fields;
    std::size_t max_body;
    bool too_large;
  } cases[] = {
      {"id first", {{"username", "A"}, {"idnum", "1"}, {"upload_file", report}}, 100000, false},
      {"report first", {{"upload_file", report}, {"username", "A"}, {"idnum", "1"}}, 100000, false},
      {"too large as well",
       {{"username", "A"}, {"idnum", "1"}, {"upload_file", report}},
       19999,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir temp;
    ReportStore store(temp.path(), 3 * 4096);
    store.save(Upload{"B", "2", "kept"});
    {
      UploadReceiver receiver(store, c.max_body);
      for (const Call& call : calls(c.fields)) {
        receiver.field(call.name, call.offset, call.bytes);
        ASSERT_LE(store.used() + store.reserved(), 3u * 4096);
      }
      if (c.too_large) {
        EXPECT_THROW(receiver.finish(true), UploadTooLarge);
      } else {
        EXPECT_THROW(receiver.finish(true), StorageFull);
      }
    }
    EXPECT_EQ(store.reserved(), 0u);
    EXPECT_EQ(store.body("2"), "kept");
    EXPECT_FALSE(store.body("1"));
    EXPECT_EQ(testing::names_in(temp.path()), (std::set<std::string>{"2.html"}));
  }
}

}  // namespace
}  // namespace krugovid::companion
