#pragma once

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "document/command_file.h"

namespace kv3::testing_util {

/// The lines of a command file joined with CR LF, as the writer ends them.
inline std::string CrLf(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) (out += line) += "\r\n";
    return out;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// Reads bytes into a fresh document; the test fails when the read does.
inline Document MustRead(const std::string& bytes, ReadResult* result = nullptr) {
    Document doc;
    ReadResult r = ReadCommandBytes(bytes, "test.kv3", doc);
    if (result) *result = r;
    return doc;
}

/// The small example library used by several tests.
inline std::string ExampleDefinitions() {
    return CrLf({"/ Demo library", "!TB,FFE0C0", "|Demo module", "Second line of the notes.|",
                 "*12,Clear display,0,1000,!0C", "'Clears the screen.", "*30,Cursor,0,0,!1F!24#1#2",
                 "#1,NBLH,X position,0,255,0", "#2,NBLH,Y position,0,63,0", "*31,Write text,0,0,#1",
                 "#1,TB,Text,40,!,#,Hello", "*40,Level,0,0,!1B!4C#1", "#1,DD,Level,3,Low,!01,Mid,!02,High,!03,1",
                 "*50,Icon,0,0,!1F!28#1", "#1,GB,Icon,8,8,V,0"}) +
           "?";
}

}  // namespace kv3::testing_util
