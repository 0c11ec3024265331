// The simulator's REST test control through its state directory.
#include "mirarest.h"

#include <strings.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace quilltest {

namespace {

// Reports bad JSON by returning false instead of throwing; the reader's error text is dropped.
bool Parse(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

}  // namespace

// Header names are kept as sent, so the map's exact lookup would miss "content-type" against
// "Content-Type"; hence the scan ignoring case. An absent header and an empty one both give "".
std::string MiraRest::Request::header(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return std::string();
}

void MiraRest::queueFault(const std::string& method, const std::string& pattern, int status, int count,
                          const std::string& body) {
  std::string line =
      "redfish.fault=" + method + " " + pattern + " " + std::to_string(status) + " " + std::to_string(count);
  // The body goes last because it may hold blanks itself; it has to stay on one line, as each knob
  // is one line of the file.
  if (!body.empty()) line += " " + body;
  lines_.push_back(line);
  write();
}

void MiraRest::addKnob(const std::string& line) {
  lines_.push_back(line);
  write();
}

void MiraRest::clear() {
  lines_.clear();
  write();
}

// Adds a line each time; an earlier cap line stays in the file until clear().
void MiraRest::setSessionCap(int cap) { addKnob("redfish.sessioncap=" + std::to_string(cap)); }

// Writes the whole list again on every change, since setKnobs replaces the file. Knobs set
// directly through MiraState are therefore lost at the next call here.
void MiraRest::write() const {
  std::string text;
  for (const auto& l : lines_) text += l + "\n";
  state_.setKnobs(text);
}

std::vector<MiraRest::Request> MiraRest::requests() const {
  std::vector<Request> out;
  std::ifstream in(state_.dir() + "/requests.log");
  std::string line;
  while (std::getline(in, line)) {
    Json::Value v;
    // A line that does not parse, such as one still being written, is skipped rather than ending
    // the list.
    if (!Parse(line, &v) || !v.isObject()) continue;
    Request r;
    r.method = v["method"].asString();
    r.path = v["path"].asString();
    for (const auto& name : v["headers"].getMemberNames()) r.headers[name] = v["headers"][name].asString();
    r.body = v["body"];
    r.status = v["status"].asInt();
    out.push_back(r);
  }
  return out;
}

void MiraRest::clearRequests() const { std::ofstream(state_.dir() + "/requests.log", std::ios::trunc); }

size_t MiraRest::sessionCount() const {
  // A resource that is absent, or has no "Members", counts as 0 sessions.
  return read("/redfish/v1/SessionService/Sessions")["Members"].size();
}

Json::Value MiraRest::read(const std::string& path) const {
  Json::Value v;
  Parse(state_.readResource(path), &v);
  return v;
}

}  // namespace quilltest
