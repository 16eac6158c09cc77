// The serving loop of the demo site: 127.0.0.1, ended by SIGINT or SIGTERM.
#pragma once

#include <httplib.h>

#include <functional>

namespace krugovid {

/// Binds to 127.0.0.1:port (0 picks a free port), calls `announce` with the port, then
/// serves until SIGINT or SIGTERM (or until the server is stopped otherwise). Every thread it
/// made has ended when it returns. Returns 0, or 1 when the port cannot be had.
int serve_on_loopback(httplib::Server& server, int port, const char* program,
                      const std::function<void(int port)>& announce);

}  // namespace krugovid
