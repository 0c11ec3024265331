// A small text file read whole and handed out line by line (the credential file reader).
#pragma once

namespace tarnsrv {

class TextFile {
 public:
  TextFile() = default;
  ~TextFile() { Free(); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  // False when the file does not open or exceeds 64 MiB.
  bool Load(const char* path);
  // The next line with its CR and LF bytes replaced by NUL; null at the end.
  char* NextLine();
  void Free();

 private:
  char* begin_ = nullptr;
  char* end_ = nullptr;
  char* cursor_ = nullptr;
};

// In place: splits "key <sep> value" with surrounding white space removed from both.
// False for an empty line or one without the separator (both outputs null then).
bool SplitKeyValue(char* line, char** key, char** value, char separator);

}  // namespace tarnsrv
