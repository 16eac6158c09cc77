/*
 * Answers the requests of a whole run from memory, with switches that let a test delay, slow down
 * or fail chosen answers. The constructors register the handlers and then start the server, so the
 * handlers run beside the test and share state with it through a mutex or atomics. A login passes
 * from login.php, which sets the session cookie, through login2.php to the user's profile, and the
 * later pages check that cookie. A test arms a hold, waits until holding() is true, acts, and then
 * calls release().
 */
#include "testing/fake_site.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "pages/text.h"

namespace krugovid::testing {
namespace {

constexpr const char* kSessionCookie = "sid=s3cr3t";

// Looks for the cookie anywhere in the header, because login2.php sets a second one, "step=2", and
// a client sends both in the same Cookie header.
bool has_session(const httplib::Request& request) {
  return request.get_header_value("Cookie").find(kSessionCookie) != std::string::npos;
}

void send_page(httplib::Response& response, const std::string& bytes) {
  response.set_content(bytes, "text/html; charset=windows-1251");
}

}  // namespace

// With 3 friends, 101 lists 100, 900 and 102; 102 lists 100, 900 and 103; 103 lists 100 and 900.
// Id 900 has no profile in the result, so each friend's list also holds an unknown person.
FakePeople small_network(int friends) {
  auto person = [](std::string id, std::string name, std::string faculty, std::string dept,
                   std::string icq) {
    FakeProfile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.univer = "МГУ";
    p.faculty = std::move(faculty);
    p.dept = std::move(dept);
    p.icq = std::move(icq);
    p.sex = "мужской";
    p.groups = {{"7", "Клуб любителей карт"}};
    return p;
  };
  FakePeople people;
  FakeProfile user = person("100", "Иван Петров", "ВМК", "АСВК", "12345");
  for (int i = 1; i <= friends; ++i) user.friends.push_back(std::to_string(100 + i));
  people[user.id] = user;
  for (int i = 1; i <= friends; ++i) {
    // The remainders vary the friends: 101 is at "ВМК" with no dept and no icq, 102 at "Физфак"
    // with icq "555-1002", and 103 at "ВМК" with dept "АСВК". The first friend with both a dept
    // and an icq is 106.
    FakeProfile p =
        person(std::to_string(100 + i), "Друг" + std::to_string(i) + " Фамилия" + std::to_string(i),
               i % 2 ? "ВМК" : "Физфак", i % 3 ? "" : "АСВК",
               i % 2 ? "" : "555-" + std::to_string(1000 + i));
    p.friends = {"100", "900"};
    // Each friend knows the next one, so that mutual friends exist.
    if (i < friends) p.friends.push_back(std::to_string(101 + i));
    people[p.id] = p;
  }
  return people;
}

// The people and the login data are not changed after construction, so the handlers read them
// without the mutex.
FakeSite::FakeSite(FakePeople people, std::string user_id, std::string email, std::string password)
    : people_(std::move(people)),
      user_id_(std::move(user_id)),
      email_(std::move(email)),
      password_(std::move(password)) {
  auto& http = server_.server();
  http.Get("/login.php", [this](const httplib::Request& request, httplib::Response& response) {
    {
      std::unique_lock lock(mutex_);
      ++logins_;
      // The exchange disarms the hold, so one login waits and the next goes through. The wait
      // gives up the mutex, which lets holding() and release() take it meanwhile, and checks the
      // flag, so a release() that comes before the wait is not lost. The login is already counted
      // by then.
      if (std::exchange(hold_login_, false)) {
        holding_ = true;
        released_.wait(lock, [this] { return released_flag_; });
        holding_ = false;
      }
    }
    if (request.get_param_value("email") != email_ ||
        request.get_param_value("pass") != password_) {
      send_page(response, utf8_to_cp1251("<html><body>Ошибка: пароль неверный</body></html>"));
      return;
    }
    // This answer is a plain page with neither cookie nor redirect, and it is given only after the
    // email and password have matched.
    if (login_without_profile_) {
      send_page(response,
                utf8_to_cp1251("<html><head><title>Главная</title></head><body></body></html>"));
      return;
    }
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "; Path=/");
    response.set_redirect("/login2.php");
  });
  http.Get("/login2.php", [this](const httplib::Request& request, httplib::Response& response) {
    if (!has_session(request)) {
      response.status = 403;
      return;
    }
    response.set_header("Set-Cookie", "step=2; Path=/");
    response.set_redirect("/profile.php?id=" + user_id_);
  });
  http.Get("/profile.php", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string id = request.get_param_value("id");
    const FakeProfile* person = find(id);
    if (!has_session(request) || !person) {
      // A missing session wins over an unknown id: without the cookie the answer is 403 for any
      // id, with it 404.
      response.status = has_session(request) ? 404 : 403;
      return;
    }
    if (const int gone = gone_status(id)) {
      response.status = gone;
      return;
    }
    bool trickle = false;
    if (id != user_id_) {
      std::unique_lock lock(mutex_);
      // Requests turned away above do not reach this count, and the user's own profile is skipped.
      // The count is at least 1 here, so the initial `hold_nth_` of 0 matches no request.
      if (++friend_profiles_ == hold_nth_) {
        holding_ = true;
        released_.wait(lock, [this] { return released_flag_; });
        holding_ = false;
      }
      trickle = friend_profiles_ == trickle_nth_;
    }
    if (!trickle) return send_page(response, profile_page(*person));
    // The provider runs after this handler has returned, so it shares ownership of the page text
    // instead of referring to a local.
    auto page = std::make_shared<std::string>(profile_page(*person));
    response.set_chunked_content_provider(
        "text/html; charset=windows-1251", [this, page](size_t offset, httplib::DataSink& sink) {
          // The server calls this again and again with the offset reached so far, and each call
          // sends one byte. A failed write means that the client has gone, and returning false
          // gives the answer up.
          trickling_ = true;
          if (offset >= page->size() || ending_) {
            trickling_ = false;
            sink.done();
            return true;
          }
          // The half second is slept in five steps so that a site being destroyed is noticed
          // within about 100 ms.
          for (int i = 0; i < 5 && !ending_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          if (sink.write(page->data() + offset, 1)) return true;
          trickling_ = false;
          return false;
        });
  });
  http.Get("/friend.php", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string id = request.get_param_value("id");
    const FakeProfile* person = find(id);
    bool failing;
    {
      std::lock_guard lock(mutex_);
      failing = std::count(failing_lists_.begin(), failing_lists_.end(), id) > 0;
    }
    if (!has_session(request) || !person || failing) {
      // A list set to fail answers 500 before the session and the id are considered.
      response.status = failing ? 500 : has_session(request) ? 404 : 403;
      return;
    }
    if (const int gone = gone_status(id)) {
      response.status = gone;
      return;
    }
    send_page(response, friend_list_page(*person, people_));
  });
  server_.start();
}

FakeSite::~FakeSite() {
  // `ending_` stops a trickling page and release() wakes held requests, so no handler is left
  // waiting when the members go. `server_` is declared last and is therefore destroyed first,
  // while the mutex and the flags that its handlers use still exist.
  ending_ = true;
  release();
}

int FakeSite::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

int FakeSite::friend_profile_requests() const {
  std::lock_guard lock(mutex_);
  return friend_profiles_;
}

// Clearing the flag is what makes the hold work after an earlier release(). `nth` counts from the
// site's start, not from this call: after two friend profiles, the next one is 3. Both kinds of
// hold share the flag, so one release() frees both.
void FakeSite::hold_friend_profile(int nth) {
  std::lock_guard lock(mutex_);
  hold_nth_ = nth;
  released_flag_ = false;
}

void FakeSite::hold_login() {
  std::lock_guard lock(mutex_);
  hold_login_ = true;
  released_flag_ = false;
}

bool FakeSite::holding() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

void FakeSite::release() {
  {
    std::lock_guard lock(mutex_);
    released_flag_ = true;
  }
  released_.notify_all();
}

void FakeSite::fail_friend_list(const std::string& id) {
  std::lock_guard lock(mutex_);
  failing_lists_.push_back(id);
}

void FakeSite::answer_gone(const std::string& id, int status) {
  std::lock_guard lock(mutex_);
  gone_[id] = status;
}

// 0 means that the id was not set as gone, which lets the handlers test the result directly.
int FakeSite::gone_status(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = gone_.find(id);
  return found == gone_.end() ? 0 : found->second;
}

void FakeSite::trickle_friend_profile(int nth) {
  std::lock_guard lock(mutex_);
  trickle_nth_ = nth;
}

const FakeProfile* FakeSite::find(const std::string& id) const {
  const auto found = people_.find(id);
  return found == people_.end() ? nullptr : &found->second;
}

FakeCompanion::FakeCompanion()
    : server_(test_certificates().server_cert, test_certificates().server_key) {
  auto& http = server_.server();
  http.Get("/head.html", [this](const httplib::Request&, httplib::Response& response) {
    std::optional<HeadAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      ++heads_;
      // The answer is copied under the lock, so a later answer_head() does not alter one that is
      // still being sent in pieces.
      answer = head_answer_;
    }
    response.status = head_status;
    if (!answer) {
      response.set_content(head(), "text/html; charset=utf-8");
      return;
    }
    // The body is set directly rather than with set_content, which takes a content type, so that
    // an empty type sends no such header.
    if (answer->every.count() == 0) {
      response.body = answer->body;
      if (!answer->content_type.empty()) response.set_header("Content-Type", answer->content_type);
      return;
    }
    response.set_chunked_content_provider(
        answer->content_type, [this, answer](size_t offset, httplib::DataSink& sink) {
          if (offset >= answer->body.size() || ending_) {
            sink.done();
            return true;
          }
          std::this_thread::sleep_for(answer->every);
          // A body of 10 bytes with `piece` 4 goes out as 4, 4 and 2 bytes, and the call at offset
          // 10 ends it. A `piece` of 0 counts as 1, since an empty piece would never move the
          // offset.
          const std::string piece = answer->body.substr(offset, std::max<size_t>(answer->piece, 1));
          return sink.write(piece.data(), piece.size());
        });
  });
  http.Post("/upload.cgi", [this](const httplib::Request& request, httplib::Response& response) {
    std::map<std::string, std::string> fields;
    // A field that the request lacks gets no entry, so a test can tell a missing field from an
    // empty one. The map replaces that of the upload before.
    for (const char* name : {"username", "idnum", "submit", "upload_file"})
      if (request.has_file(name)) fields[name] = request.get_file_value(name).content;
    std::lock_guard lock(mutex_);
    ++uploads_;
    last_upload_ = std::move(fields);
    response.status = upload_status;
    response.set_content("ok", "text/plain");
  });
  server_.start();
}

FakeCompanion::~FakeCompanion() { ending_ = true; }

void FakeCompanion::answer_head(HeadAnswer answer) {
  std::lock_guard lock(mutex_);
  head_answer_ = std::move(answer);
}

std::string FakeCompanion::ca_file() { return test_certificates().ca_cert; }

std::string FakeCompanion::head() {
  return "<html><head><meta charset=\"utf-8\"></head><body>\n<script>\n"
         "function Person(name, id, x, y, left, mutual) {}\n";
}

int FakeCompanion::head_requests() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

int FakeCompanion::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::map<std::string, std::string> FakeCompanion::last_upload() const {
  std::lock_guard lock(mutex_);
  return last_upload_;
}

std::string closed_https_base() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  // The zeroed address leaves the port at 0, which makes bind choose a free one; getsockname must
  // follow to learn which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind failed");
  }
  // The socket stays bound and never listens until the test process ends: connections are
  // refused, and no other socket can be given the port meanwhile.
  return "https://localhost:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace krugovid::testing
