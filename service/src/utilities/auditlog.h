// The audit log: each audit record goes to the host's syslog and, through the
// Blackbox client, to the controller's Blackbox log under the product's feeder.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <array>
#include <memory>

#include "auditloginterface.h"
#include "blackbox/blackbox.h"

// One code descriptor in memory.
struct BbInitData {
  unsigned severity = 0;  // 4 bits used
  QString name;
  unsigned code = 0;
  bool described = false;
};

class CAuditLog : public QObject, public CAuditLogInterface {
  Q_OBJECT

 public:
  CAuditLog();
  ~CAuditLog() override;

  bool isReady() const override { return m_ready; }
  bool writeRecord(const QString& message, int value, const QString& name, bool isEvent, int destinations,
                   int reserved) override;
  bool writeBuffered(const QString& text, int type) override;

  // Lets the process logger make the audit log on its first need.
  static void registerWithLogger();

  enum class RecordKind { Log, Event };
  static int pieceFlags(int index, int count);

 private:
  void init();
  void InitFeeders();
  bool initLibrary();
  bool allocateClass();
  bool registerFeeder();
  BbInitData* newCodeDescriptor(unsigned code);
  void describeCode(BbInitData* data);
  bool uploadCodeDescriptor(const QByteArray& descriptor);
  bool describeFields(QByteArray descriptor, const BbInitData& data);
  bool UploadFieldDescriptor(const QByteArray& descriptor);
  bool setFeederCode(unsigned code);
  void writeSyslog(const QString& message, int value, const QString& name, bool isEvent);
  bool writeBlackbox(const QString& message, int value, const QString& name, bool isEvent);
  bool reinitAndWriteBlackbox(const QString& message, int value, const QString& name, bool isEvent);
  bool logChunked(const QString& text, int valueOrType, RecordKind kind);
  int logRecord(RecordKind kind, int valueOrType, const QByteArray& piece, int index, int count);
  BbInitData* descriptorFor(RecordKind kind, int valueOrType, QString* registeringText);
  void cleanup();
  void unregisterFeeder();
  void terminateLibrary();
  bool holdsFeeder() const;

  int m_destinations = 3;
  bool m_ready = false;
  // Codes 1, 6, 7, 8, 4, 3 and 2; re-made (the old ones freed) by every init.
  std::array<std::unique_ptr<BbInitData>, 7> m_descriptors;
  BbInitData* m_pInfoBbInitData = nullptr;
  QString m_guid;
  int m_class = 0;
  BlackboxFeederHandle m_feederHandle = 0;
  bool m_libraryHeld = false;
};
