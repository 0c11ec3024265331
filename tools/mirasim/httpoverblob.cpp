// Sub-command 7 of the simulated BLOB store: one HTTP exchange per command.
#include "httpoverblob.h"

#include <algorithm>
#include <cstring>

#include "blobwire.h"

namespace mirasim {

HttpOverBlob::HttpOverBlob(BlobStore& blobs, RedfishService& service, KnobFile& knobs)
    : blobs_(blobs), service_(service), knobs_(knobs) {}

void HttpOverBlob::handle(const uint8_t* request, size_t size, std::vector<uint8_t>& reply,
                          size_t inlineLimit, const std::string& channelToken) {
  reply = wire::StartReply(request, 20);
  // Puts the status at offset 8 of the 20-byte reply already begun; nothing is appended on this
  // path.
  auto fail = [&](uint32_t status, const std::string& why) {
    blobs_.trace("redfish " + why);
    wire::PutU32(&reply[8], status);
  };
  std::string respNs, respKey;
  // The size test comes first because the fields are read at fixed offsets. The response BLOB must
  // be named even if the answer later fits inline, since its size is not known yet.
  if (size < kBlobRequestSize || !wire::FieldText(request + 16, 16, &respNs) ||
      !wire::FieldText(request + 32, 32, &respKey) || respNs.empty() || respKey.empty())
    return fail(kBlobBadArgument, "bad-request");
  long forced = 0;
  // A forced status is returned before the service sees the request, so the request has no effect
  // there.
  if (knobs_.fireNumber("blob.status.redfish", &forced)) return fail(static_cast<uint32_t>(forced), "forced");

  uint32_t where = wire::U32(request + 12);
  std::string text;
  std::string from;
  if (where == 0) {
    uint32_t length = wire::U32(request + 64);
    // The text starts at offset 68, so a length of 100 needs a packet of at least 168 bytes.
    if (length == 0 || length > kBlobPieceMax || 68 + static_cast<size_t>(length) > size)
      return fail(kBlobBadArgument, "bad-inline-length");
    text.assign(reinterpret_cast<const char*>(request + 68), length);
    from = "inline";
  } else if (where == 1) {
    std::string ns, key;
    if (!wire::FieldText(request + 68, 16, &ns) || !wire::FieldText(request + 84, 32, &key))
      return fail(kBlobBadArgument, "bad-request-blob");
    // A nonzero result is the store's own status and is passed on to the host.
    if (uint32_t s = blobs_.readWhole(ns, key, &text)) return fail(s, "missing-request-blob");
    from = "blob";
  } else {
    return fail(kBlobBadArgument, "bad-flag");
  }

  // From here on the request has been carried out, even if storing the response fails below.
  std::string response = service_.handle(text, channelToken);
  // The knob can lower the channel's limit but not raise it: with 4,060 from a secured channel,
  // the default of 4,076 changes nothing.
  size_t limit = std::min<size_t>(inlineLimit,
                                  static_cast<size_t>(knobs_.number("http.inline.max", kInlineResponseMax)));
  if (response.size() <= limit) {
    // The reply has to grow before the copy below: a response of 300 bytes makes it 320.
    wire::SetReplySize(reply, 20 + response.size());
    wire::PutU32(&reply[12], 0);
    // "http.inline.claim=N": the reply claims N inline bytes whatever it carries.
    long claim = static_cast<long>(response.size());
    // Only the claimed length changes; the copy still uses the real size.
    knobs_.fireNumber("http.inline.claim", &claim);
    wire::PutU32(&reply[16], static_cast<uint32_t>(claim));
    std::memcpy(&reply[20], response.data(), response.size());
    blobs_.trace("redfish " + from + " " + std::to_string(text.size()) + " inline " +
                 std::to_string(response.size()));
    return;
  }
  if (uint32_t s = blobs_.writeWhole(respNs, respKey, response, "application/http"))
    return fail(s, "response-blob-failed");
  // Set only once the BLOB is written, as 1 sends the host there for the response.
  wire::PutU32(&reply[12], 1);
  blobs_.trace("redfish " + from + " " + std::to_string(text.size()) + " blob " +
               std::to_string(response.size()));
}

}  // namespace mirasim
