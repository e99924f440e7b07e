#pragma once

#include "Command.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

class CMovObj;

// Reports a failure on io.err; returns the exit status 1.
int Fail(Io io, std::string_view message);
void Warn(Io io, std::string_view message);
// Warned, not refused: a part whose values give no usable model is stored as given.
void WarnIfUnusable(const CMovObj& part, Io io);

// "1 byte", "2 bytes".
std::string Plural(std::size_t n, std::string_view one, std::string_view many);

// "-" as a LIB or CSV to read is standard input; InputName is how messages name it.
bool IsStandardInput(const std::string& path);
std::string InputName(const std::string& path);
// All of standard input; false with the message when it cannot be read.
bool ReadStandardInput(std::string& bytes, Io io);

// "-" and /dev/stdout are the output stream itself, whatever it is connected to.
bool IsStandardOutput(const std::string& path);

// Whether two paths name one existing file (the same device and inode), through links.
bool NameOneFile(const std::string& a, const std::string& b);
// Whether the process's standard input, when it is io's, is the file path names.
bool StandardInputIsFile(const std::string& path, Io io);

// Columns on a terminal: UTF-8 characters, not bytes.
std::size_t DisplayWidth(std::string_view utf8);

// A library's file name, from which default part names are made.
std::string Title(const std::string& lib);

void WriteOut(Io io, std::string_view bytes);

// The rest of a report, flushed; false when the output failed, so that no summary follows a
// report that is not there (RunMovlib names the write error).
bool WriteReport(Io io, std::string_view text);

// A UTF-8 text given for the library as Latin-1 bytes; none, with the message naming what
// it is, when a character does not fit.
std::optional<std::string> ToLatin1(std::string_view what, std::string_view utf8, Io io);

// Saves bytes into path, replacing it unless mustBeNew; 1 with the message on failure.
int SaveBytes(const std::string& path, const std::string& bytes, bool mustBeNew, Io io);

// --timeout S of the commands that run ngspice: the default when not given; none, with the
// message, unless above 0 and at most a day. TimeoutHelp is the option's help line.
std::optional<std::chrono::milliseconds> ReadTimeout(const std::optional<std::string>& seconds, Io io);
std::string TimeoutHelp();

// Figures for a reader: six digits, "-" when not finite; a signed deviation in percent.
std::string Number(double value);
std::string Percent(double value);
