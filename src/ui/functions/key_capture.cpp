/*
 * Filters key presses, key releases and shortcut overrides aimed at widgets while BusyFlag is set.
 * The characters of key presses go through CaptureKey into the rings. Each of these key events is
 * accepted and stopped, except while a modal widget is active.
 */
#include "ui/functions/key_capture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "comms/terminal.h"
#include "engine/session.h"

namespace kv3 {

KeyCapture::KeyCapture(const RunContext& run, ReceiveRings& rings, QObject* parent)
    : QObject(parent), m_run(run), m_rings(rings) {}

bool KeyCapture::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    if (!m_run.BusyFlag || !watched->isWidgetType()) return false;
    if (QApplication::activeModalWidget()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Only a press is captured, so each key counts once. Releases, overrides and presses with no
    // character are still swallowed.
    if (type == QEvent::KeyPress)
        if (const auto code = KeyCharacter(key->key(), key->text())) CaptureKey(m_run, m_rings, *code);
    // Accepting the override keeps shortcuts (Ctrl+S, Delete...) from firing.
    event->accept();
    return true;
}

}  // namespace kv3
