// A recording stand-in for the Blackbox client API: the audit log's calls, the feeders
// it holds and the records it sends, with statuses a test chooses.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "controllerlib/blackbox/blackbox.h"

namespace fakebb {

struct Call {
  std::string
      op;  // "init", "terminate", "allocate", "register", "unregister", "code", "field", "setcode", "log"
  BlackboxFeederHandle handle = 0;
  std::string bytes;    // name, descriptor or record
  uint32_t value = 0;   // code or flags
  int size = 0;         // record size of a feeder
  int classNumber = 0;  // class of a feeder
};

struct Record {
  BlackboxFeederHandle handle;
  uint32_t code;  // the feeder code set before it
  std::string bytes;
};

struct State {
  bool channel = true;  // InitBlackboxLibrary answers 1
  int initCount = 0;
  int classNumber = 9;
  int registerStatus = 0;
  int codeStatus = 0;
  int setCodeStatus = 0;
  std::deque<int> fieldStatuses;  // answered by DescribeBlackboxField before any 0
  std::deque<int> logStatuses;    // answered by LogBlackboxData before any 0
  BlackboxFeederHandle nextHandle = 100;
  std::set<BlackboxFeederHandle> live;
  std::map<BlackboxFeederHandle, uint32_t> code;
  std::vector<Call> calls;
  std::vector<Record> records;
};

State& state();
void reset();
// The ops of the calls so far, joined by blanks.
std::string ops();

}  // namespace fakebb
