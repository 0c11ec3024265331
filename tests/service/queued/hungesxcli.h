// A test's own esxcli, first on PATH in the test's host root, for the calls that hang:
// before it hangs it tells the test (SIGUSR1), whose handler requests the stop the
// service's signal handler would. Every other call goes on to the next esxcli on PATH.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "stoprequest.h"
#include "testhostroot.h"

namespace quilltest {

class HungEsxcli {
 public:
  enum class Hang {
    kUntilKilled,      // sleeps until it is ended
    kIgnoringSigterm,  // only SIGKILL ends it
    kBriefly,          // ends by itself right after the stop: exit 0, "finished" written
    kForASecond,       // goes on to the next esxcli a second (real time) after the stop
  };

  // The calls whose words contain `subcommand` hang; each of them appends its pid to
  // <root>/hungesxcli/pids. Calls whose words contain `stopAt` (when given) ask for a
  // stop first and then go on as ever: the stop comes before the hang asks for another.
  HungEsxcli(const TestHostRoot& root, const std::string& subcommand, Hang hang,
             const std::string& stopAt = std::string())
      : root_(root) {
    const char* hangs = hang == Hang::kUntilKilled       ? "exec sleep 600"
                        : hang == Hang::kIgnoringSigterm ? "trap '' TERM; while :; do sleep 1; done"
                        : hang == Hang::kForASecond      ? "sleep 1"
                                                         : "echo finished; exit 0";
    root_.writeFile(
        kDir + "/esxcli",
        "#!/bin/sh\n" +
            (stopAt.empty() ? std::string()
                            : "case \" $* \" in *\" " + stopAt + " \"*) kill -USR1 $PPID ;; esac\n") +
            "case \" $* \" in\n"
            "  *\" " +
            subcommand +
            " \"*)\n"
            "    echo $$ >> '" +
            root_.path(kDir) +
            "/pids'\n"
            "    kill -USR1 $PPID\n"
            "    " +
            hangs +
            " ;;\n"
            "esac\n"
            "PATH=${PATH#*:} exec esxcli \"$@\"\n",
        0755);
    const char* path = ::getenv("PATH");
    oldPath_ = path ? path : "";
    ::setenv("PATH", (root_.path(kDir) + ":" + oldPath_).c_str(), 1);
    struct sigaction action {};
    action.sa_handler = [](int) { CStopRequest::set(); };
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &oldAction_);
  }
  ~HungEsxcli() {
    ::sigaction(SIGUSR1, &oldAction_, nullptr);
    ::setenv("PATH", oldPath_.c_str(), 1);
    CStopRequest::clear();
  }
  HungEsxcli(const HungEsxcli&) = delete;
  HungEsxcli& operator=(const HungEsxcli&) = delete;

  // The pids of the calls that hung, oldest first.
  std::vector<int> pids() const {
    std::vector<int> found;
    const std::string text = root_.readFile(kDir + "/pids");
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      found.push_back(std::stoi(text.substr(at, end - at)));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return found;
  }

 private:
  const std::string kDir = "/hungesxcli";
  const TestHostRoot& root_;
  std::string oldPath_;
  struct sigaction oldAction_ {};
};

}  // namespace quilltest
