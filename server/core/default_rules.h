#pragma once
// The access rules a namespace gets on its first start, written to rules/<ns>.json in the data
// folder for the operator to read and edit. The game's three databases get rules fitted to what
// the game reads and writes; any other namespace starts closed (only the admin token reaches it).

#include <string>

namespace server {

std::string DefaultRulesText(const std::string& ns);

}  // namespace server
