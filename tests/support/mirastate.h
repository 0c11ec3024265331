// Reading and writing the state that the simulator's BLOB, HTTP, Redfish and
// repository modules keep in their state directory: knobs, traces, BLOB files,
// recorded HTTP requests, Redfish resources and repository files.
#pragma once

#include <string>
#include <vector>

namespace quilltest {

class MiraState {
 public:
  explicit MiraState(std::string stateDir) : dir_(std::move(stateDir)) {}

  const std::string& dir() const { return dir_; }
  // Replaces knobs.conf (the modules reread it when it changes).
  void setKnobs(const std::string& text) const;
  // Lines of a trace file ("blobstore.trace", "repository.trace", "http.trace").
  std::vector<std::string> trace(const std::string& name) const;
  // The number of lines of a trace file, counted without keeping them.
  size_t traceCount(const std::string& name) const;
  // Trace lines that start with the prefix.
  std::vector<std::string> traceLines(const std::string& name, const std::string& prefix) const;
  // Forgets every trace line written so far.
  void clearTraces() const;

  std::string blobPath(const std::string& ns, const std::string& key) const;
  // The BLOB's bytes once a running simulator has stored every piece it acknowledged (it
  // holds written pieces back and stores them before it answers a control command; a file
  // read straight through blobPath may lack the last ones).
  std::string readBlob(const std::string& ns, const std::string& key) const;
  void writeBlob(const std::string& ns, const std::string& key, const std::string& data) const;
  bool blobExists(const std::string& ns, const std::string& key) const;

  // A resource document under the Redfish tree ("/redfish/v1/Systems/1").
  void writeResource(const std::string& path, const std::string& json) const;
  std::string readResource(const std::string& path) const;
  bool resourceExists(const std::string& path) const;

  // The recorded HTTP request texts, oldest first.
  std::vector<std::string> requests() const;

  void writeRepositoryFile(const std::string& name, const std::string& data) const;
  // A repository file of `size` pattern bytes, written without holding it in memory.
  void writeRepositoryPattern(const std::string& name, size_t size) const;
  std::string repositoryPath(const std::string& name) const;

 private:
  std::string dir_;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
// Deterministic test bytes.
std::string PatternBytes(size_t size, unsigned seed = 1);

}  // namespace quilltest
