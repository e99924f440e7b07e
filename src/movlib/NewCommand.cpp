#include "Command.h"

#include "Library.h"
#include "Support.h"

#include <CLI/CLI.hpp>

namespace {

struct NewOptions {
    std::string lib;
};

void Setup(CLI::App& sub, NewOptions& options)
{
    sub.add_option("LIB", options.lib, "Library file to create; an existing file is never replaced")
        ->required()
        ->type_name("");
    sub.footer("\nExample: movlib new PARTS.LIB\n");
}

int Run(const NewOptions& options, const Context& context)
{
    return SaveBytes(options.lib, std::string(kLibraryHeader), true, context.io);
}

}  // namespace

const Command kNewCommand = MakeCommand<NewOptions, Setup, Run>("new", "Create a library holding no parts.");
