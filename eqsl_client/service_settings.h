// Where the service is: host and XML namespace from the settings file
// "Ambrel.ini" beside the library (section [Ambrel], keys ServiceHost and
// ServiceNamespace), with built-in defaults for missing or unusable values.
#pragma once

#include <cstddef>
#include <string>

#include "eqsl_client/ambrel_constants.h"

namespace ambrel {

struct ServiceSettings {
  // As written in the Host header and the absolute request target; may name
  // a port ("host:8080").
  char host[kSettingMax + 1];
  char host_name[kSettingMax + 1];  // without the port: what is connected to
  unsigned port;                    // the port named in host, else 80
  // The host name without its first label (the whole name when it has only
  // one): a connect host containing it is the service itself.
  char domain[kSettingMax + 1];
  char name_space[kSettingMax + 2];  // ends in "/"
};

ServiceSettings DefaultServiceSettings();

// Settings from the text of a settings file; values that are missing or
// unusable keep their defaults.
ServiceSettings ParseServiceSettings(const std::string& ini_text);

// Sets host, host_name, port and domain from a ServiceHost value; false (and
// nothing changed) when it is not a usable host[:port].
bool SetServiceHost(const char* value, ServiceSettings* settings);
// Sets the namespace; a missing final "/" is added. False when unusable.
bool SetServiceNamespace(const char* value, ServiceSettings* settings);

// The settings file's path (platform part): beside the library; natively the
// file named by AMBREL_INI wins.
std::string SettingsFilePath();

// Reads the file at SettingsFilePath(); the defaults when there is none.
ServiceSettings LoadServiceSettings();

}  // namespace ambrel
