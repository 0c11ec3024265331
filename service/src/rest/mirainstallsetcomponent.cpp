// One install-set component record.
#include "mirainstallsetcomponent.h"

#include "entityregistration.h"

// Gives every field a typed empty value, so a new record already holds each key. The class name
// matches the one registerEntityClasses registers the prototype under.
CMIRAInstallSetComponent::CMIRAInstallSetComponent() {
  setClassName("CMIRAInstallSetComponent");
  setString("id", QString(""));
  setString("name", QString(""));
  setString("filename", QString(""));
  setString("sequence_name", QString(""));
  setLongLong("waittime", qlonglong(0));
  setLongLong("action", qlonglong(0));
  setString("version", QString(""));
  setString("installed_version", QString(""));
  setBool("locked", false);
  setString("type", QString(""));
  setLongLong("criticality", qlonglong(0));
  setStringList("updatableby", QStringList());
  setLongLong("size", qlonglong(0));
  setLongLong("activates", qlonglong(0));
  setString("deviceGUID", QString(""));
  setStringList("targetGUIDs", QStringList());
  setString("uri", QString(""));
}

// The base copies the fields, so the defaults are not set again over them; m_adapter must be named
// here or the copy would lose it.
CMIRAInstallSetComponent::CMIRAInstallSetComponent(const CMIRAInstallSetComponent& source)
    : CHIntentInheritor(source), m_adapter(source.m_adapter) {}
CMIRAInstallSetComponent::~CMIRAInstallSetComponent() = default;

// Keeps this record's values, where create starts from the defaults; both return a new object that
// the caller must own.
CHIntent* CMIRAInstallSetComponent::clone() const { return new CMIRAInstallSetComponent(*this); }
CHIntent* CMIRAInstallSetComponent::create() const { return new CMIRAInstallSetComponent(); }

// Call once per process, as registerEntityClasses ensures: a further call would overwrite the
// pointer to the earlier holder.
void CMIRAInstallSetComponent::registerClass(const QString& className) {
  EntityRegistration<CMIRAInstallSetComponent>::registerPrototype(className);
}
