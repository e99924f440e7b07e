#include "Command.h"

#include "SafeFile.h"
#include "Support.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

namespace {

struct RestoreOptions {
    std::string lib;
};

void Setup(CLI::App& sub, RestoreOptions& options)
{
    sub.add_option("LIB", options.lib, "Library that a save cut short left half-written")
        ->required()
        ->type_name("");
    sub.footer("\nExample: movlib restore PARTS.LIB\n");
}

int Run(const RestoreOptions& options, const Context& context)
{
    if (const std::string error = RestoreTornSave(options.lib); !error.empty()) {
        Fail(context.io, fmt::format("{}: {}", options.lib, error));
        return 1;
    }
    return 0;
}

}  // namespace

const Command kRestoreCommand = MakeCommand<RestoreOptions, Setup, Run>(
    "restore", "Put back the old contents of a library that a save cut short left half-written.");
