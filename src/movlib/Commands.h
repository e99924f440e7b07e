#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

class CMovObj;

struct Io {
    std::ostream& out;
    std::ostream& err;
};

struct AddOptions {
    std::string lib;
    std::optional<std::string> name, i1, v1, i2, v2, inom, exp, bulk, cap, lead, comment;
    bool force = false;  // save a part that does not read back, or a library losing bytes
};

enum class ListFormat { Table, Csv, Json };

// Each returns the exit status: 0 done, 1 failed with every file left as it was.
int CmdNew(const std::string& lib, Io io);
int CmdAdd(const AddOptions& options, Io io);
int CmdList(const std::string& lib, ListFormat format, Io io);
int CmdResave(const std::string& lib, const std::optional<std::string>& output, bool force, Io io);
int CmdImport(const std::string& csv, const std::string& lib, bool force, Io io);
int CmdExport(const std::string& lib, const std::optional<std::string>& output, Io io);

// Opens a library as the program does; on failure the message is on io.err.
bool OpenLibraryFile(const std::string& path, std::vector<CMovObj>& parts, Io io);
