#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kv3 {

/// One step towards the state a screenshot shows.
struct ScreenshotStep {
    enum class Kind { Click, Select, Size, Wait };
    Kind kind = Kind::Wait;
    QString name;   ///< Click: a control's or action's objectName
    int first = 0;  ///< Select: first and last run list line, 1-based; Size: width and height; Wait: ms
    int second = 0;
};

/// Reads "click:Option7;select:1-3;size:1280x800;wait:200". Empty steps are
/// skipped; false (with `error`) for a step it does not know.
bool ParseScreenshotSteps(const QString& text, QList<ScreenshotStep>* steps, QString* error);

/// The documentation's screenshots (scripts/screenshots.sh). When the
/// environment names a PNG file in KV3_SCREENSHOT, this runs the steps of
/// KV3_SCREENSHOT_STEPS on `window` once the event loop runs, lets the layout
/// settle, saves a picture of the window (or of the dialog a step opened) and
/// ends the program: exit status 0, or 1 when a step or the save failed.
/// Returns whether a screenshot was asked for.
bool ScheduleScreenshot(QWidget* window);

}  // namespace kv3
