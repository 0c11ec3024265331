// Keeps secret texts (controller user names, passwords, pass phrases) scrambled while
// they sit in memory. This is obfuscation against casual memory reads, not encryption:
// the key travels inside the scrambled form.
#pragma once

namespace tarnsrv {

// A new base64 text (free with FreeMemory), or null for a null or empty text.
char* ScrambleSecret(const char* text);
// A new copy of the secret (hand it back with FreeSecret), or null when the text is
// null, not base64, too short or fails its checksum.
char* UnscrambleSecret(const char* scrambled);
// Overwrites the text with 0xFF bytes up to its terminator, then frees it; ignores null.
void FreeSecret(char* text);

}  // namespace tarnsrv
