// Insert and eject on the simulated controller's virtual-media members.
#include "virtualmedia.h"

#include <fnmatch.h>

#include <cctype>

namespace mirasim {

bool IsVirtualMediaMember(const std::string& path) {
  // "/redfish/v1/Managers/1/VirtualMedia/Cd/?x=1" is matched as
  // "/redfish/v1/managers/1/virtualmedia/cd".
  std::string p = path.substr(0, path.find('?'));
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  for (char& c : p) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  // FNM_PATHNAME keeps each * within one segment, so neither the collection itself nor anything
  // below a member matches.
  return fnmatch("/redfish/v1/managers/*/virtualmedia/*", p.c_str(), FNM_PATHNAME) == 0;
}

int PatchVirtualMedia(RedfishStore& store, const std::string& path, const std::string& body,
                      std::string* out) {
  Json::Value change;
  const int status = store.patch(path, body, out);
  // The merge is already stored here; without "Image" in the body, "Inserted" stays as merged.
  if (status != 200 || !ParseJson(body, &change) || !change.isMember("Image")) return status;
  std::string text;
  Json::Value doc;
  if (store.get(path, &text) != 200 || !ParseJson(text, &doc)) return 500;
  const Json::Value& image = change["Image"];
  // Set again from the request, so an eject's null stays in the document even if the merge dropped
  // the key.
  doc["Image"] = image;
  doc["Inserted"] = image.isString() && !image.asString().empty();
  return store.put(path, JsonText(doc), out) < 400 ? 200 : 500;
}

}  // namespace mirasim
