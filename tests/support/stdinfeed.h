// Standard input for one test: reads the given text, then the end of input, for as long
// as the object lives; for the code that asks the administrator at the console.
#pragma once

#include <unistd.h>

#include <string>

namespace quilltest {

class StdinFeed {
 public:
  explicit StdinFeed(const std::string& text) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    (void)!::write(fds[1], text.data(), text.size());
    ::close(fds[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~StdinFeed() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
  }
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace quilltest
