// Test access to the state directory of the simulator's BLOB, HTTP, Redfish and
// repository modules.
#include "mirastate.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "controllerlib/support/unixsocketpath.h"
#include "testhostroot.h"

namespace quilltest {

namespace {

// The simulator's file-name encoding of namespaces and keys (letters, digits, "_",
// "-" and inner "." plain; every other byte %XX).
std::string Encode(const std::string& name) {
  // For example ".a b/c" becomes "%2Ea%20b%2Fc". Encoding a leading "." rules out the names "."
  // and "..", and encoding "/" keeps a name to a single path component.
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    // The cast matters for bytes above 127: a negative char is not a valid argument for isalnum.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::isalnum(c) || c == '_' || c == '-' || (c == '.' && i > 0)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The path must contain a "/"; without one the whole path comes back as its own parent.
std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// One answered control command: the simulator stores the written pieces it holds back
// before it answers one. Nothing when no simulator listens.
void WaitForSimulator(const std::string& stateDir) {
  // Each failure here just returns, so that a state directory can also be read when no simulator
  // is running.
  const quill::UnixSocketPath address(stateDir + "/control");
  if (!address.valid()) return;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (::connect(fd, address.address(), address.size()) == 0 && ::send(fd, "ping\n", 5, MSG_NOSIGNAL) == 5) {
    pollfd p{fd, POLLIN, 0};
    char answer[16];
    // Waits at most 10 s. Only the arrival of an answer matters, not its text.
    if (::poll(&p, 1, 10000) > 0) {
      const ssize_t ignored = ::read(fd, answer, sizeof answer);
      (void)ignored;
    }
  }
  ::close(fd);
}

}  // namespace

// A missing file reads as "", the same as an empty one; use the exists methods to tell them apart.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes a temporary file beside the target and renames it over the target, so a simulator reading
// at the same time sees either the old content or the new, not a partial file.
void WriteWholeFile(const std::string& path, const std::string& data) {
  MakeDirs(ParentOf(path));
  std::string tmp = path + ".tmp";
  {
    // The inner scope closes the stream, and so flushes it, before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << data;
  }
  ::rename(tmp.c_str(), path.c_str());
}

// The same size and seed always give the same bytes, so a test can compute the expected content
// again instead of storing it. The arithmetic wraps at 32 bits. With seed 0, x starts at 1,
// becomes 1103527590, and the first byte is 0xC6.
std::string PatternBytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<char>(x >> 16);
  }
  return out;
}

void MiraState::setKnobs(const std::string& text) const { WriteWholeFile(dir_ + "/knobs.conf", text); }

std::vector<std::string> MiraState::trace(const std::string& name) const {
  std::vector<std::string> lines;
  std::istringstream in(ReadWholeFile(dir_ + "/" + name));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> MiraState::traceLines(const std::string& name, const std::string& prefix) const {
  std::vector<std::string> out;
  for (const auto& l : trace(name))
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

void MiraState::clearTraces() const {
  for (const char* name : {"blobstore.trace", "repository.trace", "http.trace"}) {
    // Truncate in place: the simulator keeps the files open for appending.
    std::ofstream(dir_ + "/" + name, std::ios::trunc);
  }
}

// Both parts are encoded separately, so a "/" in a key does not create a subdirectory.
std::string MiraState::blobPath(const std::string& ns, const std::string& key) const {
  return dir_ + "/blobs/" + Encode(ns) + "/" + Encode(key);
}

std::string MiraState::readBlob(const std::string& ns, const std::string& key) const {
  // Has to come before the read: data the simulator still holds back would otherwise be missing
  // from the file.
  WaitForSimulator(dir_);
  return ReadWholeFile(blobPath(ns, key));
}

void MiraState::writeBlob(const std::string& ns, const std::string& key, const std::string& data) const {
  WriteWholeFile(blobPath(ns, key), data);
}

// Looks only at what is on disk now; unlike readBlob it does not first make the simulator store
// held-back pieces.
bool MiraState::blobExists(const std::string& ns, const std::string& key) const {
  struct stat st {};
  return ::stat(blobPath(ns, key).c_str(), &st) == 0;
}

// The path is appended as it stands, without encoding, so it must begin with "/":
// "/redfish/v1/Managers/1/DateTime" is stored as index.json in the directory of that name under
// the state directory.
void MiraState::writeResource(const std::string& path, const std::string& json) const {
  WriteWholeFile(dir_ + path + "/index.json", json);
}

std::string MiraState::readResource(const std::string& path) const {
  return ReadWholeFile(dir_ + path + "/index.json");
}

bool MiraState::resourceExists(const std::string& path) const {
  struct stat st {};
  return ::stat((dir_ + path + "/index.json").c_str(), &st) == 0;
}

std::vector<std::string> MiraState::requests() const {
  std::vector<std::string> names;
  if (DIR* d = ::opendir((dir_ + "/http").c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // The size check comes first so that the subtraction cannot wrap; it also skips a file
      // called just ".req".
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".req") == 0) names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir gives no particular order, so the names are sorted. The order is by text: "10.req"
  // would come before "9.req".
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(ReadWholeFile(dir_ + "/http/" + n));
  return out;
}

void MiraState::writeRepositoryFile(const std::string& name, const std::string& data) const {
  WriteWholeFile(repositoryPath(name), data);
}

// Counts while reading and keeps one line at a time, so a long trace is not held in memory as
// trace() would do. A last line without a line end counts too.
size_t MiraState::traceCount(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name);
  size_t n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

void MiraState::writeRepositoryPattern(const std::string& name, size_t size) const {
  // Needed here because this method does not go through WriteWholeFile, which would create the
  // directory. The data also goes straight to the final name, so let the call return before
  // anything reads the file.
  MakeDirs(dir_ + "/repository");
  std::ofstream out(repositoryPath(name), std::ios::binary | std::ios::trunc);
  // Written a piece at a time, so that a large file costs the writer no memory.
  const size_t piece = 1 << 20;
  for (size_t done = 0; done < size; done += piece) {
    // Each piece has its own seed, counted from 1: a size of 2.5 MiB gives two full pieces with
    // seeds 1 and 2 and a half piece with seed 3. To check the content, rebuild it piece by piece;
    // one PatternBytes call over the whole size differs after the first MiB.
    std::string bytes = PatternBytes(std::min(piece, size - done), static_cast<unsigned>(done / piece) + 1);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

std::string MiraState::repositoryPath(const std::string& name) const { return dir_ + "/repository/" + name; }

}  // namespace quilltest
