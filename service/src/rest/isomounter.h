// CIsoMounter: makes an image on a web server visible to the host through the
// controller's virtual media (insert, wait for the host, find or mount the new drive),
// takes it out again, and finds the host's USB mount points that hold given files.
#pragma once

#include <QString>
#include <QStringList>

class CRISAdapter;

class CIsoMounter {
 public:
  // The adapter is not owned.
  explicit CIsoMounter(CRISAdapter* adapter);
  // Neither unmounts nor ejects: the caller decides when the image goes.
  ~CIsoMounter();
  CIsoMounter(const CIsoMounter&) = delete;
  CIsoMounter& operator=(const CIsoMounter&) = delete;

  // Inserts the image ("DVD" or "Floppy") and fills mountPoints with where it became
  // reachable: 0 success, 28 the controller's virtual media is busy, else failure.
  int mountImage(const QString& imageUrl, QStringList& mountPoints, const QString& mediaType);
  // Unmounts the local mount this object made, then ejects the image of that type.
  int unmountImage(const QString& mediaType);

  // The first USB mount point holding a file that matches one of the filters: 0 when the
  // host has no USB mount point (mountPoint empty), else 1 (mountPoint empty when none
  // holds such a file).
  static int listUsbMountPoints(QString& mountPoint, const QStringList& nameFilters);
  // Appends the host's current mount points to list; count is the number appended.
  void listMountPoints(int& count, QStringList& list);
  // The USB mount points, separated by blanks.
  static QString readUsbMountPoints();
  // The first mount point, in list order, whose directory holds a file matching the filters.
  static QString findMountPointWithFiles(const QStringList& mountPoints, const QStringList& nameFilters);

 private:
  CRISAdapter* m_adapter;
  int m_driveCountBeforeMount = 0;
  int m_driveCountAfterMount = 0;
  QStringList m_drivesBeforeMount;
  QStringList m_drivesAfterMount;
  bool m_mounted = false;
};
