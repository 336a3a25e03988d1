#pragma once
// The system's socket address declarations (sockaddr, sockaddr_in6, socklen_t, inet_pton,
// inet_ntop): the same names on Linux and on Windows, from different headers.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
