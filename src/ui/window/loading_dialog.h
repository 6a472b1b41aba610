#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>

namespace kv3 {

/// The `loading` window shown while a command file is read: two lines,
/// "Loading file..." and "Processing line N". Not modal and without a close
/// box; it repaints at most every 50 ms so that it never slows the read.
class LoadingDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoadingDialog(QWidget* parent = nullptr);

    /// Sets both lines; shown at once when `force`, else when 50 ms have
    /// passed since the last repaint.
    void setLines(const QString& first, const QString& second, bool force = false);
    QString firstLine() const { return m_first->text(); }
    QString secondLine() const { return m_second->text(); }

private:
    QLabel* m_first;
    QLabel* m_second;
    QElapsedTimer m_sinceRepaint;
};

}  // namespace kv3
