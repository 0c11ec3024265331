/* A shared library that is not OpenSSL: it lacks RAND_bytes. */
int quill_fake_not_openssl(void) { return 0; }
