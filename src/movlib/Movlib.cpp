#include "Movlib.h"

#include "Command.h"
#include "HelpText.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>

#ifndef MOV_VERSION
#define MOV_VERSION "unknown"
#endif

namespace {

// Every command, in the order the help lists them.
const Command* const kCommands[] = {
    &kNewCommand,    &kAddCommand,    &kListCommand,  &kResaveCommand,
    &kImportCommand, &kExportCommand, &kCurveCommand, &kFitCommand, &kCheckCommand, &kMergeCommand, &kSurgeCommand,
    &kRestoreCommand,
};

// A command's subcommand and the options it is parsed into.
struct Declared {
    const Command* command;
    CLI::App* sub;
    std::shared_ptr<void> options;
};

std::vector<Declared> Declare(CLI::App& app)
{
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("movlib ") + MOV_VERSION);
    app.footer(std::string(kStatusHelp) + kSavingHelp);
    std::vector<Declared> declared;
    for (const Command* command : kCommands) {
        CLI::App* sub = app.add_subcommand(std::string(command->name), std::string(command->summary));
        declared.push_back({command, sub, command->setup(*sub)});
    }
    return declared;
}

// Edits (insert, delete, replace a character) that turn a into b.
std::size_t Distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string_view NearestCommand(std::string_view word)
{
    std::string_view nearest;
    std::size_t best = std::string_view::npos;
    for (const Command* command : kCommands) {
        // A prefix is what a user most likely meant: "ex" for export.
        const std::size_t distance = command->name.starts_with(word) ? 0 : Distance(word, command->name);
        if (distance < best) {
            best = distance;
            nearest = command->name;
        }
    }
    return nearest;
}

// The words before the parse: "help" as movlib's help, a command word that is no command
// named as such, with the nearest one. The exit status when that answers the words.
std::optional<int> ParseCommandWord(CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
                                    std::ostream& err)
{
    const auto word = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with('-'); });
    if (word == args.end())
        return std::nullopt;
    auto unknown = [&](const std::string& name) {
        err << "movlib: unknown command '" << name << "'; the nearest is '" << NearestCommand(name)
            << "'\nTry 'movlib --help' for the list of commands.\n";
        return 2;
    };
    if (*word == "help") {
        if (word + 1 == args.end() || word[1] == "help") {
            out << app.help();
            return 0;
        }
        for (const Command* command : kCommands)
            if (command->name == word[1])
                return std::nullopt;
        return unknown(word[1]);
    }
    for (const Command* command : kCommands)
        if (command->name == *word)
            return std::nullopt;
    return unknown(*word);
}

// The exit status when the words are not a command to run: help, the version or bad usage.
std::optional<int> Parse(CLI::App& app, const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        out << "movlib " << MOV_VERSION << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::string command = "movlib";
        for (const CLI::App* sub : app.get_subcommands())
            command += " " + sub->get_name();
        err << "movlib: " << e.what() << "\nTry '" << command << " --help' for more information.\n";
        return 2;
    }
    return std::nullopt;
}

}  // namespace

int RunMovlib(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    return RunMovlib(args, out, err, std::cin);
}

int RunMovlib(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, std::istream& in)
{
    // Help and the version are output too: cut short, they are no success.
    auto written = [&](int status) {
        out.flush();
        if (!out) {
            err << "movlib: write error on standard output\n";
            return 1;
        }
        return status;
    };
    CLI::App app{"Create, fill, list, check and convert MOV part libraries (.LIB files).", "movlib"};
    const std::vector<Declared> declared = Declare(app);
    if (const std::optional<int> status = ParseCommandWord(app, args, out, err))
        return written(*status);
    // "help COMMAND" is "COMMAND --help".
    std::vector<std::string> words = args;
    if (words.size() >= 2 && words[0] == "help")
        words = {words[1], "--help"};
    if (const std::optional<int> status = Parse(app, words, out, err))
        return written(*status);

    const Context context{{out, err, &in}, &err == &std::cerr};
    int status = 0;
    for (const Declared& d : declared)
        if (*d.sub)
            status = d.command->run(d.options.get(), context);
    return written(status);
}
