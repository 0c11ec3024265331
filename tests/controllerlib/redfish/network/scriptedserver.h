// A plain-TCP HTTP peer on loopback that answers each request it reads with the next
// scripted bytes, and records what it received and how many connections it accepted.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quilltest {

class ScriptedServer {
 public:
  struct Answer {
    std::string bytes;
    bool closeAfter = false;
  };

  explicit ScriptedServer(std::vector<Answer> answers);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_.load(); }
  // Every request as received: request line, headers and body.
  std::vector<std::string> requests() const;

 private:
  void Serve();
  // One request off the connection; false when the peer closed it.
  bool ReadRequest(int fd, std::string& request);

  std::vector<Answer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace quilltest
