/*
 * Builds the run list frame's buttons, indicator lights and popup menu, and carries out the run
 * list's editing commands by calling DocumentEditor. Each command then calls select, which clamps
 * the row to the list and scrolls to it, so the view is left with a valid current line. The view's
 * menu, delete, label-edit and run-line signals are routed to the frame's commands or passed on as
 * the frame's own signals. The menu items that need a line are gathered in m_lineItems so
 * showPopup can enable them together. Label and description editing do nothing until setDialogs
 * has supplied m_dialogs.
 */
#include "ui/runlist/run_list_frame.h"

#include <QMouseEvent>

#include "comms/latin1.h"
#include "ui/common/indicator_light.h"
#include "ui/common/user_prompts.h"
#include "ui/edit/document_editor.h"
#include "ui/runlist/line_dialogs.h"
#include "ui/runlist/run_list_model.h"

namespace kv3 {

QString RunListMenuTitle(const LineRange& range, const std::string& commandName) {
    if (range.count() <= 1) return QStringLiteral("Line %1:").arg(range.row + 1) + Latin1Text(commandName);
    return QStringLiteral("Lines %1-%2").arg(range.first() + 1).arg(range.last() + 1);
}

VerdictLook LookOfVerdict(RunVerdict::Kind kind) {
    switch (kind) {
    case RunVerdict::Kind::Passed: return {QStringLiteral("PASSED"), QColor(0, 128, 0)};
    case RunVerdict::Kind::Failed: return {QStringLiteral("FAILED"), QColor(192, 0, 0)};
    case RunVerdict::Kind::TimedOut: return {QStringLiteral("TIMED OUT"), QColor(160, 80, 0)};
    case RunVerdict::Kind::Errored: return {QStringLiteral("ERROR"), QColor(160, 80, 0)};
    // Ended falls through to the empty look, and showVerdict takes an empty word to mean the plain
    // caption.
    case RunVerdict::Kind::Ended: break;
    }
    return {};
}

void RunListFrame::showVerdict(const RunVerdict& verdict) {
    const VerdictLook look = LookOfVerdict(verdict.kind);
    QLabel* caption = captionLabel();
    // The text, tooltip and accessible name are all reset, so none of them keeps describing the
    // previous run's verdict.
    if (look.word.isEmpty()) {
        caption->setText(QStringLiteral("Run List"));
        caption->setToolTip(QString());
        caption->setAccessibleName(QStringLiteral("Run List"));
    } else {
        // The caption is rich text. The two &nbsp; keep both spaces, which HTML would otherwise
        // collapse, and colour.name() gives the "#rrggbb" form CSS expects, so Passed shows "Run
        // List  PASSED" in green.
        caption->setText(QStringLiteral("Run List&nbsp;&nbsp;<span style=\"color:%1\">%2</span>")
                             .arg(look.colour.name(), look.word));
        const QString said = QString::fromStdString(DescribeVerdict(verdict));
        caption->setToolTip(QStringLiteral("The last run ") + said);
        caption->setAccessibleName(QStringLiteral("Run List, last run ") + said);
    }
    placeCaption();
}

RunListFrame::RunListFrame(DocumentEditor& editor, QWidget* parent)
    : StripFrame(QStringLiteral("Run List"), parent),
      m_editor(editor),
      m_model(new RunListModel(editor, this)),
      m_view(new RunListView(this)),
      m_save(
          StripButton(QStringLiteral("Save"), QStringLiteral("Command3"), QStringLiteral("Save the kv3 file"), this)),
      m_saveAs(StripButton(QStringLiteral("Save As"), QStringLiteral("Command4"),
                           QStringLiteral("Save as a new kv3 file"), this)),
      m_export(StripButton(QStringLiteral("Export"), QStringLiteral("Command11"),
                           QStringLiteral("Send run list to external device"), this)),
      m_run(StripButton(QStringLiteral("Run"), QStringLiteral("runlist"), {}, this)),
      m_pause(StripButton(QStringLiteral("Pause"), QStringLiteral("pause"), {}, this)),
      m_step(StripButton(QStringLiteral("Step"), QStringLiteral("singlestep"), {}, this)),
      m_stop(StripButton(QStringLiteral("Stop"), QStringLiteral("stopbut"), {}, this)),
      m_txFrame(new QFrame(this)),
      m_rxFrame(new QFrame(this)),
      m_tx(new IndicatorLight(IndicatorLight::Kind::Transmit, this)),
      m_rx(new IndicatorLight(IndicatorLight::Kind::Receive, this)),
      m_popup(new QMenu(this)) {
    setObjectName(QStringLiteral("Frame2"));
    m_view->setRunListModel(m_model);
    // All seven strip buttons start disabled.
    for (QPushButton* b : {m_save, m_saveAs, m_export, m_run, m_pause, m_step, m_stop}) b->setEnabled(false);
    for (QFrame* f : {m_txFrame, m_rxFrame}) f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Lowering both sunken frames puts them beneath their siblings in stacking order, so the
    // indicator lights, which have the same parent, draw over them wherever they overlap.
    m_txFrame->lower();
    m_rxFrame->lower();

    // The menu `popup`, its title item bold as the default item.
    m_popup->setObjectName(QStringLiteral("popup"));
    m_title = m_popup->addAction(QString());
    m_title->setObjectName(QStringLiteral("cname"));
    QFont bold = m_popup->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_popup->setDefaultAction(m_title);
    m_popup->addSeparator();
    // Creates one item, names it and connects it with the frame as context, so the connection goes
    // when the frame does. The item is returned so callers can collect or keep it.
    auto add = [this](QMenu* menu, const QString& text, const QString& name, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    // Only items that need a line join m_lineItems. The paste items and Edit Description are left
    // out because showPopup enables them by their own tests.
    m_lineItems << add(m_popup, QStringLiteral("Cut"), QStringLiteral("popupcut"), [this] { cut(); });
    m_lineItems << add(m_popup, QStringLiteral("Copy"), QStringLiteral("popupcopy"), [this] { copy(); });
    m_pasteAbove =
        add(m_popup, QStringLiteral("Paste Above"), QStringLiteral("popuppasteabove"), [this] { pasteAbove(); });
    m_pasteBelow =
        add(m_popup, QStringLiteral("Paste Below"), QStringLiteral("popuppastebelow"), [this] { pasteBelow(); });
    m_pasteAbove->setEnabled(false);
    m_pasteBelow->setEnabled(false);
    m_lineItems << add(m_popup, QStringLiteral("Delete"), QStringLiteral("popupdelete"), [this] { deleteSelection(); });
    m_popup->addSeparator();
    QMenu* checksum = m_popup->addMenu(QStringLiteral("Checksum"));
    checksum->setObjectName(QStringLiteral("popupcsum"));
    // The submenu's own action is listed, so disabling it greys out the whole Checksum submenu.
    m_lineItems << checksum->menuAction();
    add(checksum, QStringLiteral("XOR"), QStringLiteral("popupcsumxor"),
        [this] { emit checksumRequested(ChecksumKind::Xor); });
    add(checksum, QStringLiteral("Sum"), QStringLiteral("popupcsumsum"),
        [this] { emit checksumRequested(ChecksumKind::Sum); });
    // Kept apart from m_lineItems: showPopup enables it only when exactly one row is selected.
    m_description = add(m_popup, QStringLiteral("Edit Description..."), QStringLiteral("popupalias"),
                        [this] { editDescription(); });
    m_lineItems << add(m_popup, QStringLiteral("Add/edit label"), QStringLiteral("popuplabel"),
                       [this] { editLabel(); });
    m_popup->addSeparator();
    m_lineItems << add(m_popup, QStringLiteral("Enable"), QStringLiteral("popupenable"),
                       [this] { setSelectionEnabled(true); });
    m_lineItems << add(m_popup, QStringLiteral("Disable"), QStringLiteral("popupdisable"),
                       [this] { setSelectionEnabled(false); });
    m_popup->addSeparator();
    // Runs only the current row, never the block, and does nothing when there is no current row.
    m_lineItems << add(m_popup, QStringLiteral("Run Line"), QStringLiteral("popuprl"), [this] {
        if (current() >= 0) emit runLineRequested(current());
    });

    connect(m_view, &RunListView::menuRequested, this, &RunListFrame::showPopup);
    // Focus goes back to the view only if it is still shown; the view is hidden while the list is
    // empty.
    connect(m_view, &RunListView::deleteRequested, this, [this] {
        deleteSelection();
        if (m_view->isVisible()) m_view->setFocus();
    });
    // The row argument is ignored because editLabel always works on the current row.
    connect(m_view, &RunListView::labelEditRequested, this, [this](int) { editLabel(); });
    // Forwarded signal to signal, so listeners connect to the frame alone.
    connect(m_view, &RunListView::runLineRequested, this, &RunListFrame::runLineRequested);
}

// Callers treat a negative value as "no current line".
int RunListFrame::current() const { return m_view->range().row; }

// An empty list clears the selection. Otherwise the row is clamped: with 5 lines, select(7) picks
// row 4 and select(-1) picks row 0, so deleting the tail lands on the new last line.
void RunListFrame::select(int row) {
    const int n = m_editor.lineCount();
    if (n == 0) {
        m_view->selectRow(-1);
        return;
    }
    row = std::clamp(row, 0, n - 1);
    m_view->selectRow(row);
    // The view scrolls to column 1 of the row, the description cell.
    m_view->scrollTo(m_model->index(row, 1));
}

void RunListFrame::showPopup(const QPoint& globalPos) {
    const LineRange range = m_view->range();
    const bool hasLine = range.row >= 0 && range.row < m_editor.lineCount();
    for (QAction* a : m_lineItems) a->setEnabled(hasLine);
    // The paste items depend only on the clipboard, so lines can be pasted into a list that has no
    // line.
    m_pasteAbove->setEnabled(m_editor.hasClipboard());
    m_pasteBelow->setEnabled(m_editor.hasClipboard());
    if (!hasLine) {
        // An emptied list can still take the lines that were cut from it.
        m_title->setText(QStringLiteral("Run List"));
        m_description->setEnabled(false);
        m_popup->popup(globalPos, m_title);
        return;
    }
    const RunLine& line = m_editor.doc().runList[static_cast<std::size_t>(range.row)];
    const auto& lib = m_editor.doc().library;
    const std::string name = line.commandIndex >= 0 && static_cast<std::size_t>(line.commandIndex) < lib.size()
                                 ? lib[static_cast<std::size_t>(line.commandIndex)].name
                                 : std::string();
    m_title->setText(RunListMenuTitle(range, name));
    // A description belongs to one line, so the item is disabled for a block.
    m_description->setEnabled(range.count() == 1);
    m_popup->popup(globalPos, m_title);
}

// The new line is built before any insert, from commandIndex alone.
void RunListFrame::insertCommand(int commandIndex, TreeInsert where) {
    RunLine line = m_editor.newLine(commandIndex);
    const int n = m_editor.lineCount();
    const int r = current();
    // An empty list, or one with no current row, has the line appended: with 3 lines and r = -1,
    // it is inserted at 3 and row 3 is selected.
    if (n == 0 || r < 0) {
        m_editor.insertLines(n, {std::move(line)});
        select(n);
        return;
    }
    switch (where) {
    case TreeInsert::Above:
        // Inserting at r pushes the old row r down, so the new line takes row r.
        m_editor.insertLines(r, {std::move(line)});
        select(r);
        break;
    case TreeInsert::Below:
        m_editor.insertLines(r + 1, {std::move(line)});
        select(r + 1);
        break;
    case TreeInsert::Replace:
        // Replace swaps the line in place; the row count does not change.
        m_editor.replaceLine(r, std::move(line));
        select(r);
        break;
    }
}

void RunListFrame::copy() {
    const LineRange range = m_view->range();
    // first() and last() give the block's ordered bounds whichever end is current.
    if (range.row >= 0) m_editor.copyLines(range.first(), range.last());
}

void RunListFrame::cut() {
    // The copy must come first, because deleteSelection removes the lines and moves the selection.
    copy();
    deleteSelection();
}

void RunListFrame::deleteSelection() {
    const LineRange range = m_view->range();
    if (range.row < 0) return;
    m_editor.removeLines(range.first(), range.last());
    // select clamps, so removing the last lines selects the new last row, and an emptied list
    // clears the selection.
    select(range.first());
}

void RunListFrame::pasteAbove() {
    // With no current row, the paste goes to row 0. The min with lineCount keeps the insert
    // position inside the list.
    const int r = std::max(0, current());
    const PasteResult result = m_editor.paste(std::min(r, m_editor.lineCount()));
    if (result.dropped > 0)
        emit status(QStringLiteral("%1 copied line(s) left out: this file has no command with their code.")
                        .arg(result.dropped));
    // The selection moves only when something was inserted. Row r is where the pasted lines begin.
    if (result.inserted > 0) select(r);
}

void RunListFrame::pasteBelow() {
    const int r = current();
    // With no current row, the lines are appended at the end. Afterwards the old current row stays
    // selected, or row 0 when there was none.
    const PasteResult result = m_editor.paste(r < 0 ? m_editor.lineCount() : r + 1);
    if (result.dropped > 0)
        emit status(QStringLiteral("%1 copied line(s) left out: this file has no command with their code.")
                        .arg(result.dropped));
    if (result.inserted > 0) select(std::max(0, r));
}

void RunListFrame::setSelectionEnabled(bool enabled) {
    const LineRange range = m_view->range();
    if (range.row < 0) return;
    // The whole block is changed, but the reselect that follows collapses it to the current row.
    m_editor.setEnabled(range.first(), range.last(), enabled);
    select(range.row);
}

void RunListFrame::editLabel() {
    const int r = current();
    if (r < 0 || !m_dialogs) return;
    // An unset m_dialogs makes this a no-op.
    const auto text =
        m_dialogs->askLabel(window(), Latin1Text(m_editor.doc().runList[static_cast<std::size_t>(r)].label));
    // Cancel changes nothing, so the document stays as saved as it was.
    if (text) m_editor.setLabel(r, Latin1Bytes(text->left(LabelDialog::kMaxLength)));
    // Row r is selected again whether or not the dialog was cancelled, which collapses any block
    // to it.
    select(r);
}

void RunListFrame::editDescription() {
    const int r = current();
    if (r < 0 || !m_dialogs) return;
    const auto text = m_dialogs->askDescription(
        window(), Latin1Text(m_editor.doc().runList[static_cast<std::size_t>(r)].description));
    if (text) m_editor.setDescription(r, Latin1Bytes(*text));
    select(r);
}

// The event position is in frame coordinates, as is the child view's geometry, so the two compare
// directly. A disabled view gets no menu.
void RunListFrame::mousePressEvent(QMouseEvent* event) {
    // The view is hidden while the list is empty; its place still has the menu.
    if (event->button() == Qt::RightButton && !m_view->isVisible() && m_view->isEnabled() &&
        m_view->geometry().contains(event->position().toPoint())) {
        showPopup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    // Every other press takes StripFrame's usual handling.
    StripFrame::mousePressEvent(event);
}

void RunListFrame::applyLayout(const MainLayout& l) {
    // fileButtons index 0 to 2 is Save, Save As and Export; runButtons index 0 to 3 is Run, Pause,
    // Step and Stop.
    setBottomStrip(l.runStrip);
    m_save->setGeometry(ToPixels(l.fileButtons[0]));
    m_saveAs->setGeometry(ToPixels(l.fileButtons[1]));
    m_export->setGeometry(ToPixels(l.fileButtons[2]));
    m_view->setGeometry(ToPixels(l.runList));
    // Whether the view shows comes from the layout, not from this frame.
    m_view->setVisible(l.runListVisible);
    m_run->setGeometry(ToPixels(l.runButtons[0]));
    m_pause->setGeometry(ToPixels(l.runButtons[1]));
    m_step->setGeometry(ToPixels(l.runButtons[2]));
    m_stop->setGeometry(ToPixels(l.runButtons[3]));
    m_txFrame->setGeometry(ToPixels(l.txIndicatorFrame));
    m_rxFrame->setGeometry(ToPixels(l.rxIndicatorFrame));
    m_tx->setGeometry(ToPixels(l.txIndicator));
    m_rx->setGeometry(ToPixels(l.rxIndicator));
}

}  // namespace kv3
