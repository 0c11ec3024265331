// Not built: the fixed-path check must find the bare path below (a pid file opened
// without the host root), or the check itself is broken.
#include <cstdio>

FILE* OpenPidFile() { return std::fopen("/var/run/sample.pid", "w"); }
