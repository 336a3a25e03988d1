// A server run as a child process of the descriptor test: it starts under an open-file limit of
// 256, then takes every descriptor that is left, so that each accept() finds none. It serves
// until its standard input closes, then writes its refusal count to standard output.
//
// Usage: exhausted_server LOGFILE
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/tcp/tcp_server.h"
#include "util/log.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  constexpr rlim_t kFileLimit = 256;
  rlimit rl{kFileLimit, kFileLimit};
  if (::setrlimit(RLIMIT_NOFILE, &rl) != 0) return 3;
  LogWithTime = false;
  InitLogFile(argv[1], "LOG-FILE exhausted");
  SaveErr("started");  // the log's file is prepared while descriptors are still free

  platform::tcp::ServerHandlers h;
  h.onConnect = [](platform::tcp::Connection& c) { c.WriteLine("hi"); };
  h.log = [](const std::string& line) { SaveErr(line); };
  platform::tcp::TcpServer server(h);
  server.Start(0);

  std::vector<int> taken;
  taken.reserve(kFileLimit);
  for (rlim_t i = 0; i < kFileLimit; ++i) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    taken.push_back(fd);
  }
  std::printf("port %u\n", server.Port());
  std::fflush(stdout);

  char buf[64];
  while (::read(0, buf, sizeof buf) > 0) {
  }
  for (int fd : taken) ::close(fd);
  server.Stop();
  std::printf("refusedDescriptors %llu\n",
              static_cast<unsigned long long>(server.Stats().refusedDescriptors.load()));
  return 0;
}
