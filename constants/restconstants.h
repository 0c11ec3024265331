// Name spaces, controller REST paths, REST-adapter operations, data files and JSON keys
// shared by the REST layer and the commands.
#pragma once

#include <QString>

// Name spaces.
inline const QString NS_ROOT = QStringLiteral("TARNQUILL");
inline const QString NS_SETTINGS = QStringLiteral("Settings");
inline const QString NS_SYSTEM_INVENTORY = QStringLiteral("SystemInventory");
inline const QString NS_SERVER_SETTINGS = QStringLiteral("TarnServerSettings");
inline const QString NS_BASELINE_SETTINGS = QStringLiteral("firmwaredriverbaselinesettings");
inline const QString NS_HELM_TASK_SETTINGS = QStringLiteral("helmtasksettings");
inline const QString NS_TASK_SETTINGS = QStringLiteral("tasksettings");
inline const QString NS_UPDATE_TASK_QUEUE = QStringLiteral("updatetaskqueue");

// Controller REST paths and path parts. The controller answers the task queue at the
// lower-case path; the expanded forms keep the mixed case.
inline const QString PATH_TASK_QUEUE_EXPANDED =
    QStringLiteral("/redfish/v1/UpdateService/UpdateTaskQueue/?$expand=.");
inline const QString PATH_COMPONENT_REPOSITORY_EXPANDED =
    QStringLiteral("/redfish/v1/UpdateService/ComponentRepository/?$expand=.");
inline const QString PATH_TASK_QUEUE = QStringLiteral("/redfish/v1/updateService/updatetaskqueue/");
inline const QString PATH_CERTIFICATE_AUTHENTICATION =
    QStringLiteral("/redfish/v1/Managers/1/SecurityService/CertificateAuthentication/");
inline const QString PATH_PART_ROOT = QStringLiteral("/tarnquill");
inline const QString PATH_PART_ROOT_DIR = QStringLiteral("/tarnquill/");
inline const QString PATH_PART_SERVER_SETTINGS = QStringLiteral("/tarnserversettings");
inline const QString PATH_PART_SERVER_SETTINGS_DIR = QStringLiteral("/tarnserversettings/");

// Certificate-authentication keys, staging, REST-adapter operations and data files.
inline const QString KEY_CERTIFICATE_LOGIN_ENABLED = QStringLiteral("CertificateLoginEnabled");
inline const QString KEY_STRICT_CAC_MODE_ENABLED = QStringLiteral("StrictCACModeEnabled");
inline const QString STAGING_DIR_NAME = QStringLiteral("stagingdirectory");
inline const QString OP_RAWPOST = QStringLiteral("rawpost");
inline const QString OP_RAWGET = QStringLiteral("rawget");
inline const QString OP_RAWPATCH = QStringLiteral("rawpatch");
inline const QString OP_RAWDELETE = QStringLiteral("rawdelete");
inline const QString OP_RAWPUT = QStringLiteral("rawput");
inline const QString OP_TARNGOOEY = QStringLiteral("tarngooey");
inline const QString OP_DOWNLOADCOMP = QStringLiteral("downloadcomp");
// The component download's argument text: this word, the target directory and the
// component, separated by single blanks.
inline const QString OPT_OUTDIR = QStringLiteral("--outdir");
inline const QString REGISTRY_EN_FILE = QStringLiteral("../data/QUILLRegistryEN_Redfish.json");
inline const QString REGISTER_SEQUENCE_FILE = QStringLiteral("../data/QUILLRegisterSequence.json");

// JSON keys of the controller's answers and of the product's own documents.
inline const QString KEY_LINKS = QStringLiteral("links");
inline const QString KEY_VIRTUAL_MEDIA = QStringLiteral("VirtualMedia");
inline const QString KEY_MEDIA_TYPES = QStringLiteral("MediaTypes");
inline const QString KEY_INSERTED = QStringLiteral("Inserted");
inline const QString KEY_MEMBER = QStringLiteral("Member");
inline const QString KEY_MEMBERS = QStringLiteral("Members");
inline const QString KEY_RESOURCES = QStringLiteral("Resources");
inline const QString KEY_HREF = QStringLiteral("href");
inline const QString KEY_TYPE = QStringLiteral("Type");
inline const QString KEY_REGISTER_SEQUENCE = QStringLiteral("RegisterSequence");
inline const QString KEY_ODATA_ID = QStringLiteral("@odata.id");
inline const QString KEY_ODATA_TYPE = QStringLiteral("@odata.type");
inline const QString KEY_ODATA_CONTEXT = QStringLiteral("@odata.context");
inline const QString KEY_MESSAGE_EXTENDED_INFO = QStringLiteral("@Message.ExtendedInfo");
inline const QString KEY_MESSAGE_ID = QStringLiteral("MessageId");
