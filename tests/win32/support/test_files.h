// Test helpers shared by the Windows tests: the test program's folder, whole
// files, and the default values of HKEY_CLASSES_ROOT keys (file
// associations: Wine reads them from there only, not from the user's
// Software\Classes).
#pragma once

#include <optional>
#include <string>

namespace wine_test {

// The folder of the running test program, ending with a backslash.
std::string BinDir();
// The whole file, or an empty string when it cannot be read.
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Sets (creating the key) or reads the default value of a key under
// HKEY_CLASSES_ROOT; reading gives nothing when the key is absent.
bool SetClassDefault(const std::string& key, const std::string& value);
std::optional<std::string> ClassDefault(const std::string& key);

}  // namespace wine_test
