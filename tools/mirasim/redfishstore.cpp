// The simulated Redfish resource store over the state directory.
#include "redfishstore.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>

namespace mirasim {

namespace {

// Keeps a tree of JSON resources on disk: a resource is a directory under root_ that holds an
// index.json, and a directory without one is just a step on the way. A request path is split into
// parts, resolved against the directories ignoring case, then loaded, changed and saved as a whole
// document. The public operations hold one recursive mutex throughout, so post can call canonical,
// addMember and get, which lock it again. Collections list their members in a "Members" array that
// addMember and remove keep in step with the directories.
bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Works from the leaves up, because rmdir removes only an empty directory. Failures are ignored,
// so what could not be deleted stays, along with the directories above it.
void RemoveTree(const std::string& path) {
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      std::string child = path + "/" + n;
      if (IsDir(child))
        RemoveTree(child);
      else
        ::unlink(child.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(path.c_str());
}

// RFC 7386 merge patch.
void MergePatch(Json::Value& target, const Json::Value& patch) {
  // A patch that is not an object replaces the target outright, so an array is swapped as a whole
  // and not merged element by element.
  if (!patch.isObject()) {
    target = patch;
    return;
  }
  // A scalar or array target gives way to an empty object before the names go in. With target
  // {"a":1,"b":{"c":2}}, patch {"a":null,"b":{"d":3}} leaves {"b":{"c":2,"d":3}}.
  if (!target.isObject()) target = Json::Value(Json::objectValue);
  for (const auto& name : patch.getMemberNames()) {
    const Json::Value& v = patch[name];
    if (v.isNull())
      target.removeMember(name);
    else
      MergePatch(target[name], v);
  }
}

constexpr char kClockPath[] = "/redfish/v1/Managers/1/DateTime";

// An ISO 8601 date-time "YYYY-MM-DDTHH:MM:SS" with "Z", "+HH:MM", "-HH:MM" or no zone,
// moved on by the seconds given and written with the same zone; false when the text is
// not one.
bool MoveDateTime(const std::string& text, long long seconds, std::string* moved) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  // %n stores how many characters were read but does not count as a conversion, hence 6 and not 7.
  // What follows that position must be the zone, so a fraction such as ".5Z" makes the text fail.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                  &used) != 6)
    return false;
  const std::string zone = text.substr(static_cast<size_t>(used));
  int zoneHours = 0, zoneMinutes = 0;
  const bool offset = zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
                      std::sscanf(zone.c_str() + 1, "%2d:%2d", &zoneHours, &zoneMinutes) == 2;
  if (!offset && zone != "Z" && !zone.empty()) return false;
  // timegm takes the fields as UTC, so the host's own time zone plays no part, and it carries
  // overflow across days and months: "2024-01-31T23:59:50+02:00" moved by 20 seconds becomes
  // "2024-02-01T00:00:10+02:00".
  struct tm fields {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // The clock time at that zone, moved: the zone itself stays as it was.
  const time_t later = ::timegm(&fields) + static_cast<time_t>(seconds);
  struct tm out {};
  if (!::gmtime_r(&later, &out)) return false;
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &out);
  *moved = buffer + zone;
  return true;
}

}  // namespace

// Gives the clock resource with its DateTime moved on to the present, without writing it back.
// False means there is no such resource or its DateTime is not a string. With a factor of 0 or
// less the stored time is given as it stands.
bool RedfishStore::clockNow(std::string* clockDir, Json::Value* clock) const {
  std::string id;
  if (!locate(kClockPath, clockDir, &id) || !load(*clockDir, clock) || !(*clock)["DateTime"].isString())
    return false;
  if (clockFactor_ <= 0) return true;
  // The stored DateTime holds since its file was written; a seed sets the clock anew.
  struct stat st {};
  if (::stat((*clockDir + "/index.json").c_str(), &st) != 0) return true;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Real seconds since the file was written, times the factor: 2.5 seconds at factor 60 move the
  // clock by 150. An elapsed time of zero or less, as after the host clock was set back, leaves
  // the stored time alone.
  const double elapsed = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
                         static_cast<double>(now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  std::string moved;
  if (elapsed > 0 &&
      MoveDateTime((*clock)["DateTime"].asString(), static_cast<long long>(elapsed * clockFactor_), &moved))
    (*clock)["DateTime"] = moved;
  return true;
}

std::string JsonText(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "  ";
  return Json::writeString(b, v);
}

bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder b;
  // Comments in the input are dropped, so they do not come back when the document is written out
  // again.
  b["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

// A path as the store compares it: no query, lower case, no doubled or trailing "/".
static std::string NormalPath(const std::string& path) {
  std::string out;
  for (char c : path.substr(0, path.find('?'))) {
    // Skipping a "/" that follows another folds doubled ones: "/redfish//v1/Systems/?x=1" becomes
    // "/redfish/v1/systems". The trimming afterwards stops at one character, so "/" itself
    // survives.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// A member of the update task queue ("/redfish/v1/UpdateService/UpdateTaskQueue/<n>").
static bool IsTaskItem(const std::string& path) {
  const std::string p = NormalPath(path);
  const std::string queue = "/redfish/v1/updateservice/updatetaskqueue/";
  // The queue itself and anything below a task item do not count: there must be text after the
  // prefix, with no further "/" in it.
  return p.size() > queue.size() && p.compare(0, queue.size(), queue) == 0 &&
         p.find('/', queue.size()) == std::string::npos;
}

bool RedfishStore::SamePath(const std::string& a, const std::string& b) {
  return NormalPath(a) == NormalPath(b);
}

RedfishStore::RedfishStore(std::string stateDir) : root_(std::move(stateDir)) {}

// Cuts a path into its parts without the query. Empty parts from a leading or doubled "/" are
// dropped. The first part must be "redfish" in some case, which keeps paths away from whatever
// else lies in the state directory, such as the request records.
bool RedfishStore::split(const std::string& path, std::vector<std::string>* parts) const {
  parts->clear();
  std::string q = path.substr(0, path.find('?'));
  std::stringstream ss(q);
  std::string part;
  while (std::getline(ss, part, '/')) {
    if (part.empty()) continue;
    // Nothing may leave the resource tree or hide among the store's own files.
    if (part == "." || part == ".." || part[0] == '.' || part.find('\0') != std::string::npos) return false;
    parts->push_back(part);
  }
  return !parts->empty() && strcasecmp((*parts)[0].c_str(), "redfish") == 0;
}

namespace {

// The directories under dir whose names equal part ignoring case, the exact spelling first.
std::vector<std::string> Spellings(const std::string& dir, const std::string& part) {
  std::vector<std::string> found;
  if (IsDir(dir + "/" + part)) found.push_back(part);
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      // The exact spelling was added above, so it is passed over here; otherwise the same branch
      // would be searched twice.
      if (e->d_name[0] != '.' && part != e->d_name && strcasecmp(e->d_name, part.c_str()) == 0 &&
          IsDir(dir + "/" + e->d_name))
        found.push_back(e->d_name);
    }
    ::closedir(d);
  }
  return found;
}

// Paths match whatever the case of each directory, and two directories that differ only
// in case both stay searchable: the spelling under which the rest of the path exists wins
// (a resource over a bare directory, a deeper match over a shallower one).
void ResolveFrom(const std::vector<std::string>& parts, size_t at, const std::string& dir,
                 std::vector<std::string>& names, int* bestScore, std::string* bestDir,
                 std::vector<std::string>* bestNames) {
  const bool whole = at == parts.size();
  // Two points for each level reached and one more for a resource at the full depth. For a
  // three-part path a resource scores 7, a bare directory 6, and a match that ends after two parts
  // 4.
  const int score = static_cast<int>(at) * 2 + (whole && IsFile(dir + "/index.json") ? 1 : 0);
  // Only a strictly better score replaces the best, so on a tie the spelling tried first, the
  // exact one, is kept.
  if (score > *bestScore) {
    *bestScore = score;
    *bestDir = dir;
    *bestNames = names;
  }
  if (whole) return;
  for (const std::string& spelling : Spellings(dir, parts[at])) {
    names.push_back(spelling);
    ResolveFrom(parts, at + 1, dir + "/" + spelling, names, bestScore, bestDir, bestNames);
    // names is shared by the whole search and must be back at this level's length before the next
    // spelling is tried.
    names.pop_back();
    // No other branch can beat the full score, so the search ends here at all levels.
    if (*bestScore == static_cast<int>(parts.size()) * 2 + 1) return;
  }
}

}  // namespace

// Finds the deepest existing directory along parts and returns how many of them matched. A result
// below parts.size() is not a failure: put creates the remaining levels from there.
size_t RedfishStore::resolve(const std::vector<std::string>& parts, std::string* dir,
                             std::vector<std::string>* names) const {
  std::vector<std::string> walked;
  // Starting below zero lets the root, which scores 0, be recorded, so dir is set even when no
  // part matches.
  int best = -1;
  ResolveFrom(parts, 0, root_, walked, &best, dir, names);
  return names->size();
}

bool RedfishStore::locate(const std::string& path, std::string* dir, std::string* odataId) const {
  std::vector<std::string> parts, names;
  if (!split(path, &parts)) return false;
  if (resolve(parts, dir, &names) != parts.size() || !IsFile(*dir + "/index.json")) return false;
  // The id is built from the names on disk and not from the request, so "/REDFISH/V1" yields
  // "/redfish/v1" when the directories are spelled that way.
  odataId->clear();
  for (const auto& n : names) *odataId += "/" + n;
  return true;
}

std::string RedfishStore::canonical(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string dir, id;
  return locate(path, &dir, &id) ? id : std::string();
}

bool RedfishStore::load(const std::string& dir, Json::Value* doc) const {
  std::ifstream in(dir + "/index.json", std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseJson(ss.str(), doc);
}

// Writes a temporary file beside the target and renames it over index.json, so a reader finds
// either the old document or the new one. The inner block closes the stream, and with it flushes
// the buffer, before the rename. The leading dot keeps the temporary name out of reach of split.
bool RedfishStore::save(const std::string& dir, const Json::Value& doc) const {
  std::string tmp = dir + "/.index.json.tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << JsonText(doc) << "\n";
    if (!out.good()) return false;
  }
  return ::rename(tmp.c_str(), (dir + "/index.json").c_str()) == 0;
}

void RedfishStore::seedDefaults() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  struct Seed {
    const char* path;
    const char* json;
  };
  static const Seed kSeeds[] = {
      {"redfish/v1",
       R"({"@odata.id":"/redfish/v1","@odata.type":"#ServiceRoot.v1_5_0.ServiceRoot","Id":"RootService",)"
       R"("Name":"Mira Redfish Service","RedfishVersion":"1.8.0",)"
       R"("SessionService":{"@odata.id":"/redfish/v1/SessionService"}})"},
      {"redfish/v1/SessionService",
       R"({"@odata.id":"/redfish/v1/SessionService","Id":"SessionService","Name":"Session Service",)"
       R"("ServiceEnabled":true,"Sessions":{"@odata.id":"/redfish/v1/SessionService/Sessions"}})"},
      {"redfish/v1/SessionService/Sessions",
       R"({"@odata.id":"/redfish/v1/SessionService/Sessions","Name":"Session Collection",)"
       R"("Members":[],"Members@odata.count":0})"},
  };
  // Makes each level of the path in turn, as mkdir creates just one; a level that exists already
  // makes it fail, which does no harm. root_ itself has to exist beforehand.
  for (const auto& s : kSeeds) {
    std::string dir = root_;
    std::string p = s.path;
    std::stringstream ss(p);
    std::string part;
    while (std::getline(ss, part, '/')) {
      dir += "/" + part;
      ::mkdir(dir.c_str(), 0755);
    }
    // A resource left by an earlier run or put there beforehand is kept, so seeding again does not
    // undo changes.
    if (IsFile(dir + "/index.json")) continue;
    Json::Value doc;
    ParseJson(s.json, &doc);
    save(dir, doc);
  }
}

int RedfishStore::get(const std::string& path, std::string* body) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string dir, id;
  if (!locate(path, &dir, &id)) return 404;
  std::string clockDir;
  Json::Value clock;
  // Both directories come from locate, so comparing them tells whether the clock was asked for,
  // however the path was spelled. Other resources are answered with the text of their file as
  // stored.
  if (clockFactor_ > 0 && clockNow(&clockDir, &clock) && clockDir == dir) {
    *body = JsonText(clock);
    return 200;
  }
  std::ifstream in(dir + "/index.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  *body = ss.str();
  // An expanded read shows each member as its own resource holds it now, as a controller
  // builds the expansion; a member without a resource of its own stays as listed.
  const size_t query = path.find('?');
  Json::Value doc;
  // "$expand" counts only behind the "?". Without it, or when the document has no "Members" array,
  // the stored text goes out unchanged.
  if (query == std::string::npos || path.find("$expand", query) == std::string::npos ||
      !ParseJson(*body, &doc) || !doc.isObject() || !doc["Members"].isArray())
    return 200;
  bool changed = false;
  for (Json::Value& member : doc["Members"]) {
    if (!member.isObject() || !member["@odata.id"].isString()) continue;
    std::string memberDir, memberId;
    Json::Value own;
    // A member that points back at the collection is skipped, so the collection is not merged into
    // its own list.
    if (!locate(member["@odata.id"].asString(), &memberDir, &memberId) || memberDir == dir ||
        !load(memberDir, &own) || !own.isObject())
      continue;
    // The member's own values win over the listed ones, and listed names that its resource lacks
    // remain. Only the reply changes; the collection's file is not written.
    MergePatch(member, own);
    changed = true;
  }
  if (changed) *body = JsonText(doc);
  return 200;
}

int RedfishStore::put(const std::string& path, const std::string& body, std::string* out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Json::Value doc;
  // The body is checked before the path, so bad JSON gives 400 even for a path that would give
  // 404.
  if (!ParseJson(body, &doc) || !doc.isObject()) return 400;
  std::vector<std::string> parts, names;
  if (!split(path, &parts)) return 404;
  std::string dir;
  size_t matched = resolve(parts, &dir, &names);
  bool existed = matched == parts.size() && IsFile(dir + "/index.json");
  // Creates the missing levels in the request's spelling. With only /redfish/v1 present, a PUT to
  // /redfish/v1/Systems/1 matches 2 parts and makes "Systems" and "1". "Systems" gets no
  // index.json, so a GET of it still answers 404, and no collection lists the new resource.
  for (size_t i = matched; i < parts.size(); ++i) {
    dir += "/" + parts[i];
    ::mkdir(dir.c_str(), 0755);
  }
  if (!save(dir, doc)) return 500;
  *out = JsonText(doc);
  return existed ? 200 : 201;
}

int RedfishStore::patch(const std::string& path, const std::string& body, std::string* out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string dir, id;
  if (!locate(path, &dir, &id)) return 404;
  Json::Value change, doc;
  if (!ParseJson(body, &change) || !change.isObject()) return 400;
  if (!load(dir, &doc)) return 500;
  MergePatch(doc, change);
  // The controller stamps a task item it updates with its own time.
  if (IsTaskItem(path)) {
    // This comes after the merge, so the stamp overrides a "Modified" sent in the patch. Without a
    // usable clock resource the merged value stays.
    std::string clockDir;
    Json::Value clock;
    if (clockNow(&clockDir, &clock)) doc["Modified"] = clock["DateTime"];
  }
  if (!save(dir, doc)) return 500;
  *out = JsonText(doc);
  return 200;
}

std::string RedfishStore::addMember(const std::string& collection, const std::string& id,
                                    Json::Value member) {
  // Returns the new member's path, or an empty string when nothing was added. An empty id asks for
  // a number to be chosen.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string dir, odataId;
  if (!locate(collection, &dir, &odataId)) return std::string();
  Json::Value coll;
  if (!load(dir, &coll)) return std::string();
  std::string memberId = id;
  if (memberId.empty()) {
    for (int n = 1;; ++n) {
      // Takes the lowest number without a directory: with "1" and "3" present the new member is
      // "2". A bare directory occupies its number too.
      if (!IsDir(dir + "/" + std::to_string(n))) {
        memberId = std::to_string(n);
        break;
      }
    }
  }
  std::string memberDir = dir + "/" + memberId;
  // An existing resource is not overwritten, while a bare directory of that name may become one.
  if (IsFile(memberDir + "/index.json")) return std::string();
  ::mkdir(memberDir.c_str(), 0755);
  std::string memberPath = odataId + "/" + memberId;
  // The link is set to the real location whatever the caller sent, whereas an "Id" already in the
  // document is kept.
  member["@odata.id"] = memberPath;
  if (!member.isMember("Id")) member["Id"] = memberId;
  // The member is written before the collection lists it, so a failed write here leaves no entry
  // pointing at nothing.
  if (!save(memberDir, member)) return std::string();
  if (coll.isMember("Members") && coll["Members"].isArray()) {
    Json::Value ref(Json::objectValue);
    ref["@odata.id"] = memberPath;
    coll["Members"].append(ref);
    coll["Members@odata.count"] = coll["Members"].size();
    save(dir, coll);
  }
  return memberPath;
}

int RedfishStore::post(const std::string& path, const std::string& body, std::string* location,
                       std::string* out) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Json::Value doc;
  if (!ParseJson(body, &doc) || !doc.isObject()) return 400;
  // Checked ahead of addMember, whose empty result does not tell a missing collection from a taken
  // id: the first is answered 404 here, the second 409 below.
  if (canonical(path).empty()) return 404;
  std::string id;
  if (doc.isMember("Id") && doc["Id"].isString()) {
    id = doc["Id"].asString();
    // Runs the id through split behind a known first part, so it has to obey the rules for path
    // parts and come out as exactly one: ".x" is refused by split, and "?x" leaves only "redfish".
    std::vector<std::string> probe;
    if (id.empty() || id.find('/') != std::string::npos || !split("/redfish/" + id, &probe) ||
        probe.size() != 2)
      return 400;
  }
  std::string memberPath = addMember(path, id, doc);
  if (memberPath.empty()) return 409;
  *location = memberPath;
  // Reading the member back makes the reply show the "@odata.id" and "Id" that addMember filled
  // in.
  return get(memberPath, out) == 200 ? 201 : 500;
}

// Takes no lock itself and relies on the one remove holds. The list is rebuilt without the entry,
// compared by SamePath so that case and a trailing "/" do not matter, and the count is taken from
// the new list.
void RedfishStore::unlinkMember(const std::string& dir, const std::string& odataId) {
  Json::Value coll;
  if (!load(dir, &coll) || !coll.isMember("Members") || !coll["Members"].isArray()) return;
  Json::Value kept(Json::arrayValue);
  for (const auto& m : coll["Members"])
    if (!(m.isObject() && m["@odata.id"].isString() && SamePath(m["@odata.id"].asString(), odataId)))
      kept.append(m);
  coll["Members"] = kept;
  coll["Members@odata.count"] = kept.size();
  save(dir, coll);
}

int RedfishStore::remove(const std::string& path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string dir, id;
  if (!locate(path, &dir, &id)) return 404;
  // Resources below this one go with it. The id was worked out by locate beforehand, since the
  // path no longer resolves once the directory is gone.
  RemoveTree(dir);
  std::string parent = dir.substr(0, dir.rfind('/'));
  // A parent that is a bare directory has no list to correct.
  if (IsFile(parent + "/index.json")) unlinkMember(parent, id);
  return 204;
}

}  // namespace mirasim
