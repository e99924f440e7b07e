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
    sub.footer("\nA save in place (a library with several hard links, or one whose owner or ACLs a new\n"
               "file could not keep) first copies the library to .NAME.mov~HASH beside it. Cut short\n"
               "(a crash, kill -9), it may leave the library torn: every command then refuses it,\n"
               "naming that backup. restore saves the backup's bytes as LIB, as any save does, and\n"
               "removes the backup; with no such backup beside LIB it changes nothing and fails.\n"
               "\nExample: movlib restore PARTS.LIB\n");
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
