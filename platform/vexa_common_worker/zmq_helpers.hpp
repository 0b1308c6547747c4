#pragma once
/// Small ZeroMQ helpers shared by the worker and its test controller; only
/// their sources include this, so ZeroMQ stays out of the public headers.

#include <cerrno>
#include <chrono>
#include <vector>
#include <zmq.hpp>

namespace vexa::common::worker::detail {

/// zmq::poll that treats a signal's interruption as "nothing ready", so a
/// signal handler that only sets a flag never ends a loop with an exception.
inline int poll_items(zmq::pollitem_t* items, std::size_t count, std::chrono::milliseconds timeout) {
  try {
    return zmq::poll(items, count, timeout);
  } catch (const zmq::error_t& e) {
    if (e.num() == EINTR) return 0;
    throw;
  }
}

/// Runs one non-blocking socket call again when a signal interrupted it: the
/// stop signal's handler only sets a flag that the loop reads next, and an
/// interrupted call has taken or queued nothing.
template <typename Call>
auto retry_interrupted(Call&& call) {
  for (;;) {
    try {
      return call();
    } catch (const zmq::error_t& e) {
      if (e.num() != EINTR) throw;
    }
  }
}

/// The frames of the next whole message, or none when nothing is waiting.
inline std::vector<zmq::message_t> recv_all(zmq::socket_t& socket) {
  std::vector<zmq::message_t> frames;
  do {
    zmq::message_t frame;
    if (!retry_interrupted([&] { return socket.recv(frame, zmq::recv_flags::dontwait); })) break;
    frames.push_back(std::move(frame));
  } while (frames.back().more());
  return frames;
}

}  // namespace vexa::common::worker::detail
