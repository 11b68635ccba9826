// The program entry's logic: language pass, dispatch and the commands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_kind.h"
#include "platform/result.h"

namespace cli {

// Exit statuses: the operation failed, or the command line is wrong.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// An extraction stopped by SIGINT or SIGTERM: 128 + the signal's number, as shells report it.
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

// Removes every "--lang" option from `args` and returns the language value it selected
// ("en" when none did). A later occurrence overrides an earlier one.
std::string language_pass(std::vector<std::string>& args);

// Runs the program on its arguments (element 0 the program path) and returns the exit status.
int run(std::vector<std::string> args);

int describe_cmd(const std::vector<std::string>& args);
int lookup_cmd(const std::vector<std::string>& args);
int extract_cmd(const std::vector<std::string>& args);
int edit_cmd(const std::vector<std::string>& args);
int restore_cmd(const std::vector<std::string>& args);
int verify_cmd(const std::vector<std::string>& args);

// Printing helpers shared by the commands.
void print_line_err(std::string_view text);
void print_out(std::string_view text);
// "{command}: {text}" on standard error.
void fail(std::string_view command, std::string_view text);
// "{command}: {text}", an empty line on standard error, then the usage text on standard output.
void fail_with_usage(std::string_view command, std::string_view text);

// The value of an option of the extract command, or, when absent, "extract: specify {flag}"
// with the usage text; the caller then ends with status 2.
std::optional<std::string> require(const std::optional<std::string>& value, std::string_view flag);

// A command's arguments with every "--option=value" of an option that takes a value split into
// the option and its value. A value given that way is taken as it is, even when it begins with
// "-"; one given as the next argument must not (it would be an option forgotten its value).
struct CommandArgs {
    std::vector<std::string> items;
    std::vector<bool> attached;  // per item: a value that was given after "="
};
CommandArgs split_attached_values(const std::vector<std::string>& args,
                                  std::initializer_list<std::string_view> value_options);

// The argument after `index` as the value of `shown`, moving `index` onto it, or the message
// "key {shown} requires a value" when it is missing or, not attached, begins with "-".
platform::Result<std::string, std::string> option_value(const CommandArgs& args, std::size_t& index,
                                                        std::string_view shown);
// The same, printing "{command}: key {shown} requires a value" and giving nothing on failure.
std::optional<std::string> flag_value(const CommandArgs& args, std::size_t& index, std::string_view command,
                                      std::string_view shown);

// How messages name what a path is ("a folder", "a named pipe", ...), in the selected language.
std::string file_kind_name(platform::FileKind kind);

// Refuses an image path that names something other than a regular file (a folder, a named pipe,
// a device), which import would wait on or misread: prints "{command}: ..." and returns true.
// A path that names nothing is left to import, which says why it cannot be read.
bool refuse_non_regular_image(std::string_view command, const std::string& path);

// The refusal block of the edit command for a disc structure it will not touch.
void eprint_structural_diagnostic(std::string_view detail);

}  // namespace cli
