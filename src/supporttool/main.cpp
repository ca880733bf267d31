// SPDX-License-Identifier: MIT
// velmora-support: the installation's support tool (see SupportTool.h).
#include <string>
#include <vector>

#include "supporttool/SupportTool.h"

int main(int argc, char** argv) { return support::RunSupportTool(std::vector<std::string>(argv + 1, argv + argc)); }
