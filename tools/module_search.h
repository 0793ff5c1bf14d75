// Which module file the tool loads: the one named by -m, else by
// $KOVA_MODULE, else the first that exists of the one beside the program
// (as a release archive lays them out), the one in ../lib from it (as an
// install does) and the one the build tree made, found from the program's
// own place in that tree, so a moved tree still works.
#ifndef KOVA_TOOLS_MODULE_SEARCH_H
#define KOVA_TOOLS_MODULE_SEARCH_H

#include <optional>
#include <string>
#include <vector>

namespace kovatool {

// The module's file name on this system: libkovacodecs.so, kovacodecs.dll.
const char* ModuleFileName();

// The places looked at, in order, when neither -m nor $KOVA_MODULE names
// the module.
std::vector<std::string> ModuleCandidates();

// The module to load. False, with *error, when no candidate exists.
bool ChooseModule(const std::optional<std::string>& option, std::string* path, std::string* error);

}  // namespace kovatool

#endif
