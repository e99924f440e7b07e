#pragma once

// The text the About box's "More" button shows: lines end in CR LF, paragraphs are
// parted by an empty line.
inline constexpr const char kDisclaimerText[] =
    "Mov is distributed under the terms of the licence that came\r\n"
    "with it. You may use the program and copy it for your own\r\n"
    "work, and you may hand on the models it writes without\r\n"
    "restriction. Keep this notice with every copy of the program.\r\n"
    "\r\n"
    "The program and the models it writes are provided as they are,\r\n"
    "without warranty of any kind, express or implied, including\r\n"
    "but not limited to any warranty of merchantability, fitness\r\n"
    "for a particular purpose or non-infringement. The whole risk\r\n"
    "as to the quality and performance of the program and of the\r\n"
    "models is with you. In no event shall the authors or\r\n"
    "distributors be liable for any claim, damages or other\r\n"
    "liability arising from the use of the program or of its\r\n"
    "models.\r\n"
    "\r\n"
    "A model made by Mov is an approximation. It is derived from\r\n"
    "two points of the current/voltage curve, an upturn current and\r\n"
    "a few other values taken from a data sheet; between and beyond\r\n"
    "those points the real part may behave differently, and the\r\n"
    "model covers neither the spread between parts, nor\r\n"
    "temperature, ageing, energy ratings nor the failure of a part.\r\n"
    "Check every model in your simulator against the manufacturer's\r\n"
    "data before you rely on it, and do not use it as the only\r\n"
    "basis of a design that protects people or equipment.\r\n"
    "\r\n"
    "Part names, data-sheet values and trade marks belong to their\r\n"
    "owners. If the licence did not come with your copy, ask the\r\n"
    "party that gave you the program.\r\n";
