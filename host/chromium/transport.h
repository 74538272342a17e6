// Transport: a message channel to the browser (the pipe for real, a scripted
// stub in tests).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace host::chromium {

class Transport {
 public:
  using MessageHandler = std::function<void(std::string message)>;
  using ClosedHandler = std::function<void()>;

  virtual ~Transport() = default;
  // Starts delivering. `onMessage` gets each whole message, `onClosed` once
  // when the channel ends (EOF, error or close()); both run on the transport's
  // own thread, in order. Call once.
  virtual void start(MessageHandler onMessage, ClosedHandler onClosed) = 0;
  // Sends one message (its terminator is added). Any thread. False when the
  // channel is closed or the write failed.
  virtual bool send(std::string_view message) = 0;
  // Ends the channel; after it no handler runs. Idempotent; not from the
  // transport's own thread.
  virtual void close() = 0;
};

}  // namespace host::chromium
