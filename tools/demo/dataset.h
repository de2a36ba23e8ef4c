// The whole demo data set: the registry of both installed products and every file of their
// folders, as paths relative to the prefix with their bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Files made together (a pack and its index): their paths, relative to the prefix and '/'
// separated ("drives/c/...", "registry.reg"), and the maker of their bytes, in path order.
// Paths are known before anything is made, so a run can refuse before spending time.
struct DataGroup {
  std::vector<std::string> paths;
  std::function<bool(std::vector<std::string>* bytes, std::string* why)> make;
};

// The install folders as the registry gives them (Windows form, ending in a backslash).
extern const char kOwnInstallFolder[];
extern const char kParentInstallFolder[];

// The product key names of the two products in the installer's registry keys.
extern const char kOwnProductKey[];
extern const char kParentProductKey[];

// Every group of the data set, registry first.
std::vector<DataGroup> PlanDataSet();

// The registry file alone (REGEDIT4, CR LF).
std::string BuildRegistry();
