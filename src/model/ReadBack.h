#pragma once

#include <string>
#include <string_view>
#include <vector>

class CMovObj;

// What the reader makes of the texts the writer puts into a block.

enum class TextField { Src, Name, Comment };

// Appends a stored text as the writer writes it. A text that reads back as it is stays as
// it is. Otherwise every CR and LF is written as a space and each key that would end the
// block, take another line's place or swallow the comment is written in lower case:
// ".ENDS" in every text, "*SRC" in the name and comment, ".SUBCKT" and "(I1,V1)" in the
// comment, and every key in an SRC entry that does not hold "*SRC". So every block
// written reads back as one part, and a save of what was read gives the same bytes.
void AppendWritableText(std::string& out, TextField field, std::string_view text);
std::string WritableText(TextField field, std::string_view text);

// Why the part would not read back as it is (empty: it reads back cleanly, its reals
// rounded to three digits as every save rounds them). Each entry is a short sentence
// naming the field, for messages such as "name: holds ".ENDS", which ends its block".
std::vector<std::string> ReadBackProblems(const CMovObj& part);

// Lines the writer writes for every block, filled only from the part's values or not at
// all (the element lines, the derived-value lines, ".ENDS", the separator), and lines of
// nothing but white space. A line of a file that is one of these loses nothing when no
// part takes it.
bool IsRegeneratedLine(std::string_view line);
