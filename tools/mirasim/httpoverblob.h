// HTTP over the BLOB store (command 284, sub-command 7): takes the request text inline
// or from a request BLOB, lets the REST service answer it, and returns the response
// inline or, when it does not fit, in the response BLOB the host named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "blobstore.h"
#include "knobfile.h"
#include "redfishservice.h"

namespace mirasim {

constexpr size_t kInlineResponseMax = 4076;  // the bytes that follow offset 20 of a 4,096-byte reply

class HttpOverBlob {
 public:
  HttpOverBlob(BlobStore& blobs, RedfishService& service, KnobFile& knobs);

  // inlineLimit: the largest inline response the channel can carry (less on a secured
  // channel, whose replies grow by the tag); channelToken: see RedfishService::handle.
  void handle(const uint8_t* request, size_t size, std::vector<uint8_t>& reply, size_t inlineLimit,
              const std::string& channelToken);

 private:
  BlobStore& blobs_;
  RedfishService& service_;
  KnobFile& knobs_;
};

}  // namespace mirasim
