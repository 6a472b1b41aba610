#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "ui/common/colours.h"
#include "ui/snippets/snippet_table_layout.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace kv3 {

class SnippetSet;

/// The snippet table of Snippet mode, drawn inside its outline (the widget
/// is the outline): the header "Snippet Name" / "Output Data", one row of a
/// name cell, a data cell and "Send" per shown entry, the blank "<unnamed>"
/// row last, and the scroll bar `VScroll2`. Edits go straight into the
/// SnippetSet's table, which grows and shrinks by its own rules.
class SnippetTableView : public QWidget {
    Q_OBJECT
public:
    explicit SnippetTableView(SnippetSet& snippets, QWidget* parent = nullptr);

    /// `DrawSnippetTable`: lays the rows out again from the table.
    void DrawSnippetTable();
    /// After Open or Clear: the name column is measured again and the view
    /// starts at the top.
    void reload();
    /// Off while something else is being sent: no row's "Send" can be pressed.
    void setSendingAllowed(bool allowed);

    const SnippetTablePlaces& places() const { return m_places; }
    QScrollBar* scrollBar() const { return m_scroll; }
    /// The shown rows' controls, top to bottom.
    int shownRows() const { return static_cast<int>(m_rows.size()); }
    QLineEdit* nameBox(int shownRow) const;
    QLineEdit* dataBox(int shownRow) const;
    QPushButton* sendButton(int shownRow) const;

    static constexpr QRgb kCellColour = colours::kWindow;
    static constexpr QRgb kFocusColour = colours::kStrip;

signals:
    /// A row's "Send" with its edit-form data; the handler sends it before
    /// the click returns.
    void sendRequested(const std::string& data, const std::string& name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QLineEdit* name = nullptr;
        QLineEdit* data = nullptr;
        QPushButton* send = nullptr;
    };

    Row makeRow(int shownRow);
    void nameEdited(int shownRow, const QString& text);
    void dataEdited(int shownRow, const QString& text);
    void removeRows();
    void setCellColour(QLineEdit* box, QRgb colour);
    void updateSendButtons();
    int entryOf(int shownRow) const;
    int rowOf(const QObject* box) const;

    SnippetSet& m_snippets;
    SnippetTablePlaces m_places;
    int m_nameWidth = 0;
    bool m_drawing = false;  // `SnippetDrawing`
    bool m_sendingAllowed = true;
    QLabel* m_headerName = nullptr;
    QLabel* m_headerData = nullptr;
    QScrollBar* m_scroll = nullptr;
    std::vector<Row> m_rows;
};

}  // namespace kv3
