#!/usr/bin/env python3
"""Writes the data files the program reads from "../data": the message registry (plain,
and gzip-encoded in English and Japanese) built from the message key table in
common/src/global/messagename.cpp with the codes of messagecode.h, and the gzip-encoded schemas of the product's name spaces.
Run it after changing the key table or a schema; the output is deterministic."""

import gzip
import json
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "data")
VERSION = "2.5.6"
UNDERSCORED = VERSION.replace(".", "_")


def keys():
    def read(name):
        return open(os.path.join(ROOT, "common/src/global", name), encoding="utf-8").read()

    numbers = dict(re.findall(r"k(\w+) = (\d+)", read("messagecode.h")))
    rows = re.findall(r'\{MessageCode::k(\w+), "(\w+)"\}', read("messagename.cpp"))
    return [(numbers[name], key) for name, key in rows]


def words(key):
    parts = re.findall(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|[0-9]+", key)
    out = [p if p.isupper() and len(p) > 1 else p.lower() for p in parts]
    out[0] = out[0][:1].upper() + out[0][1:]
    return " ".join(out)


def resolution(key):
    k = key.lower()
    if any(w in k for w in ("success", "staged", "deployed", "activated", "completed", "scheduled")):
        return "None."
    if "invalid" in k:
        return "Correct the value named in the message and run the request again."
    if "diskspace" in k:
        return "Free disk space in the staging directory and run the request again."
    if "virtualmedia" in k:
        return "Make sure no other session holds the controller's virtual media, then retry."
    if severity(key) == "OK":
        return "None."
    return ("Review the Quill log in /opt/quill/tmp and the controller's Blackbox log, "
            "correct the cause and run the request again.")


def severity(key):
    k = key.lower()
    if any(w in k for w in ("fail", "error", "invalid", "insufficient", "missed", "busy")):
        return "Critical"
    return "OK"


def registry(language):
    messages = {}
    for code, key in keys():
        messages[key] = {
            "Description": words(key) + ".",
            "Message": words(key) + ".",
            "NumberOfArgs": 0,
            "Resolution": resolution(key),
            "Severity": severity(key),
        }
    return {
        "@odata.type": "#MessageRegistry.v1_4_0.MessageRegistry",
        "Id": "quill." + VERSION,
        "Name": "Quill Message Registry",
        "Language": language,
        "Description": "Messages of the Quill update agent",
        "RegistryPrefix": "quill",
        "RegistryVersion": VERSION,
        "OwningEntity": "Quill",
        "Messages": messages,
    }


def schema(name, properties):
    return {
        "$schema": "http://redfish.dmtf.org/schemas/v1/redfish-schema-v1.json",
        "$ref": "#/definitions/" + name,
        "title": "#%s.v%s.%s" % (name, UNDERSCORED, name),
        "definitions": {
            name: {
                "type": "object",
                "additionalProperties": True,
                "properties": dict({"@odata.id": {"type": "string"}, "@odata.type": {"type": "string"},
                                    "Id": {"type": "string"}, "Name": {"type": "string"}}, **properties),
            }
        },
    }


STRING = {"type": "string"}
SCHEMAS = {
    "QUILLSchema_Redfish_zipped.json.gz": schema("QUILL", {
        "PollingIntervalInMinutes": {"type": "integer", "minimum": 2, "maximum": 1440},
        "StagingDirectory": STRING,
        "Mode": {"type": "string", "enum": ["OnDemand", "AutoStage", "AutoDeploy", "AutoDeployReboot"]},
        "OperationRequestor": {"type": "string", "enum": ["TarnHelm", "OS Administrator", "Mira Lantern"]},
        "ServiceState": STRING,
        "ServiceVersion": STRING,
        "IsSelfUpdate": {"type": "boolean"},
        "SelfUpdateStatus": STRING,
        "QUILLCompName": STRING,
        "TARNORRERYPID": {"type": "integer"},
        "Verify": {"type": "string", "enum": ["autoVerify", "noAutoVerify"]},
        "LastBootUptime": STRING,
    }),
    "QUILLSettingsSchema_Redfish_zipped.json.gz": schema("QUILLSettings", {
        "UriBaseline": STRING,
        "AdditionalBaseline": STRING,
        "RequestStatus": STRING,
        "OperationMode": {"type": "string", "enum": ["Offline", "Online"]},
        "RebootOptions": {"type": "object", "properties": {
            "DelaySeconds": {"type": "integer", "minimum": 60, "maximum": 3600},
            "RebootMessage": {"type": "string", "maxLength": 256},
            "Action": {"type": "string", "enum": ["Always", "Never", "Yes", "No", "IfNeeded"]}}},
        "RebootAllowed": {"type": "boolean"},
        "AdditionalMessageIDs": {"type": "array", "items": STRING},
        "MessageID": STRING,
        "EnableMiraQueuedUpdates": {"type": "boolean"},
        "UriBaselineVersion": STRING,
        "InstallationOptions": {"type": "object", "properties": {
            name: {"type": "boolean"} for name in ("Rewrite", "Downgrade", "FirmwareOnly", "SoftwareOnly")}},
        "OptionalComponents": {"type": "object", "properties": {
            name: {"type": "boolean"} for name in ("OWL", "SNMP", "WBEM")}},
        "IgnoreWarnings": {"type": "boolean"},
        "SaveLogs": {"type": "boolean"},
        "TpmByPassFlag": {"type": "boolean"},
        "StageRetryCount": {"type": "integer"},
        "InstallOrStageOccurredViaMode": STRING,
        "DirectDeploy": {"type": "boolean"},
    }),
    "QUILLTasksettings_Redfish_zipped.json.gz": schema("QUILLTaskSettings", {
        "TaskSettings": {"type": "array", "items": {"type": "object"}},
    }),
    "QUILLSystemInventorySchema_Redfish_zipped.json.gz": schema("QUILLSystemInventory", {
        "@odata.context": STRING,
    }),
}


def write_gzip(name, document):
    data = json.dumps(document, indent=1, sort_keys=True).encode("utf-8")
    with open(os.path.join(DATA, name), "wb") as f:
        f.write(gzip.compress(data, compresslevel=9, mtime=0))


def main():
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, "QUILLRegistryEN_Redfish.json"), "w", encoding="utf-8") as f:
        json.dump(registry("en"), f, indent=1, sort_keys=True)
        f.write("\n")
    write_gzip("QUILLRegistryEN_Redfish_zipped.json.gz", registry("en"))
    write_gzip("QUILLRegistryJP_Redfish_zipped.json.gz", registry("ja"))
    for name, document in SCHEMAS.items():
        write_gzip(name, document)


if __name__ == "__main__":
    main()
