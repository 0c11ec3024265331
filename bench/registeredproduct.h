// The product registered on a simulated controller, with its logger, database and REST
// adapter set up as the program sets them up, for the benches of the update-manager path.
#pragma once

#include <QString>
#include <memory>

#include "dbconnectionpool.h"
#include "entityregistration.h"
#include "global.h"
#include "mirarest.h"
#include "risadapter.h"
#include "simulatorsession.h"
#include "testhostroot.h"

namespace quillbench {

struct RegisteredProduct {
  explicit RegisteredProduct(const char* logName) : sim(root, Options()) {
    if (!sim.start()) return;
    CGlobal::initGlobalLogger(QString::fromLatin1(logName));
    registerEntityClasses();
    CDBConnectionPool::instance().reset();
    if (CGlobal::startDatabase() != 0) return;
    adapter.reset(new CRISAdapter(QString::fromStdString(root.path("/opt/quill/bin")), false, true));
    rest.reset(new quilltest::MiraRest(sim.state()));
    ready = true;
  }
  ~RegisteredProduct() {
    rest.reset();
    adapter.reset();
    CDBConnectionPool::instance().reset();
    CGlobal::releaseGlobalLogger();
  }
  RegisteredProduct(const RegisteredProduct&) = delete;
  RegisteredProduct& operator=(const RegisteredProduct&) = delete;

  static quilltest::SimulatorOptions Options() {
    quilltest::SimulatorOptions o;
    o.generation = 4;
    o.trace = false;
    o.settings = {"firmware=2.30", "stores.start=registered"};
    return o;
  }

  quilltest::TestHostRoot root;
  quilltest::SimulatorSession sim;
  std::unique_ptr<CRISAdapter> adapter;
  std::unique_ptr<quilltest::MiraRest> rest;
  bool ready = false;
};

}  // namespace quillbench
