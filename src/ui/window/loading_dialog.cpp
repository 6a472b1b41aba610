#include "ui/window/loading_dialog.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "ui/window/strip_frame.h"

namespace kv3 {

LoadingDialog::LoadingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_first(new QLabel(QStringLiteral("Loading file..."), this)),
      m_second(new QLabel(QStringLiteral("Processing line 0"), this)) {
    setObjectName(QStringLiteral("loading"));
    setWindowTitle(QStringLiteral("Kelvora3"));
    setModal(false);
    // The read is quick; taking the focus from the window would only move it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(WindowFont());
    auto* layout = new QVBoxLayout(this);
    for (QLabel* l : {m_first, m_second}) {
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(220);
        layout->addWidget(l);
    }
    m_sinceRepaint.start();
}

void LoadingDialog::setLines(const QString& first, const QString& second, bool force) {
    if (!force && m_sinceRepaint.elapsed() < 50) return;
    m_first->setText(first);
    m_second->setText(second);
    m_sinceRepaint.restart();
    // Only the painting: a click or key must not reach the window mid-read.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kv3
