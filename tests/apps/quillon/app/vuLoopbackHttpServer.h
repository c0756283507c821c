/*
 * One background thread accepts and answers clients one after another, while the test's thread
 * sets the reply and reads back what arrived. The constructor binds, listens and reads the real
 * port before it starts that thread, so Port() and Url() hold as soon as the object exists. The
 * reply, the location and the recorded heads are shared under m_lock, and m_stop ends the loops.
 * SetReply and SetLocation have to come before the request they are meant for, because both values
 * are copied once its head is complete.
 */
#pragma once
// Test helper: an HTTP/1.1 server on 127.0.0.1 over BSD sockets. It answers
// every request with the configured status and body, records each request
// head, and closes the connection after each answer.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vuTest {

class LoopbackHttpServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    // When false, the head has no Content-Length and the client learns the end of the body from
    // the closed connection alone.
    bool announceLength = true;
    /// Sends the head, then waits until the server stops before the body.
    bool stallAfterHead = false;
  };

  /// Listens on `preferredPort` when it is free, else on any free port.
  explicit LoopbackHttpServer(uint16_t preferredPort = 0) {
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Port 0 lets the system pick a free port; getsockname below finds out which.
    if (!Bind(preferredPort)) Bind(0);
    listen(m_socket, 8);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~LoopbackHttpServer() {
    // The thread must end before the socket closes, because Serve still polls it and accepts on
    // it.
    m_stop = true;
    m_thread.join();
    close(m_socket);
  }

  uint16_t Port() const { return m_port; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  void SetReply(const Reply& reply) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_reply = reply;
  }
  /// Every reply names this address in a Location header; empty for none.
  void SetLocation(const std::string& location) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_location = location;
  }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests;
  }

 private:
  bool Bind(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }

  void Serve() {
    while (!m_stop) {
      pollfd waiting{m_socket, POLLIN, 0};
      // The 50 ms limit lets an idle loop notice m_stop.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Answer(client);
      close(client);
    }
  }

  void Answer(int client) {
    std::string head;
    char chunk[4096];
    // A head may arrive in pieces. A client that is silent for 2 s or leaves early gets no answer
    // and no record.
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd waiting{client, POLLIN, 0};
      if (poll(&waiting, 1, 2000) <= 0) return;
      const ssize_t got = recv(client, chunk, sizeof chunk, 0);
      if (got <= 0) return;
      head.append(chunk, static_cast<size_t>(got));
    }
    Reply reply;
    std::string location;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // Recorded before the answer goes out, so a client that has its answer finds its request in
      // Requests().
      m_requests.push_back(head.substr(0, head.find("\r\n\r\n")));
      reply = m_reply;
      location = m_location;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " Answer\r\n";
    if (reply.announceLength) answer += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    if (!location.empty()) answer += "Location: " + location + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!SendAll(client, answer)) return;
    // This holds the only serving thread until the destructor sets m_stop, so no later client is
    // answered.
    if (reply.stallAfterHead) {
      while (!m_stop) usleep(10000);
      return;
    }
    SendAll(client, reply.body);
  }

  static bool SendAll(int client, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      // send may take only a part; MSG_NOSIGNAL turns a closed peer into an error instead of a
      // SIGPIPE that would end the test program.
      const ssize_t done = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (done <= 0) return false;
      sent += static_cast<size_t>(done);
    }
    return true;
  }

  int m_socket = -1;
  uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  mutable std::mutex m_lock;
  Reply m_reply;
  std::string m_location;
  std::vector<std::string> m_requests;
};

}  // namespace vuTest
