#pragma once

#include <QRect>

#include <array>

#include "comms/terminal.h"
#include "ui/common/twips.h"

namespace kv3 {

/// Heights of the frames' strips (Shape6, Shape9 and the monitors' strips).
inline constexpr int kStripHeight = 435;
/// Top of every frame's title strip inside its frame.
inline constexpr int kStripTop = 30;

/// One control of the Functions frame: where it goes and whether it shows.
struct Placed {
    QRect rect;
    bool visible = false;
};

/// What the layout of the Functions frame depends on.
struct ShowboxInput {
    int width = 0;   ///< F3W, twips
    int height = 0;  ///< F3H, twips
    FunctionMode mode = FunctionMode::Notes;
    bool snippetLabelEmpty = true;  ///< Label19's caption
    int sendFileWidth = 1035;       ///< the "Send File" button's width
};

/// The Functions frame laid out for one mode, all in twips inside the frame.
/// Controls the mode leaves alone keep `visible` false only where the mode
/// hides them; the progress bar's visibility belongs to the file sender.
struct ShowboxLayout {
    QRect titleStrip;                  ///< Shape6
    QRect caption;                     ///< "Functions :"
    std::array<QRect, 5> modeLabels;   ///< Label6, Label9, Label10, Label18, Label11 (by mode)
    std::array<QRect, 5> modeOptions;  ///< Option5, Option7, Option6, Option9, Option8 (by mode)
    QRect help;                        ///< Command6
    Placed notebox;
    bool noteboxReadOnly = true;
    Placed panel;                                   ///< background_shape
    Placed bottomStrip;                             ///< Shape9
    Placed lengthLabel;                             ///< Label1
    Placed sendFile;                                ///< Command5
    QRect progressBar;                              ///< ProgressBar1 (shown by the file sender)
    Placed snippetOpen, snippetSave, snippetClear;  ///< Command7, Command9, Command12
    Placed snippetLabel;                            ///< Label19
    std::array<Placed, 4> titleAndLines;            ///< Label21 .. Label24
    Placed snippetTable;                            ///< shpOutline: where the snippet table goes
};

/// `showbox`'s arithmetic for the Functions frame: twips in, rectangles out.
ShowboxLayout ComputeShowbox(const ShowboxInput& in);

/// A monitor frame (Frame5 or Frame6) laid out, in twips inside the frame.
struct MonitorFrameLayout {
    QRect strip;
    QRect viewBox;      ///< chkTXfill / chkRXfill, the frame's title
    QRect hexOption;    ///< Option1 / Option3
    QRect asciiOption;  ///< Option2 / Option4
    QRect clear;        ///< Txclr / Rxclr
    QRect box;          ///< txbox / rxbox
};

MonitorFrameLayout ComputeMonitorFrame(int width, int height);

}  // namespace kv3
