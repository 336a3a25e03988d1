#pragma once
// The open connections of a TcpServer and the threads that serve them, one thread each, started
// with a small stack (kConnectionStackSize). A connection is in the set from its thread's start
// until its handlers have run and its thread is about to end; the thread is then joined by the
// next JoinFinished, and the connection deleted by its own thread.
//
// Launch and JoinFinished run on the listener's thread, CloseAllAndWait on the thread that stops
// the server, which may be a connection's own; Count and SetStartHook on any. One lock of its
// own, never held while a handler runs. Nothing throws but std::bad_alloc.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/tcp/server_connection.h"
#include "platform/tcp/stack_sized_thread.h"

namespace platform::tcp::detail {

// Size of a connection thread's stack. Only the pages a handler touches become resident, so an
// idle connection costs far less than this; the rest leaves room for name lookups made on the
// connection's thread.
inline constexpr size_t kConnectionStackSize = size_t{128} * 1024;

class ConnectionSet {
 public:
  // What a connection's thread runs: its handlers, until the connection has ended. A plain
  // interface, so that the thread's stack holds no frame between it and the handlers.
  class Server {
   public:
    virtual void Serve(ServerConnection& connection) = 0;

   protected:
    ~Server() = default;
  };
  explicit ConnectionSet(Server& server) : server_(server) {}

  // Makes the connection of an accepted socket (ServerConnection's arguments) and starts its
  // thread. 0, or the errno value of a failed start, when the connection was closed unserved.
  int Launch(io::Socket socket, std::string peer, ConnectionContext context);
  // Joins the threads of the connections that have ended.
  void JoinFinished();
  // Closes every connection and waits until each has ended and its thread is joined; called from
  // a connection's own thread, it waits for all the others and detaches its own.
  void CloseAllAndWait();
  // Connections open now.
  size_t Count() const;
  // Called before each thread's start, under the set's lock; a non-zero result is taken as the
  // error number of a failed start. Empty: none.
  void SetStartHook(std::function<int()> hook);

 private:
  // One allocation for the connection and its thread: what an idle connection costs.
  struct Entry {
    Entry(ConnectionSet* owner, io::Socket socket, std::string peer, ConnectionContext context)
        : set(owner), connection(socket, std::move(peer), std::move(context)) {}
    ConnectionSet* const set;
    ServerConnection connection;
    StackSizedThread thread;
    bool detached = false;  // its thread stopped the server and was detached, not to be joined
  };

  // A connection's thread: serves the Entry* it is given, then leaves the set.
  static void Run(void* entry);
  // The end of a connection's thread: leaves the set and deletes its connection.
  void Finish(Entry* entry);

  Server& server_;
  mutable std::mutex mu_;
  std::condition_variable ended_;  // an entry left `live_`
  std::unordered_set<Entry*> live_;
  std::vector<StackSizedThread> finished_;  // threads of ended connections, still to be joined
  std::function<int()> startHook_;
};

}  // namespace platform::tcp::detail
