/*
 * Exchanges lines of text with the runner over one TCP connection. Connect must succeed before
 * anything else is used; it leaves a non-blocking socket tied to event_. Send writes whole lines,
 * waiting when the socket is full, while Poll and Await read through Fill, which collects bytes in
 * pending_ until they make up a line.
 */
#include "link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/wine/protocol.h"

namespace zevtask {

// No space is added while the result is still empty, so leading empty words vanish, but one in the
// middle leaves two spaces.
std::string Join(std::initializer_list<std::string_view> words) {
  std::string out;
  for (const std::string_view w : words) {
    if (!out.empty()) {
      out.push_back(' ');
    }
    out.append(w);
  }
  return out;
}

std::string Hex(std::uintptr_t value) {
  char text[16];
  // unsigned long has 32 bits on Windows, so the text needs at most 11 characters with its NUL,
  // and a 64-bit value loses its upper half.
  std::snprintf(text, sizeof(text), "0x%lX", static_cast<unsigned long>(value));
  return text;
}

std::int64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

bool Link::Connect() {
  const char* address = std::getenv(kRunnerAddress);
  const char* colon = address == nullptr ? nullptr : std::strchr(address, ':');
  if (colon == nullptr) {
    return false;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    return false;
  }
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (socket_ == INVALID_SOCKET) {
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::atoi(colon + 1)));
  const std::string host(address, colon);
  to.sin_addr.s_addr = inet_addr(host.c_str());
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0) {
    return false;
  }
  // Without this, short lines could be held back until earlier ones are acknowledged.
  BOOL noDelay = TRUE;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay),
             sizeof(noDelay));
  event_ = WSACreateEvent();
  // From here on the socket does not block; Send waits for room itself.
  return WSAEventSelect(socket_, event_, FD_READ | FD_CLOSE) == 0;
}

void Link::Send(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  std::size_t sent = 0;
  while (sent < out.size()) {
    const int n = ::send(socket_, out.data() + sent, static_cast<int>(out.size() - sent), 0);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      return;  // the runner has gone; it ends this process soon
    }
    // The set is rebuilt on each round because select overwrites it.
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(socket_, &writable);
    ::select(0, nullptr, &writable, nullptr, nullptr);
  }
}

void Link::Event(std::string_view text) { Send(Join({"!", std::to_string(Ticks()), text})); }

void Link::Fill(bool& closed) {
  WSANETWORKEVENTS seen;
  // Bytes that arrive during the reads set the event again; resetting it afterwards could lose
  // that signal and leave Await asleep.
  WSAEnumNetworkEvents(socket_, event_, &seen);  // resets the event before the reads
  char buffer[4096];
  for (;;) {
    const int n = ::recv(socket_, buffer, sizeof(buffer), 0);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
      closed = true;
    }
    return;
  }
}

// A line already buffered is returned without touching the socket, so closed is then left as the
// caller set it.
bool Link::Poll(std::string& line, bool& closed) {
  if (TakeLine(pending_, line)) {
    return true;
  }
  Fill(closed);
  return TakeLine(pending_, line);
}

std::string Link::Await() {
  std::string line;
  for (;;) {
    bool closed = false;
    Fill(closed);
    // Lines are taken before closed is looked at, so those that came ahead of the close are still
    // delivered.
    if (TakeLine(pending_, line)) {
      return line;
    }
    if (closed) {
      return {};
    }
    WaitForSingleObject(event_, INFINITE);
  }
}

}  // namespace zevtask
