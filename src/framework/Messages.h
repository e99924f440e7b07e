#pragma once

#include <QString>
#include <functional>

// The framework's message boxes. Tests replace the handlers to answer without a display.

inline constexpr const char* kMsgUnexpectedFormat = "Unexpected file format.";
inline constexpr const char* kMsgFailedToOpen = "Failed to open document.";
inline constexpr const char* kMsgFailedToSave = "Failed to save document.";

enum class SaveAnswer { Yes, No, Cancel };

// An error or warning with an OK button, owned by the main window.
void ShowErrorMessage(const QString& text);
// "Save changes to %1?" with Yes, No and Cancel.
SaveAnswer AskSaveChanges(const QString& title);

// A question with Yes and No; true for Yes.
bool AskYesNo(const QString& text);
// A warning with "Save anyway" and Cancel; true for Save anyway.
bool AskSaveAnyway(const QString& text);

void SetErrorMessageHandler(std::function<void(const QString&)> handler);
void SetSaveAnywayHandler(std::function<bool(const QString&)> handler);
void SetSaveChangesHandler(std::function<SaveAnswer(const QString&)> handler);
void SetYesNoHandler(std::function<bool(const QString&)> handler);

// "Cannot open <path>: <reason>." and the like, for errors the file system reports.
QString FileErrorMessage(const QString& action, const QString& path, const QString& reason);
