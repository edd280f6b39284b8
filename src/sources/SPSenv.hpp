// Environment keys, remembered array lists and running versions, on top of spswrap.
#pragma once

#include <string>
#include <vector>

namespace quarvel::SPSenv {

// The value of `key` in the environment array `shmenv`; "" when it cannot be read.
std::string getenv(const std::string& spec, const std::string& shmenv, const std::string& key);
// The arrays of `spec` while it runs (remembered); the last list seen while it does not.
std::vector<std::string> getarraylist(const std::string& spec);
// 1 when `spec` is among the running SPEC versions, else 0.
int specrunning(const std::string& spec);

}  // namespace quarvel::SPSenv
