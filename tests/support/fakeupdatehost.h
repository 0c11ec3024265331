// The knobs of the fake host tools that the update-manager road uses besides the tool
// itself: the log collector's archive name, rpm packages and the key ring, the busybox
// tar stand-in, the bundle a mount shows, the free space df reports, and chattr's record.
#pragma once

#include <string>
#include <vector>

namespace quilltest {

class FakeHost;

class FakeUpdateHost {
 public:
  // Uses the state directory of `host` (declare after it); restores PATH when it put
  // the busybox tar on it.
  explicit FakeUpdateHost(const FakeHost& host);
  ~FakeUpdateHost();
  FakeUpdateHost(const FakeUpdateHost&) = delete;
  FakeUpdateHost& operator=(const FakeUpdateHost&) = delete;

  // The archive name gatherlogs.sh prints (and makes in its working directory unless the
  // name holds "/").
  void setGatherlogsArchiveName(const std::string& name) const;
  // The working directories of the gatherlogs.sh calls, oldest first.
  std::vector<std::string> gatherlogsDirectories() const;

  // A fake rpm package file's content, as the fake rpm reads it. `keyId` is the 16-digit
  // id of the signing key, empty for an unsigned package; `corrupt` spoils its digest.
  struct RpmPackage {
    std::string name = "component";
    std::string version = "1.0.0";
    std::string release = "1";
    std::string keyId;
    bool corrupt = false;
    std::string payload = "payload\n";
  };
  static std::string rpmPackage(const RpmPackage& package);
  // Installs a key into the fake rpm key ring as "rpm --import <ID>.pub" would
  // (gpg-pubkey-<id lower case>-61a2b3c4); `shortId` is the key's 8-digit id.
  void addRingKey(const std::string& shortId) const;

  // A committed OpenPGP public key file (tests/support/umtrust/keys), armoured or binary.
  // The fake rpm names an imported key after its file name, so only a key written as
  // "<its short id>.pub" is installed under its own id.
  enum class TestKey { kArmoured, kBinary };
  static std::string publicKeyFile(TestKey key = TestKey::kArmoured);
  static std::string longIdOf(TestKey key);  // as gpg reports it
  static std::string shortIdOf(TestKey key) { return longIdOf(key).substr(8); }

  // Puts the busybox tar stand-in first on PATH (until destruction).
  void useBusyboxTar();
  // One member of a test archive: a file with content, a directory, or a link.
  struct TarMember {
    enum class Kind { kFile, kDirectory, kSymlink, kHardlink };
    std::string name;  // as stored: may be absolute or hold ".."
    Kind kind;
    std::string content;     // files
    std::string linkTarget;  // links

    static TarMember file(const std::string& name, const std::string& content) {
      return {name, Kind::kFile, content, ""};
    }
    static TarMember directory(const std::string& name) { return {name, Kind::kDirectory, "", ""}; }
    static TarMember symlink(const std::string& name, const std::string& target) {
      return {name, Kind::kSymlink, "", target};
    }
    static TarMember hardlink(const std::string& name, const std::string& target) {
      return {name, Kind::kHardlink, "", target};
    }
  };
  // Writes a gzip-compressed tar archive holding exactly these members, names unchanged.
  static void makeTarGz(const std::string& archive, const std::vector<TarMember>& members);

  // The directory whose content the fake mount copies to every mount point.
  void setMountBundle(const std::string& directory) const;

  // The free space "df -P" reports for `path` and below ("*": any path), in 1024-byte
  // blocks as printed ("error": df fails). Several calls add paths.
  void setFreeSpace(const std::string& path, const std::string& blocks) const;

 private:
  std::string state_;
  std::string oldPath_;
  bool pathChanged_ = false;
};

// A shell command's exit status (-1 when it did not end normally) and standard output.
struct ShellOutcome {
  int rc;
  std::string out;
};
// The text as one single-quoted word of a shell command line.
std::string ShellQuote(const std::string& text);
// Runs a command line through /bin/sh, as the product's shell calls do, with `input` on
// its standard input.
ShellOutcome RunShell(const std::string& command, const std::string& input = std::string());
// The same for a command that must succeed: answers its output, throws when it fails.
std::string RunShellWithInput(const std::string& command, const std::string& input);

}  // namespace quilltest
