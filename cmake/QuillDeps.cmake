# Debian packages the tree builds against. OpenSSL is deliberately absent from the
# product: it is loaded at run time. Only the simulator links libcrypto.
find_package(Qt5 COMPONENTS Core REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
if(QUILL_BUILD_TESTS OR QUILL_BUILD_BENCH OR QUILL_BUILD_FUZZ)
  find_package(GTest REQUIRED)
endif()
