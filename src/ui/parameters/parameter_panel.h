#pragma once

#include <QList>

#include <optional>
#include <vector>

#include "ui/parameters/parameter_files.h"
#include "ui/parameters/parameter_layout.h"
#include "ui/parameters/parameter_writeback.h"
#include "ui/window/strip_frame.h"

class QPlainTextEdit;
class QScrollBar;

namespace kv3 {

class AppServices;
class BitmapGrid;
class ParameterSurface;

/// The "Parameters" frame (`Frame4`): one editing row per parameter of the
/// selected run line, the busy times in its caption (`Label5`) and the
/// command's notes at its foot. Rows are rebuilt from the document on every
/// change of line, size, scroll position or undo; every value the user edits
/// goes to the DocumentEditor as one undo step (typing into one box merges
/// until the focus leaves it). Each row widget carries its parameter's index
/// in the property "paramIndex" and its caption as accessible name.
class ParameterPanel : public StripFrame {
    Q_OBJECT
public:
    /// Reads the remembered "BMPpath" and "INCpath" from the settings.
    explicit ParameterPanel(AppServices& services, QWidget* parent = nullptr);

    /// Rebuilds every row for run line `line` (-1 when the list is empty).
    /// Does nothing while no document is open or the window is minimised.
    void buildParameterPanel(int line);
    /// Removes the built rows and hides the notes.
    void clearParameterPanel();
    /// White boxes with black text for every shown number and text box.
    void resetParameterBoxColours();
    /// The "..." button of an FP row: asks for a file and stores its path.
    void pickParameterFile(int param);
    /// The "Open" button of an FP row: the desktop opens the stored file; a
    /// relative path is taken from the command file's folder.
    void openParameterFile(int param);

    /// The run line the rows serve; -1 for none.
    int line() const { return m_line; }
    /// False while a build fills the widgets.
    bool panelReady() const { return m_ready; }
    const RememberedFiles& rememberedFiles() const { return m_remembered; }
    const ParameterPanelLayout& currentLayout() const { return m_layout; }
    ParameterSurface* surface() const { return m_surface; }
    QScrollBar* scrollBar() const { return m_scroll; }
    QPlainTextEdit* notes() const { return m_notes; }
    /// The widgets built for parameter `param`, caption label first; empty
    /// when the parameter has no row in this build.
    QList<QWidget*> rowWidgets(int param) const;

public slots:
    /// The selected run line changed: rebuild for it, unless a run is going on.
    void showLine(int line);
    /// Run control allows or forbids editing (`parpic`).
    void setSurfaceEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRow(const RunLine& line, const ParameterRowLayout& row);
    void store(int param, const std::optional<ParamWrite>& write, bool typing);
    void toggleGridCell(BitmapGrid* grid, int column, int row, bool on);
    void scrolled(int value);
    void paramChanged(int line, int param);
    void linesChanged(int first, int last);
    void listEdited();
    void remember(const FilePickPlan& plan, const QString& path);
    /// The line the rows serve, in the document; nullptr for none.
    RunLine* currentRunLine() const;
    template <class W>
    W* addRowWidget(W* widget, const char* name, int param, const QString& caption);

    AppServices& m_services;
    ParameterSurface* m_surface;
    QScrollBar* m_scroll;
    QPlainTextEdit* m_notes;
    std::vector<QWidget*> m_rowWidgets;
    ParameterPanelLayout m_layout;
    RememberedFiles m_remembered;
    int m_dropDownHeight = 0;
    int m_line = -1;
    bool m_ready = true;
    bool m_writing = false;
};

}  // namespace kv3
