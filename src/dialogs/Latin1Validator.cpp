/*
 * Empty text passes; with no Intermediate answer, QLineEdit refuses a bad edit outright.
 */
#include "Latin1Validator.h"

QValidator::State CLatin1Validator::validate(QString& input, int&) const
{
    for (const QChar c : input) {
        if (c.unicode() > 0xFF || c == u'\r' || c == u'\n')
            return Invalid;
    }
    return Acceptable;
}
