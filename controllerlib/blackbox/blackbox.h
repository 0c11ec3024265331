// Client of the controller's Blackbox log store: log classes, feeders, their code and
// field descriptors, data records, and a small file interface, over one host channel.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t BlackboxFeederHandle;

// Blackbox request layout: fixed-size request and reply buffers.
enum : size_t {
  kBlackboxRequestSize = 1008,
  kBlackboxReplySize = 592,
  kBlackboxDescriptorSize = 96,
  kBlackboxMaxData = 976,
  kBlackboxMaxFileChunk = 512,
  kBlackboxDirEntrySize = 72,
};

enum : uint32_t { kBlackboxArrayFeederFlag = 0x08000000u };

// Life of the client: reference counted. Init answers 1 when its channel exists.
int InitBlackboxLibrary();
void TerminateBlackboxLibrary();

// Log interface: each answers the controller's result code (0 success), or -1 when a
// parameter is refused or the request was not carried.
int AllocateBlackboxClass(const char* name);
int RegisterBlackboxFeeder(const char* name, int classNumber, uint32_t flags, int recordSize,
                           BlackboxFeederHandle* handle);
int RegisterBlackboxArrayFeeder(const char* name, int classNumber, uint32_t flags, int recordSize,
                                int recordCount, BlackboxFeederHandle* handle);
int UnregisterBlackboxFeeder(BlackboxFeederHandle handle);
int SetBlackboxFeederCode(BlackboxFeederHandle handle, uint32_t code);
int DescribeBlackboxClass(BlackboxFeederHandle handle, int byteCount, const void* descriptors);
int DescribeBlackboxCode(BlackboxFeederHandle handle, int byteCount, const void* descriptors);
int DescribeBlackboxField(BlackboxFeederHandle handle, int byteCount, const void* descriptors);
int SetBlackboxFilter(BlackboxFeederHandle handle, uint32_t filterType, int count, const uint32_t* entries);
int LogBlackboxData(BlackboxFeederHandle handle, const void* data, int size);
int LogBlackboxText(BlackboxFeederHandle handle, const char* text);
int LogBlackboxDataArray(BlackboxFeederHandle handle, const void* data, int size);
int LogBlackboxDataInstance(BlackboxFeederHandle handle, int instance, const void* data, int size);
int LogBlackboxDataInstance(BlackboxFeederHandle handle, int instance, int field, const void* data, int size);
int LogBlackboxDataStatic(BlackboxFeederHandle handle, const void* data, int size);

// File and directory interface of the Blackbox storage.
int OpenBlackboxFile(const char* name, const char* mode);
int CloseBlackboxFile(int handle);
int ReadBlackboxFile(int handle, void* buffer, int length);
int WriteBlackboxFile(int handle, const void* buffer, int length);
int SeekBlackboxFile(int handle, uint32_t offset, int origin);
int DeleteBlackboxFile(const char* name);
int GetBlackboxFileSize(const char* name);
int OpenBlackboxDir(const char* path);
// Copies one 72-byte entry; -3 at the end of the directory.
int ReadBlackboxDir(int handle, void* entry);
int RewindBlackboxDir(int handle);
int CloseBlackboxDir(int handle);
int ChangeBlackboxDir(const char* path);
