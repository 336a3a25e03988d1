#pragma once
// A reverse lookup that a stopping server does not wait for.
//
// Run() makes the lookup on a thread of its own and waits for its result; Abandon() ends every
// wait at once with an empty result, so that a connection thread blocked in the system's
// resolver (which nothing can wake) lets the server's Stop join it. The lookup thread then
// finishes on its own and its result is discarded. Any thread; Run() must not be called with
// the registry's lock held. Throws only what starting a thread throws (std::system_error).
#include <functional>
#include <memory>
#include <string>

class AbandonableLookup {
 public:
  using Lookup = std::function<std::string(const std::string& ip)>;

  AbandonableLookup();
  // The result of lookup(ip), or an empty string when Abandon() came first (or had come since
  // the last Reopen()). `lookup` is copied to the lookup thread and may outlive the call: what
  // it captures must stay valid on its own (by value or shared).
  std::string Run(const Lookup& lookup, const std::string& ip);
  // Ends every wait of Run(), and every later one until Reopen(), with an empty result.
  void Abandon();
  // Lets Run() wait for its results again.
  void Reopen();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;  // shared with the lookup threads, which may outlive this
};
