#include "ExportWarnings.h"

#include "Latin1Text.h"
#include "ModelCurve.h"

#include <fmt/format.h>

std::vector<std::string> UnusablePartWarnings(const std::vector<CMovObj>& parts)
{
    std::vector<std::string> warnings;
    for (const UnusablePart& part : UnusableParts(parts))
        warnings.push_back(fmt::format("part {} \"{}\": {}", part.index + 1, Latin1ToUtf8(part.name), part.reason));
    return warnings;
}
