#pragma once

#include <QString>

#include <string>

class QWidget;

namespace kv3 {

class MonitorView;
class MonitorHistory;
class UserPrompts;

enum class MonitorSaveFormat { RawBytes, ShownText };

/// ".txt" saves the text the window shows; anything else the raw bytes.
MonitorSaveFormat MonitorSaveFormatFor(const QString& path);

/// What "Save As..." writes: every byte of the window's history as it came,
/// or the shown HEX or ASCII text (without the help text and line errors) in
/// UTF-8, line breaks as LF.
std::string MonitorSaveBytes(const MonitorHistory& window, MonitorSaveFormat format);

/// The monitors' "Save As...": asks for a file (.bin or .txt) and writes it
/// whole or not at all. A failure is shown with the file and the system's
/// reason. Returns whether a file was written.
bool SaveMonitorAs(QWidget* parent, const MonitorHistory& window, UserPrompts& prompts, const QString& folder = {});

/// Gives a monitor view its context menu: the view's "Copy" and "Select
/// All", then "Save As..." (object name `monitorSaveAs`), which saves that
/// view's window.
void AddMonitorSaveMenu(MonitorView* view, UserPrompts& prompts);

}  // namespace kv3
