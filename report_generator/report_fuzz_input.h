// The input of the report fuzz targets: a kind byte (which template
// extension), the template, a NUL byte and the bytes of the table T.DBF that
// the template may name, made files of an in-memory Env.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mem_env.h"

// The template's path in `env`; empty for an empty input.
inline std::string PutReportFuzzInput(const uint8_t* data, size_t size, platform::MemEnv& env) {
  static const char* const kExtensions[] = {"r.txs", "r.sab", "r.sbx", "r.txh", "r.rtf"};
  if (size < 1) return "";
  const std::string name = kExtensions[data[0] % 5];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  env.SetFile(name, rest.substr(0, split));
  env.SetFile("T.DBF", split == std::string::npos ? std::string() : rest.substr(split + 1));
  return name;
}
