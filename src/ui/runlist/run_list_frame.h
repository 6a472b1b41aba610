#pragma once

#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "engine/hex_view.h"
#include "engine/verdict.h"
#include "ui/product/product_frame.h"
#include "ui/runlist/run_list_view.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

class DocumentEditor;
class IndicatorLight;
class RunListModel;
class WindowDialogs;

/// The title of the run list menu: "Line 5:Clear" for one row,
/// "Lines 3-6" for a block (numbers are line index + 1).
QString RunListMenuTitle(const LineRange& range, const std::string& commandName);

/// How a run's verdict shows beside the run list's caption: a word and its
/// colour; no word for a run that ended without one.
struct VerdictLook {
    QString word;
    QColor colour;
};
VerdictLook LookOfVerdict(RunVerdict::Kind kind);

/// The "Run List" frame (Frame2): Save, Save As and Export in its title
/// strip, the run list view, and the bottom strip with Run, Pause, Step,
/// Stop and the transmit and receive indicators. It carries out the run
/// list's editing commands through the DocumentEditor.
class RunListFrame : public StripFrame {
    Q_OBJECT
public:
    RunListFrame(DocumentEditor& editor, QWidget* parent = nullptr);

    RunListView* view() const { return m_view; }
    RunListModel* model() const { return m_model; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* saveAsButton() const { return m_saveAs; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* pauseButton() const { return m_pause; }
    QPushButton* stepButton() const { return m_step; }
    QPushButton* stopButton() const { return m_stop; }
    /// The transmit and receive indicator pictures (Image1, Image2).
    IndicatorLight* txIndicator() const { return m_tx; }
    IndicatorLight* rxIndicator() const { return m_rx; }
    QMenu* popup() const { return m_popup; }

    void applyLayout(const MainLayout& layout);

    // The editing commands, on the current row r or the selected block.
    void insertCommand(int commandIndex, TreeInsert where);
    void cut();
    void copy();
    void pasteAbove();
    void pasteBelow();
    void deleteSelection();
    void setSelectionEnabled(bool enabled);
    void editLabel();
    void editDescription();
    /// Selects a line and scrolls it into view (after an undo); a line past
    /// the end selects the last one.
    void showLine(int row) { select(row); }
    /// Shows the popup menu as a right press does.
    void showPopup(const QPoint& globalPos);

    /// The last run's verdict beside the caption ("Run List  PASSED"), or
    /// the caption alone.
    void showVerdict(const RunVerdict& verdict);

    /// Where the label and description dialogs come from (the window's).
    void setDialogs(WindowDialogs* dialogs) { m_dialogs = dialogs; }

signals:
    void runLineRequested(int row);
    void checksumRequested(kv3::ChecksumKind kind);
    /// A message for the status bar.
    void status(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void select(int row);
    int current() const;

    DocumentEditor& m_editor;
    RunListModel* m_model;
    RunListView* m_view;
    QPushButton* m_save;
    QPushButton* m_saveAs;
    QPushButton* m_export;
    QPushButton* m_run;
    QPushButton* m_pause;
    QPushButton* m_step;
    QPushButton* m_stop;
    QFrame* m_txFrame;
    QFrame* m_rxFrame;
    IndicatorLight* m_tx;
    IndicatorLight* m_rx;
    QMenu* m_popup;
    QAction* m_title;
    QAction* m_pasteAbove;
    QAction* m_pasteBelow;
    QAction* m_description;
    QList<QAction*> m_lineItems;  // the items that need a line
    WindowDialogs* m_dialogs = nullptr;
};

}  // namespace kv3
