/*
 * Takes in connections on a loopback socket and turns their byte streams into lines for the
 * caller's handlers. Nothing runs in the background: data is read and closes are noticed during
 * Poll, so it has to be called repeatedly. A connection is known by its index in peers_, which
 * Send uses as well.
 */
#include "runner/wine/channel.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "runner/wine/protocol.h"

namespace runner::wine {

Channel::Channel() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The port was left at 0, so bind picks a free one; getsockname has to follow to learn which.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on the loopback address for the task programs");
  }
  port_ = ntohs(address.sin_port);
}

Channel::~Channel() {
  for (const Peer& p : peers_) {
    if (p.fd >= 0) {
      close(p.fd);
    }
  }
  close(listener_);
}

std::string Channel::Address() const { return "127.0.0.1:" + std::to_string(port_); }

bool Channel::Poll(int milliseconds, const Handlers& handlers) {
  std::vector<pollfd> fds;
  std::vector<Connection> of;
  fds.push_back(pollfd{listener_, POLLIN, 0});
  for (Connection c = 0; c < peers_.size(); ++c) {
    if (peers_[c].fd >= 0) {
      fds.push_back(pollfd{peers_[c].fd, POLLIN, 0});
      of.push_back(c);
    }
  }
  if (poll(fds.data(), fds.size(), milliseconds) <= 0) {
    return false;
  }
  if ((fds[0].revents & POLLIN) != 0) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      peers_.push_back(Peer{fd, {}});
    }
  }
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) {
      continue;
    }
    // fds[0] is the listener, so entry i belongs to of[i - 1]. A connection accepted above is not
    // in fds and is first read in a later Poll.
    const Connection c = of[i - 1];
    char buffer[8192];
    const ssize_t n = read(peers_[c].fd, buffer, sizeof(buffer));
    if (n > 0) {
      peers_[c].pending.append(buffer, static_cast<std::size_t>(n));
    }
    // Runs before the close is handled, so lines that arrived ahead of it are still delivered; an
    // unfinished line waits in pending.
    for (std::string line; zevtask::TakeLine(peers_[c].pending, line);) {
      handlers.line(c, line);
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      close(peers_[c].fd);
      // The entry stays in the list, because removing it would shift the indexes of later
      // connections.
      peers_[c].fd = -1;
      handlers.closed(c);
    }
  }
  return true;
}

void Channel::Send(Connection connection, std::string_view line) {
  if (connection >= peers_.size() || peers_[connection].fd < 0) {
    return;
  }
  std::string out(line);
  out.push_back('\n');
  std::size_t sent = 0;
  while (sent < out.size()) {
    // MSG_NOSIGNAL makes writing to a closed connection return an error instead of raising
    // SIGPIPE.
    const ssize_t n =
        send(peers_[connection].fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      return;  // the process has gone; its close arrives through Poll
    }
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace runner::wine
