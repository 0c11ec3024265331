// A controller made of fuzz input: a device backend whose every reply is the next piece
// of the input, framed so that the channel accepts it (length, sequence, command and
// service echoed), so that the bytes reach the reply handling above the channel; or,
// for the channel's own reply handling, a queue of whole raw replies.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "channel/hchan.h"
#include "channel/vdzcibackend.h"
#include "smif/connection.h"

namespace fuzzcontroller {

struct Feed {
  const uint8_t* data = nullptr;
  size_t left = 0;
  std::vector<uint8_t> pending;
  bool hasPending = false;
};

inline Feed& TheFeed() {
  static Feed feed;
  return feed;
}

// Replies given whole instead (raw bytes, header and all), for the targets that fuzz the
// channel's own reply handling: each read hands out the next one, whatever was written.
struct Queue {
  bool active = false;
  bool drainFindsNothing = false;
  std::vector<std::vector<uint8_t>> replies;
  size_t next = 0;
};

inline Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// From now on the device answers the queued replies in order. With drainFindsNothing,
// reads of at most 8 bytes (a preparation draining stale replies) find nothing, so a
// reset consumes none of the queue.
inline void QueueReplies(std::vector<std::vector<uint8_t>> replies, bool drainFindsNothing) {
  Queue& q = TheQueue();
  q.active = true;
  q.drainFindsNothing = drainFindsNothing;
  q.replies.swap(replies);
  q.next = 0;
}

inline ssize_t ReadQueued(void* buffer, size_t size) {
  Queue& q = TheQueue();
  if (q.next >= q.replies.size() || (q.drainFindsNothing && size <= 8)) {
    errno = EAGAIN;
    return -1;
  }
  const std::vector<uint8_t>& r = q.replies[q.next++];
  const size_t n = r.size() < size ? r.size() : size;  // a packet device cuts what does not fit
  if (n != 0) std::memcpy(buffer, r.data(), n);
  return static_cast<ssize_t>(n);
}

// The next reply: a 2-byte length, then that many bytes from offset 8 on. An exhausted
// input answers a failure status, so every operation comes to an end.
inline void MakeReply(const uint8_t* request) {
  Feed& f = TheFeed();
  std::vector<uint8_t> reply;
  const uint16_t command = static_cast<uint16_t>(request[4] | (request[5] << 8));
  if (command == 2 || command == 0x0FFF) {
    // The channel's own status query and ping get a generation-4 controller's answer
    // (a plain channel), so that the input reaches the commands above the channel.
    reply.assign(command == 2 ? 100 : 16, 0);
    if (command == 2) {
      reply[68] = 7;  // type code
      reply[71] = 4;  // generation
      reply[72] = 3;  // security state
    }
  } else if (f.left >= 2) {
    size_t n = (static_cast<size_t>(f.data[0]) | (static_cast<size_t>(f.data[1]) << 8)) % 4089;
    f.data += 2;
    f.left -= 2;
    if (n > f.left) n = f.left;
    reply.assign(8, 0);
    reply.insert(reply.end(), f.data, f.data + n);
    f.data += n;
    f.left -= n;
    if (reply.size() < 12) reply.resize(12, 0);
  } else {
    reply.assign(12, 0);
    reply[8] = 100;
  }
  // A busy store makes the host wait seconds; that path has its own tests.
  if (reply[8] == 101 && !reply[9] && !reply[10] && !reply[11]) reply[8] = 100;
  reply[0] = static_cast<uint8_t>(reply.size());
  reply[1] = static_cast<uint8_t>(reply.size() >> 8);
  std::memcpy(&reply[2], request + 2, 5);
  reply[7] = 0;
  f.pending.swap(reply);
  f.hasPending = true;
}

inline int Stat(const char* path) {
  // One device: the first path of the count.
  size_t n = std::strlen(path);
  if (n && path[n - 1] == '0' && (n < 2 || path[n - 2] == 'b')) return 0;
  errno = ENOENT;
  return -1;
}
inline int Open(const char*, VdzCiDevice* device) {
  device->fd = 1000;  // never a real descriptor: nothing here reaches the kernel
  device->socket = true;
  return 0;
}
inline int Close(const VdzCiDevice&) { return 0; }
inline ssize_t Read(const VdzCiDevice&, void* buffer, size_t size) {
  if (TheQueue().active) return ReadQueued(buffer, size);
  Feed& f = TheFeed();
  if (!f.hasPending) {
    errno = EAGAIN;
    return -1;
  }
  f.hasPending = false;
  size_t n = f.pending.size() < size ? f.pending.size() : size;
  std::memcpy(buffer, f.pending.data(), n);
  return static_cast<ssize_t>(n);
}
inline ssize_t Write(const VdzCiDevice&, const void* packet, size_t length) {
  if (length >= 8 && !TheQueue().active) MakeReply(static_cast<const uint8_t*>(packet));
  return static_cast<ssize_t>(length);
}
inline int Poll(const VdzCiDevice&, int) {
  const Queue& q = TheQueue();
  if (q.active) return q.next < q.replies.size() ? 1 : 0;
  return TheFeed().hasPending ? 1 : 0;
}

const VdzCiBackend kBackend = {Stat, Open, Close, Read, Write, Poll};

// One channel for the whole run (opening one costs the channel's settling time),
// closed again at exit so that nothing of the channel outlives the module.
struct Channel {
  Channel() {
    VdzCiSetBackend(&kBackend);
    HchanInitialize(nullptr);
    connection.Open(0);
  }
  ~Channel() {
    connection.Close();
    HchanTerminate();
  }
  SMIF::CONNECTION connection;
};

inline SMIF::CONNECTION* Connection() {
  static Channel channel;
  return &channel.connection;
}

inline void Begin(const uint8_t* data, size_t size) {
  Feed& f = TheFeed();
  f.data = data;
  f.left = size;
  f.hasPending = false;
}

}  // namespace fuzzcontroller
