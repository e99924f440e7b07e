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

// A warning that asks before going on: Yes/No, or "Save anyway"/Cancel. True: go on.
enum class GoOnButtons { YesNo, SaveAnywayCancel };
bool AskToGoOn(const QString& text, GoOnButtons buttons);

void SetErrorMessageHandler(std::function<void(const QString&)> handler);
void SetGoOnHandler(std::function<bool(const QString&, GoOnButtons)> handler);
void SetSaveChangesHandler(std::function<SaveAnswer(const QString&)> handler);

// "Cannot open <path>: <reason>." and the like, for errors the file system reports.
QString FileErrorMessage(const QString& action, const QString& path, const QString& reason);
