#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// The commands with a part of their own in the usage text.
enum class UsageCommand : std::uint8_t { Describe, Extract, Edit, Lookup, Restore, Verify };

// The usage text in the selected language, printed to standard output.
std::string usage();
// The command named by `word`, if it has a part of the usage text.
std::optional<UsageCommand> usage_command(std::string_view word);
// One command's help: its synopsis, its part of the usage text and its examples.
std::string usage_of(UsageCommand command);

}  // namespace cli
