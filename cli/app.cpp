/*
 * Turns the command line into one command's run and its exit status. `run` first strips the
 * `--lang` options and sets the message language, then `dispatch` picks help, the version, one
 * command's help or one of six command functions, and afterwards a failed final write of standard
 * output turns a success into a failure. The helpers give the commands a shared way to print
 * errors and read options. `split_attached_values` marks values written after "=", so that
 * `option_value` can accept such a value even when it begins with "-".
 */
#include "cli/app.h"

#include <algorithm>

#include "cli/messages.h"
#include "cli/safety_messages.h"
#include "cli/usage.h"
#include "i18n/i18n.h"
#include "platform/file_kind.h"
#include "platform/mapped_range.h"
#include "platform/system.h"

#ifndef VELMORA_SUPPORT_ADDRESS
#define VELMORA_SUPPORT_ADDRESS "support@velmora.example"
#endif

namespace cli {

// `i` only advances past a kept element, because `erase` shifts the next argument into position
// `i`. "--lang=xx" takes any value, but a bare "--lang" takes its next word only when that word is
// "en" or "ru". For example, ["prog","--lang","de"] becomes ["prog","de"] and the language stays
// "en".
std::string language_pass(std::vector<std::string>& args) {
    std::string language = "en";
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& a = args[i];
        // The length check means "--lang=" with nothing after it selects an empty language, which
        // `run` treats as English.
        if (a.size() > 6 && a.compare(0, 7, "--lang=") == 0) {
            language = a.substr(7);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else if (a == "--lang") {
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < args.size() && (args[i] == "en" || args[i] == "ru")) {
                language = args[i];
                args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
            }
        } else {
            ++i;
        }
    }
    return language;
}

// The text and its newline are joined so that they go out in a single write.
void print_line_err(std::string_view text) {
    std::string line(text);
    line += '\n';
    platform::write_stderr(line);
}

void print_out(std::string_view text) { platform::write_stdout(text); }

void fail(std::string_view command, std::string_view text) {
    std::string line(command);
    line += ": ";
    line += text;
    print_line_err(line);
}

void fail_with_usage(std::string_view command, std::string_view text) {
    fail(command, text);
    print_line_err("");
    print_out(usage());
}

std::optional<std::string> require(const std::optional<std::string>& value, std::string_view flag) {
    if (value) return value;
    // The message always names "extract", whichever caller asked.
    fail_with_usage("extract", i18n::trf(msg::kSpecify, {{"flag", flag}}));
    return std::nullopt;
}

// Each argument is split at its first "=" only, and only for listed options. With {"--output"},
// "--output=-x" gives items ["--output","-x"] and attached [false,true], while "--other=1" stays
// one item.
CommandArgs split_attached_values(const std::vector<std::string>& args,
                                  std::initializer_list<std::string_view> value_options) {
    CommandArgs out;
    for (const std::string& a : args) {
        const std::size_t eq = a.find('=');
        if (a.starts_with("--") && eq != std::string::npos &&
            std::find(value_options.begin(), value_options.end(), std::string_view(a).substr(0, eq)) !=
                value_options.end()) {
            out.items.push_back(a.substr(0, eq));
            out.attached.push_back(false);
            out.items.push_back(a.substr(eq + 1));
            out.attached.push_back(true);
        } else {
            out.items.push_back(a);
            out.attached.push_back(false);
        }
    }
    return out;
}

platform::Result<std::string, std::string> option_value(const CommandArgs& args, std::size_t& index,
                                                        std::string_view shown) {
    // The value is missing when nothing follows, or when the next item begins with "-" and was not
    // given after "=".
    if (index + 1 >= args.items.size() ||
        (!args.attached[index + 1] && args.items[index + 1].starts_with('-')))
        return platform::err(i18n::trf(msg::kKeyRequiresValue, {{"flag", shown}}));
    // Pre-increment leaves `index` on the value, so the caller's loop steps past it.
    return args.items[++index];
}

std::optional<std::string> flag_value(const CommandArgs& args, std::size_t& index, std::string_view command,
                                      std::string_view shown) {
    auto value = option_value(args, index, shown);
    if (!value) {
        fail(command, value.error());
        return std::nullopt;
    }
    return std::move(value).value();
}

std::string file_kind_name(platform::FileKind kind) {
    using platform::FileKind;
    namespace m = safety_msg;
    // Any kind not listed, Regular and None included, gets the generic special-file name.
    const i18n::Message& name = kind == FileKind::Folder   ? m::kKindFolder
                                : kind == FileKind::Pipe   ? m::kKindPipe
                                : kind == FileKind::Device ? m::kKindDevice
                                : kind == FileKind::Socket ? m::kKindSocket
                                                           : m::kKindSpecial;
    return i18n::tr(name);
}

bool refuse_non_regular_image(std::string_view command, const std::string& path) {
    using platform::FileKind;
    const FileKind kind = platform::kind_of(path);
    // A missing path passes so that the import reports its own reason.
    if (kind == FileKind::None || kind == FileKind::Regular) return false;
    fail(command, i18n::trf(safety_msg::kNotRegularImage, {{"path", path}, {"kind", file_kind_name(kind)}}));
    return true;
}

void eprint_structural_diagnostic(std::string_view detail) {
    print_line_err("edit: " + i18n::tr(msg::kRefuseLine1));
    print_line_err(i18n::tr(msg::kRefuseLine2));
    print_line_err(i18n::tr(msg::kRefuseLine3) + VELMORA_SUPPORT_ADDRESS);
    print_line_err(i18n::tr(msg::kRefuseLine4));
    print_line_err("    " + std::string(detail));
}

namespace {

int dispatch(std::vector<std::string>& args) {
    // `args[0]` is the program path, so a size below 2 means no command was given.
    if (args.size() < 2 || args[1] == "-h" || args[1] == "--help") {
        print_out(usage());
        return 0;
    }
    const std::string& command = args[1];
    if (command == "-v" || command == "--version") {
        print_out("velmora-cli " VELMORA_VERSION "\n");
        return 0;
    }
    std::vector<std::string> rest(args.begin() + 2, args.end());
    // "-h" or "--help" anywhere after a known command prints that command's help instead of
    // running it.
    if (auto which = usage_command(command);
        which && std::any_of(rest.begin(), rest.end(), [](const std::string& a) { return a == "--help" || a == "-h"; })) {
        print_out(usage_of(*which));
        return 0;
    }
    if (command == "describe") return describe_cmd(rest);
    if (command == "extract") return extract_cmd(rest);
    if (command == "edit") return edit_cmd(rest);
    if (command == "lookup") return lookup_cmd(rest);
    if (command == "restore") return restore_cmd(rest);
    if (command == "verify") return verify_cmd(rest);

    print_line_err(i18n::tr(msg::kUnknownCommand) + ": " + command);
    print_line_err("");
    print_out(usage());
    return kExitUsage;
}

}  // namespace

int run(std::vector<std::string> args) {
    // The language is set before anything translated is produced; any value other than "ru" gives
    // English.
    i18n::LANG = language_pass(args) == "ru";
    // The message is installed before dispatch so that any command mapping an image can use it.
    platform::set_mapped_file_cut_message(i18n::tr(safety_msg::kImageCutShort));
    const int status = dispatch(args);
    // A report that did not reach its destination (a full disk, /dev/full) is a failure, said
    // once. A command that failed already keeps its own message and status.
    if (auto finished = platform::finish_stdout(); !finished && status == 0) {
        const std::string text = i18n::trf(safety_msg::kStdoutFailed, {{"error", finished.error().text}});
        // `args` has already lost its `--lang` options, so `args[1]` is the command word; only the
        // six known commands prefix the message.
        const std::string word = args.size() >= 2 ? args[1] : std::string();
        if (word == "describe" || word == "extract" || word == "edit" || word == "lookup" || word == "restore" ||
            word == "verify")
            fail(word, text);
        else print_line_err(text);
        return kExitFailed;
    }
    return status;
}

}  // namespace cli
