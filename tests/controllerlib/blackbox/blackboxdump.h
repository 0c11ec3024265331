// What the simulator's Blackbox service holds, read from its dump: classes, feeders,
// code and field descriptors and records, per feeder.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mirasim.h"

namespace quilltest {

// Turns the simulator's text dump into plain vectors that tests can compare. Read asks for the
// dump file, then splits each line into a leading kind, bare words taken by position and key=value
// words taken by name. The kind and the number of bare words decide which list receives the entry,
// and lines that fit no pattern are skipped. Entries keep the order of the file, except classes,
// which are keyed by name. The result is a snapshot, so a test reads again after sending more.
struct BlackboxDump {
  struct Feeder {
    uint32_t handle = 0;
    std::string state;
    uint32_t classNumber = 0;
    std::string flags;
    uint32_t recordSize = 0;
    std::string name;
  };
  struct Descriptor {
    uint32_t handle = 0;
    uint32_t code = 0;
    uint32_t index = 0;  // fields only
    std::string bytes;
    std::string name;
  };
  struct Record {
    uint32_t handle = 0;
    uint32_t code = 0;
    uint32_t op = 0;
    std::string bytes;
  };

  std::map<std::string, uint32_t> classes;
  std::vector<Feeder> feeders;
  std::vector<Descriptor> codes;
  std::vector<Descriptor> fields;
  std::vector<Record> records;

  size_t registered() const {
    size_t n = 0;
    for (const Feeder& f : feeders) n += f.state == "registered";
    return n;
  }

  // Takes two digits per byte, so "5a00" gives 0x5A and a NUL; a lone last digit is dropped.
  // std::stoi throws if a pair does not start with a hexadecimal digit.
  static std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }

  // Asks the simulator for its dump and reads it.
  static BlackboxDump Read(MiraSim& sim) {
    BlackboxDump d;
    // A refused request gives an empty dump, which looks the same as a service that holds nothing.
    if (!sim.set("blackbox.dump", "1")) return d;
    std::ifstream in(sim.stateDir() + "/blackbox.dump");
    std::string line;
    while (std::getline(in, line)) {
      std::string name;
      // The name is cut off before the line is split because it can contain spaces, as "Quill
      // Critical Event" does. It therefore has to be the last item on its line.
      const size_t at = line.find(" name=");
      if (at != std::string::npos) {
        name = line.substr(at + 6);
        line.erase(at);
      }
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      std::vector<std::string> plain;
      std::map<std::string, std::string> keyed;
      std::string w;
      while (words >> w) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos)
          plain.push_back(w);
        else
          keyed[w.substr(0, eq)] = w.substr(eq + 1);
      }
      // Reads decimal, and a key absent from the line arrives as an empty string and becomes 0.
      // Feeder flags stay text because "0x2000000" would stop at the x and give 0.
      auto num = [](const std::string& s) { return static_cast<uint32_t>(std::stoul(s.empty() ? "0" : s)); };
      if (kind == "class" && plain.size() == 2) {
        d.classes[plain[1]] = num(plain[0]);
      } else if (kind == "feeder" && plain.size() == 1) {
        d.feeders.push_back({num(plain[0]), keyed["state"], num(keyed["class"]), keyed["flags"],
                             num(keyed["recordsize"]), name});
      } else if (kind == "code" && plain.size() == 2) {
        d.codes.push_back({num(plain[0]), num(plain[1]), 0, Unhex(keyed["hex"]), name});
      } else if (kind == "field" && plain.size() == 3) {
        d.fields.push_back({num(plain[0]), num(plain[1]), num(plain[2]), Unhex(keyed["hex"]), name});
      } else if (kind == "record" && plain.size() == 1) {
        d.records.push_back({num(plain[0]), num(keyed["code"]), num(keyed["op"]), Unhex(keyed["hex"])});
      }
    }
    return d;
  }
};

}  // namespace quilltest
