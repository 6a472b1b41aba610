#pragma once

#include <QDialog>
#include <QLabel>

#include "ui/common/links.h"

namespace kv3 {

class UserPrompts;

/// The About box (`about`): the program line in bold, the maker's web site
/// and the help desk e-mail as links opened through the desktop, and OK.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    AboutDialog(const Links& links, UserPrompts& prompts, QWidget* parent = nullptr);
    QLabel* websiteLink() const { return m_website; }
    QLabel* emailLink() const { return m_email; }

private:
    QLabel* m_website;
    QLabel* m_email;
};

}  // namespace kv3
