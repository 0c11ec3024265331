// Start-state documents of the simulated controller.
#include "startstates.h"

namespace mirasim {

namespace {

// Fills a RedfishStore with the JSON documents the simulated controller offers at start. Two
// constant tables pair a resource path with its document, and one loop writes a table into the
// store. The controller's table goes in first and gives way to documents already there; the second
// table follows just for the state "registered" and overwrites. Nothing is kept here between
// calls, so the store holds all the resulting state.
struct Seed {
  // Both pointers refer to string literals, which live as long as the program, so nothing here is
  // freed.
  const char* path;
  const char* json;
};

const Seed kController[] = {
    {"/redfish/v1/Systems/1", R"({"Id":"1","Name":"System"})"},
    {"/redfish/v1/Managers",
     R"({"Name":"Manager Collection","Members":[{"@odata.id":"/redfish/v1/Managers/1"}],)"
     R"("Members@odata.count":1})"},
    {"/redfish/v1/Managers/1",
     R"({"Id":"1","Name":"Manager","VirtualMedia":{"@odata.id":"/redfish/v1/Managers/1/VirtualMedia"}})"},
    {"/redfish/v1/Managers/1/VirtualMedia",
     R"({"Name":"Virtual Media Services","Members":[{"@odata.id":"/redfish/v1/Managers/1/VirtualMedia/1"},)"
     R"({"@odata.id":"/redfish/v1/Managers/1/VirtualMedia/2"}],"Members@odata.count":2})"},
    {"/redfish/v1/Managers/1/VirtualMedia/1",
     R"({"Id":"1","MediaTypes":["Floppy","USBStick"],"Inserted":false,"Image":null})"},
    {"/redfish/v1/Managers/1/VirtualMedia/2",
     R"({"Id":"2","MediaTypes":["CD","DVD"],"Inserted":false,"Image":null})"},
    {"/redfish/v1/Managers/1/DateTime", R"({"DateTime":"2026-01-05T10:00:00+00:00"})"},
    {"/redfish/v1/Managers/1/SecurityService/CertificateAuthentication",
     R"({"CertificateLoginEnabled":false,"StrictCACModeEnabled":false})"},
    {"/redfish/v1/updateService/updatetaskqueue", R"({"Members":[],"Members@odata.count":0})"},
    {"/redfish/v1/updateService/ComponentRepository", R"({"Members":[],"Members@odata.count":0})"},
    {"/redfish/v1/Providers",
     R"({"Name":"Providers","Members":[{"@odata.id":"/redfish/v1/Providers/1"}],"Members@odata.count":1})"},
    {"/redfish/v1/Providers/1",
     R"({"Id":"1","Name":"Helm","Resources":[{"href":"/redfish/v1/systems/1/tarnserversettings/",)"
     R"("Type":"#TarnServerSettings.v1_0_0.TarnServerSettings"}]})"},
};

// The first entry repeats the path of the controller's provider collection, now with two members
// instead of one, so this table has to be written with replace set.
const Seed kRegistered[] = {
    {"/redfish/v1/Providers", R"({"Name":"Providers","Members":[{"@odata.id":"/redfish/v1/Providers/1"},)"
                              R"({"@odata.id":"/redfish/v1/Providers/2"}],"Members@odata.count":2})"},
    {"/redfish/v1/Providers/2",
     R"({"Id":"2","Name":"Quill","Resources":[{"href":"/redfish/v1/systems/1/tarnquill/",)"
     R"("Type":"#QUILL.v2_5_6.QUILL"}]})"},
    {"/redfish/v1/systems/1/tarnquill",
     R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill","@odata.type":"#QUILL.v2_5_6.QUILL","Id":"tarnquill",)"
     R"("Name":"Quill","PollingIntervalInMinutes":60,"StagingDirectory":"/opt/quill/staging",)"
     R"("Mode":"OnDemand","OperationRequestor":"OS Administrator","ServiceState":"Stopped",)"
     R"("ServiceVersion":"2.5.6.0","IsSelfUpdate":false,"SelfUpdateStatus":"None"})"},
    {"/redfish/v1/systems/1/tarnquill/settings",
     R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/settings","@odata.type":"#QUILLSettings.v2_5_6.QUILLSettings",)"
     R"("Id":"settings","UriBaseline":"None","AdditionalBaseline":"None","RequestStatus":"Idle",)"
     R"("OperationMode":"Offline","RebootOptions":{"DelaySeconds":60,"RebootMessage":"Rebooting this server",)"
     R"("Action":"IfNeeded"},"RebootAllowed":true,"AdditionalMessageIDs":[],"MessageID":"",)"
     R"("EnableMiraQueuedUpdates":false})"},
    {"/redfish/v1/systems/1/tarnquill/systeminventory",
     R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/systeminventory",)"
     R"("@odata.type":"#QUILLSystemInventory.v2_5_6.QUILLSystemInventory","Id":"systeminventory"})"},
    {"/redfish/v1/systems/1/tarnquill/tasksettings",
     R"({"@odata.id":"/redfish/v1/Systems/1/tarnquill/tasksettings",)"
     R"("@odata.type":"#QUILLTaskSettings.v2_5_6.QUILLTaskSettings","TaskSettings":[]})"},
};

// The count is passed in because an array decays to a pointer here and loses its size.
void SeedAll(RedfishStore& store, const Seed* seeds, size_t count, bool replace) {
  for (size_t i = 0; i < count; ++i) {
    std::string existing, out;
    // Only a status of 200 counts as existing; after any other status the seed is written. With
    // replace set, the lookup is skipped altogether.
    if (!replace && store.get(seeds[i].path, &existing) == 200) continue;
    store.put(seeds[i].path, seeds[i].json, &out);
  }
}

}  // namespace

// The match is exact and case-sensitive: "fresh", an empty string or an unknown name all leave
// just the controller's table.
void SeedStartState(RedfishStore& store, const std::string& startState) {
  // The division gives the number of entries, 12 at present, so an added seed is picked up without
  // another edit.
  SeedAll(store, kController, sizeof kController / sizeof kController[0], false);
  // The product's provider entry extends the controller's collection.
  if (startState == "registered")
    SeedAll(store, kRegistered, sizeof kRegistered / sizeof kRegistered[0], true);
}

}  // namespace mirasim
