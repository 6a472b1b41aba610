/*
 * Builds the modal About box: a bold program line, two link labels for the web site and the help
 * desk address, and an OK button, laid out at a fixed size. A click on either link asks
 * UserPrompts to open a URL taken from Links rather than from the label's href.
 */
#include "ui/window/about_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/common/user_prompts.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

namespace {

QLabel* Link(const QString& text, const QString& name, QWidget* parent) {
    // The text is HTML-escaped so that characters such as < or & show as written. The href is
    // never read, because the handlers below ignore the link string.
    auto* l = new QLabel(QStringLiteral("<a href=\"#\" style=\"color:#0000ff; text-decoration:underline\">") +
                             text.toHtmlEscaped() + QStringLiteral("</a>"),
                         parent);
    l->setObjectName(name);
    l->setAccessibleName(text);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    l->setCursor(Qt::PointingHandCursor);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

AboutDialog::AboutDialog(const Links& links, UserPrompts& prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      m_website(Link(links.website, QStringLiteral("website"), this)),
      m_email(Link(links.email, QStringLiteral("email"), this)) {
    setObjectName(QStringLiteral("about"));
    setWindowTitle(QString(23, QLatin1Char(' ')) + QStringLiteral("About Kelvora3"));
    setModal(true);
    setFont(WindowFont(false));
    auto* title = new QLabel(QStringLiteral("Ostrana VFD Module Utility Software Ver 3.1.8"), this);
    title->setFont(WindowFont(true));
    title->setAlignment(Qt::AlignCenter);
    auto* desk = new QLabel(QStringLiteral("Help Desk Email:"), this);
    auto* mailRow = new QHBoxLayout;
    mailRow->addStretch();
    mailRow->addWidget(desk);
    mailRow->addWidget(m_email);
    mailRow->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_website, &QLabel::linkActivated, this,
            [&prompts, links](const QString&) { prompts.openUrl(links.websiteUrl()); });
    connect(m_email, &QLabel::linkActivated, this,
            [&prompts, links](const QString&) { prompts.openUrl(links.contactUrl()); });
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(m_website);
    layout->addLayout(mailRow);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    // SetFixedSize holds the dialog at the layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace kv3
