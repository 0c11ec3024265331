// CProcessListing: one look at the host's processes, as "ps -c" shows them on ESXi (world
// id, cartel id, world name, command line), read once and asked as often as a check needs:
// whether the update manager runs, whether a recorded id still names its tool, and what
// the product's other processes are doing.
#pragma once

#include <QList>
#include <QString>

class CProcessListing {
 public:
  struct Row {
    qint64 id = 0;     // the world's id: a process's own id for its main world
    qint64 group = 0;  // the cartel's id: the process the world belongs to
    QString name;      // the world name, the program's file name
    QString command;   // the command line, empty where the listing gives none
  };

  // What the listing says of a process id against a set of program names.
  enum class Identity {
    kNamed,    // listed under one of the names
    kOther,    // listed under another name: the id belongs to another program now
    kUnknown,  // not listed, or the listing could not be taken: nothing can be told
  };

  // Takes the listing (one child process).
  CProcessListing();
  // A listing of these lines, as "ps -c" printed them.
  explicit CProcessListing(const QByteArray& output);

  // False when ps could not be run: every question then answers as if nothing were
  // listed, and the caller decides what an unknown answer means.
  bool taken() const { return m_taken; }
  const QList<Row>& rows() const { return m_rows; }

  // A row runs the program: its world name is the program's, or ends with it (the
  // longer names of older generations), or is the first 15 characters of it (cut short
  // by the kernel).
  static bool runsProgram(const Row& row, const QString& program);
  bool showsProgram(const QString& program) const;
  // The update manager's service, under any of its four names.
  bool showsOrreryService() const;
  // The first process of the update manager, its service or its tool, or null.
  const Row* orreryProcess() const;
  // The process of that id against the update manager's tool and service names.
  Identity orreryToolIdentity(qint64 processId) const;

  // The product's processes: the program "quill" started with its arguments.
  static bool isProductProcess(const Row& row);
  // A product process that runs the service (a first argument holding "/svc", or none).
  static bool isProductService(const Row& row);
  // A product process that stages or deploys on the update manager's road: its command is
  // -stage, -deploy, -deployreboot or -deployfinish (with a dash or a slash, any case).
  static bool isProductUpdateCommand(const Row& row);
  // Such a process other than the one of that id, or null.
  const Row* otherProductUpdateCommand(qint64 ownProcessId) const;

 private:
  void parse(const QByteArray& output);

  bool m_taken = false;
  QList<Row> m_rows;
};
