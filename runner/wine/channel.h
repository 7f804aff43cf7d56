// The runner's end of the task programs' connections: a TCP listener on the
// loopback address and one connection per process, read a line at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::wine {

class Channel {
 public:
  Channel();  // listens on 127.0.0.1 at a port the system picks
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // "127.0.0.1:PORT", for the task programs' environment.
  std::string Address() const;

  using Connection = std::size_t;
  struct Handlers {
    std::function<void(Connection, std::string_view line)> line;
    std::function<void(Connection)> closed;
  };

  // Waits at most `milliseconds` for something to arrive, accepts new
  // connections and hands every complete line, and every connection that
  // closed, to the handlers. False when nothing arrived in that time.
  bool Poll(int milliseconds, const Handlers& handlers);

  void Send(Connection connection, std::string_view line);

 private:
  struct Peer {
    int fd = -1;
    std::string pending;
  };
  int listener_ = -1;
  int port_ = 0;
  std::vector<Peer> peers_;
};

}  // namespace runner::wine
