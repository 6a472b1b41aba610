#pragma once

#include <QDialog>
#include <QLineEdit>

namespace kv3 {

/// The label dialog `lab` ("Add/edit label"): one text box after "Label:",
/// cut to 8 characters as the user types, OK (also Enter) and Cancel.
class LabelDialog : public QDialog {
    Q_OBJECT
public:
    explicit LabelDialog(const QString& label, QWidget* parent = nullptr);
    QString text() const { return m_edit->text(); }
    QLineEdit* edit() const { return m_edit; }

    static constexpr int kMaxLength = 8;

private:
    QLineEdit* m_edit;
};

/// The description dialog `alias` ("Edit Description"): one text box after
/// "Name:" without a length limit, OK (also Enter) and Cancel.
class DescriptionDialog : public QDialog {
    Q_OBJECT
public:
    explicit DescriptionDialog(const QString& description, QWidget* parent = nullptr);
    QString text() const { return m_edit->text(); }
    QLineEdit* edit() const { return m_edit; }

private:
    QLineEdit* m_edit;
};

}  // namespace kv3
