#pragma once

#include <QDialog>
#include <QTableWidget>

#include "engine/validation.h"

namespace kv3 {

/// The errors dialog (`errors`): a fixed tool window listing the invalid
/// parameters (Line, Parameter, Error) with an OK button 90 twips under the
/// grid, captioned "1 error in the program list" or "N errors in the program list".
class ErrorsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ErrorsDialog(const ErrorList& list, QWidget* parent = nullptr);
    QTableWidget* grid() const { return m_grid; }

private:
    QTableWidget* m_grid;
};

}  // namespace kv3
