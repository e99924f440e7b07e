#pragma once

#include <QValidator>

// Refuses what the bytes of a library cannot carry: characters outside Latin-1, and
// line breaks, which would split the part's line in the file.
class CLatin1Validator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
