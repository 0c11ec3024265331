/* A stand-in "OpenSSL" that exports RAND_bytes and nothing else. */
int RAND_bytes(unsigned char* buffer, int count) {
  for (int i = 0; i < count; ++i) buffer[i] = 0;
  return 1;
}
