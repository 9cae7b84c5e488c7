#pragma once
// Runs the definition reader on a song message and captures what it prints.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "mml/Mml.h"

struct ParsedMml {
    MmlData data;
    std::string output; // everything after the "parsing mml...\n" line
};

inline ParsedMml parseMessage(ItModule& module, std::string message)
{
    module.messageLength = static_cast<int32_t>(message.size());
    module.message = std::move(message);
    testing::internal::CaptureStdout();
    MmlData data = parseMml(module);
    std::string output = testing::internal::GetCapturedStdout();
    const std::string banner = "parsing mml...\n";
    EXPECT_EQ(output.substr(0, banner.size()), banner);
    return {std::move(data), output.substr(std::min(banner.size(), output.size()))};
}

// The lines of a definition block, after a marker line.
inline ParsedMml parseBlock(ItModule& module, const std::string& lines)
{
    return parseMessage(module, "[[QUAVIN]]\r" + lines);
}

inline ParsedMml parseBlock(const std::string& lines)
{
    ItModule module;
    return parseBlock(module, lines);
}
