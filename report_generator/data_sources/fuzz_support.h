// Shared by the data-source fuzz targets: the sources read files, so each
// input becomes files in memory (MemEnv) first. Built with
// clang these are libFuzzer targets; with another compiler fuzz_main.cc runs
// them over the files named on the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/mem_env.h"
#include "report_generator/data_sources/data_source.h"

namespace fuzz_support {

// Makes `size` bytes the file `name` of `env`; returns its path.
std::string WriteInput(platform::MemEnv& env, const std::string& name, const uint8_t* data,
                       size_t size);

// Reads every record the way the executor does, asking each name in
// `names` with a few formats, and the calculator for a few expressions.
void DriveSource(CDataSource& source, const char* const* names, size_t count);

}  // namespace fuzz_support
