/*
 * Ties a SerialTransport capture to a pair of menu actions and a status-bar label. chooseFile asks
 * for a path and passes it to startTo. startTo opens the capture with a format from the extension
 * and an idle gap from settings, then starts a 250 ms timer. The timer polls CheckCapture and
 * refreshes the label while the capture is on. The end of a capture leaves its message in m_ended,
 * emitted as status. This happens for stop and for the transport's stopped sink. refresh derives
 * all of the UI from whether transport.capture() is non-null.
 */
#include "ui/monitors/capture_controller.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

#include "comms/serial_transport.h"
#include "comms/settings_store.h"
#include "ui/common/dialog_folders.h"
#include "ui/common/user_prompts.h"

namespace kv3 {

namespace {

// Often enough that the count moves while bytes go, rarely enough to cost nothing.
constexpr int kRefreshMs = 250;

}  // namespace

// Only the file name is shown, with the byte count grouped.
QString CaptureFieldText(const QString& path, unsigned long long bytes) {
    return QStringLiteral("Capture: %1, %2 bytes")
        .arg(QFileInfo(path).fileName(), GroupedNumber(static_cast<long long>(bytes)));
}

CaptureController::CaptureController(SerialTransport& transport, UserPrompts& prompts, QWidget* window,
                                     SettingsStore* settings)
    : QObject(window),
      m_transport(transport),
      m_prompts(prompts),
      m_settings(settings),
      m_window(window),
      m_timer(new QTimer(this)) {
    m_start = new QAction(QStringLiteral("Capture to file..."), this);
    m_start->setObjectName(QStringLiteral("configcapture"));
    m_stop = new QAction(QStringLiteral("Stop capture"), this);
    m_stop->setObjectName(QStringLiteral("configcapturestop"));
    connect(m_start, &QAction::triggered, this, &CaptureController::chooseFile);
    connect(m_stop, &QAction::triggered, this, &CaptureController::stop);
    // A failed file says so in the status bar, never in a box: a box would
    // hold up the run whose loop is below it.
    m_transport.setCaptureStoppedSink([this](const std::string& message) {
        m_ended = QString::fromStdString(message);
        emit status(m_ended);
        refresh();
    });
    m_timer->setInterval(kRefreshMs);
    // CheckCapture may end the capture; the sink or this refresh then stops the timer.
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_transport.CheckCapture();
        refresh();
    });
    // m_field is still null here, so only the stop action's state is set until addTo runs.
    refresh();
}

CaptureController::~CaptureController() {
    // The sink is cleared first, so that stopping cannot call back into this object while it is
    // destroyed.
    m_transport.setCaptureStoppedSink(nullptr);
    m_transport.StopCapture();
}

void CaptureController::addTo(QMenu* menu, QStatusBar* bar) {
    menu->addSeparator();
    menu->addAction(m_start);
    menu->addAction(m_stop);
    m_field = new QLabel(bar);
    m_field->setObjectName(QStringLiteral("capturefield"));
    m_field->setAccessibleName(QStringLiteral("Capture"));
    bar->addPermanentWidget(m_field);
    refresh();
}

void CaptureController::chooseFile() {
    FileDialogRequest request;
    request.title = QStringLiteral("Capture to file");
    const QString last = m_settings ? m_settings->captureFile() : QString();
    // Starts in the last capture's folder, or the home folder when there was none.
    request.folder = DialogStartFolder({last.isEmpty() ? QString() : QFileInfo(last).absolutePath(), QDir::homePath()});
    request.fileName = last.isEmpty() ? QStringLiteral("capture.txt") : QFileInfo(last).fileName();
    request.defaultSuffix = QStringLiteral("txt");
    request.filter = QStringLiteral("Text (*.txt *.log);;HTML (*.html *.htm);;CSV (*.csv);;JSON Lines (*.jsonl)");
    const QString path = m_prompts.saveFile(m_window, request);
    if (!path.isEmpty()) startTo(path);
}

bool CaptureController::startTo(const QString& path) {
    CaptureOptions options;
    options.format = CaptureFormatForPath(path.toStdString());
    // Milliseconds to nanoseconds in 64 bits: 500 ms gives 500,000,000 without int overflow.
    if (m_settings) options.idleGapNs = std::int64_t{m_settings->captureIdleGapMs()} * 1'000'000;
    std::string error;
    if (!m_transport.StartCapture(path.toStdString(), options, &error)) {
        // Here the user just chose the file, so the error goes in a box, unlike a later failure
        // through the sink.
        m_prompts.message(m_window, QStringLiteral("Capture to file"), QString::fromStdString(error));
        refresh();
        return false;
    }
    // The path is remembered only after the capture opened.
    if (m_settings) m_settings->setCaptureFile(path);
    m_ended.clear();
    m_timer->start();
    refresh();
    return true;
}

void CaptureController::stop() {
    // An empty result means no capture was on, so only the UI is refreshed.
    if (const auto summary = m_transport.StopCapture()) {
        m_ended = QString::fromStdString(summary->message);
        emit status(m_ended);
    }
    refresh();
}

QString CaptureController::fieldText() const {
    if (const Capture* capture = m_transport.capture())
        return CaptureFieldText(QString::fromStdString(capture->path()), capture->bytesCaptured());
    return QString();
}

void CaptureController::refresh() {
    const bool on = m_transport.capture() != nullptr;
    m_stop->setEnabled(on);
    // The timer stops however the capture ended.
    if (!on) m_timer->stop();
    if (m_field) {
        m_field->setText(fieldText());
        m_field->setToolTip(on ? QString::fromStdString(m_transport.capture()->path()) : m_ended);
        // The label is hidden while no capture is on.
        m_field->setVisible(on);
    }
}

}  // namespace kv3
