// Finds libssl on the host, loads it and resolves the entry-point table, so the library
// can use OpenSSL 1.0, 1.1 or 3.x without linking any of them.
#pragma once

#include <string>
#include <vector>

#include "crypto/opensslapi.h"

namespace tarnsrv {
namespace crypto {

class OpenSslLibrary {
 public:
  // What to load: the name tried first, and the shell pipeline that lists candidate
  // paths when it does not load. Tests point both elsewhere.
  struct Options {
    std::string primaryName = "libssl.so";
    std::string searchCommand =
        "/sbin/ldconfig -p | grep 'x86-64.*libssl\\.so' | sed 's/^\\(.* => \\)\\(.*\\)$/\\2/' "
        "| sort -t. -k 3 -n -r";
  };
  // One trace line of the loader, with its debug-log level (2 = failure).
  struct Message {
    int level;
    std::string text;
  };

  OpenSslLibrary() = default;
  // A library that failed to start is closed again; one that started stays loaded for
  // the life of the process, since OpenSSL keeps exit handlers inside it.
  ~OpenSslLibrary();
  OpenSslLibrary(const OpenSslLibrary&) = delete;
  OpenSslLibrary& operator=(const OpenSslLibrary&) = delete;

  // Locates and loads the library, fills the table, checks the required names and
  // pairs, and starts the library. True when everything needed is present.
  bool Load(const Options& options, OpenSslApi& api);

  const std::vector<Message>& messages() const { return messages_; }
  // The path (or name) of the library that was opened, empty when none was.
  const std::string& path() const { return path_; }

 private:
  void* OpenPrimary(const std::string& name);
  void* SearchLinkerCache(const std::string& command);
  // Fills every slot; answers the required names that are missing, in table order.
  std::vector<const char*> Resolve(OpenSslApi& api);
  bool CheckPairs(const OpenSslApi& api);
  static void Start(const OpenSslApi& api);
  void Note(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  void* handle_ = nullptr;
  bool started_ = false;
  std::string path_;
  std::vector<Message> messages_;
};

}  // namespace crypto
}  // namespace tarnsrv
