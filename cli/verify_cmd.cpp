#include "cli/app.h"

namespace cli {

int verify_cmd(const std::vector<std::string>&) { return kExitUsage; }

}  // namespace cli
