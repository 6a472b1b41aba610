#pragma once
// The command library the CLI's run-list tests write their lists after:
// set variable, delay, jump, wait for input and a framed text (code 10).

namespace kv3::test {

inline constexpr const char* kRunLibrary =
    "/ CLI test library\r\n"
    "*1,Set variable,0,0,#1#2#3\r\n"
    "#1,DD,Variable,2,A,0,B,1,0\r\n"
    "#2,TB,New value,20,,,\r\n"
    "#3,TB,Operation,20,,,\r\n"
    "*2,Delay,0,0,#1\r\n"
    "#1,NB,Milliseconds,0,60000,100\r\n"
    "*3,Jump,0,0,#1\r\n"
    "#1,TB,Label,8,,,\r\n"
    "*7,Wait for input,0,0,#1#2#3#4#5#6#7#8#9#A#B#C#D\r\n"
    "#1,DD,Wait kind,2,Wait until found,0,Check once,1,0\r\n"
    "#2,DD,Source 1,2,Serial port,0,PC Keyboard,1,0\r\n"
    "#3,TB,Texts 1,40,!,#,\r\n"
    "#4,DD,Action 1,2,Jump to label,0,Continue,1,0\r\n"
    "#5,TB,Label 1,8,,,\r\n"
    "#6,DD,Source 2,2,Serial port,0,PC Keyboard,1,0\r\n"
    "#7,TB,Texts 2,40,!,#,\r\n"
    "#8,DD,Action 2,2,Jump to label,0,Continue,1,0\r\n"
    "#9,TB,Label 2,8,,,\r\n"
    "#A,DD,Source 3,2,Serial port,0,PC Keyboard,1,0\r\n"
    "#B,TB,Texts 3,40,!,#,\r\n"
    "#C,DD,Action 3,2,Jump to label,0,Continue,1,0\r\n"
    "#D,TB,Label 3,8,,,\r\n"
    "*10,Text,0,0,!02#1!03\r\n"
    "#1,TB,Text,10,!,#,Hi\r\n"
    "?\r\n";

}  // namespace kv3::test
