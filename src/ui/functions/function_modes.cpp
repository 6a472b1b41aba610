/*
 * Maps each FunctionMode to its option caption and to the title and description texts written when
 * it is chosen, and turns the stored setting back into a mode.
 */
#include "ui/functions/function_modes.h"

namespace kv3 {

ModeTexts TextsOfMode(FunctionMode mode) {
    switch (mode) {
    // All optionals stay empty, so choosing Notes changes none of the labels.
    case FunctionMode::Notes: return {};
    case FunctionMode::HexView:
        return {"View HEX",
                {"View HEX mode shows the list of HEX values for the selected commands(s) in the run list.",
                 std::string(), std::nullopt}};
    case FunctionMode::Terminal:
        return {"Terminal",
                {"Terminal mode allows the user to send data to the target by typing on the keyboard. All data",
                 "sent and received is displayed in the transmit and receive windows. Files can also be sent",
                 "using the 'Send File' button."}};
    case FunctionMode::Snippet:
        return {"Snippets",
                {"Snippet mode allows the user to send small user defined strings of data to the target.",
                 "Snippet sets can be opened and saved or freely edited in the table below.", std::string()}};
    case FunctionMode::Program:
        return {"Program",
                {"Program mode allows a file to be selected and sent by clicking the 'Send File' button. The",
                 "program window displays messages from the programmer and allows the user to choose",
                 "options. Pressing F1 sends last file."}};
    }
    // Reached only for a value outside the enum's cases; the all-empty result changes nothing.
    return {};
}

const char* ModeCaption(FunctionMode mode) {
    switch (mode) {
    case FunctionMode::Notes: return "Notes";
    case FunctionMode::HexView: return "HEX view";
    case FunctionMode::Terminal: return "Terminal";
    case FunctionMode::Snippet: return "Snippet";
    case FunctionMode::Program: return "Program";
    }
    return "";
}

FunctionMode ModeFromSetting(int value) {
    // Stored values map by position, so 2 gives Terminal, while 7 or -1 give Notes.
    return value >= 0 && value <= 4 ? static_cast<FunctionMode>(value) : FunctionMode::Notes;
}

}  // namespace kv3
