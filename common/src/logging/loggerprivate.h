// The logger's working part: open log files, record layouts, banners and the
// buffers of text waiting for the Blackbox log.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIODevice>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <memory>

#include "auditloginterface.h"

class CLoggerPrivate : public QObject {
  Q_OBJECT

 public:
  CLoggerPrivate();
  ~CLoggerPrivate() override;

  void write(const QString& category, const QString& levelWord, const QDateTime& time, const QString& source,
             const QString& message, int type);
  bool addLogFile(const QString& path, const QString& title);
  void removeLogFile(const QString& path);
  void writeAuditRecord(const QString& message, int value, const QString& name, bool isEvent,
                        int destinations, int reserved);
  void flushBlackbox();
  void closeAllFiles();
  // Deletes the audit log first, while the files it reports to are still open.
  void releaseAuditLog();

  void setWidths(int left, int right);
  void setLayout(int layout) { m_layout = layout; }

  static QStringList wrapText(const QString& text, int width, bool bordered);
  static QString timeText(const QDateTime& time);
  static const QString& buildText();

 private:
  QString formatLine(const QString& levelWord, const QString& time, const QString& source,
                     const QString& message) const;
  QString formatBlock(const QString& levelWord, const QString& time, const QString& source,
                      const QString& message) const;
  QString formatTable(const QString& levelWord, const QString& time, const QString& source,
                      const QString& message) const;
  void writeBanner(QIODevice* device, const QString& title);
  void appendBlackbox(const QString& text, int type);
  void flushIfLarge(int type);
  void flushAllBlackbox();
  bool sendBuffer(QByteArray& buffer, int type);
  void ensureAuditLog();

  // Serialises the main thread and the update-manager watcher thread; recursive because
  // the audit log logs through us while we send a buffer.
  QRecursiveMutex m_mutex;
  std::unique_ptr<CAuditLogInterface> m_auditLog;
  QHash<QString, QIODevice*> m_files;  // owned
  int m_widths[2] = {33, 90};
  int m_layout = 3;
  QString m_versionHeader;
  QByteArray m_buffer1;
  QByteArray m_buffer7;
  QByteArray m_buffer8;
  bool m_sending = false;
  // The logger lives as long as the process, so this reports a missing audit log once.
  bool m_reportedNoAuditLog = false;
};
