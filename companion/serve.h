// The serving loop the companion and the demo site share: 127.0.0.1 unless told otherwise,
// ended by SIGINT or SIGTERM.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>

namespace krugovid {

/// Binds to 127.0.0.1:port (0 picks a free port), calls `announce` with the port, then
/// serves until SIGINT or SIGTERM (or until the server is stopped otherwise), with the default
/// ConnectionLimits (deadlines for each request's head and for the whole request, a cap on
/// connections, workers of their own for bodies). Every thread it
/// made has ended when it returns. Returns 0, or 1 when the port cannot be had.
int serve_on_loopback(httplib::Server& server, int port, const char* program,
                      const std::function<void(int port)>& announce);

/// The same on the given IP address.
int serve_on(httplib::Server& server, const std::string& address, int port, const char* program,
             const std::function<void(int port)>& announce);

}  // namespace krugovid
