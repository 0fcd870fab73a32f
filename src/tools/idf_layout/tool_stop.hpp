// The one terminal exception of the tools: a stop that ends the whole program.
// Only main catches it; it shows the text on the console and returns 0.
#pragma once

#include <stdexcept>
#include <string>

namespace tools {

class ToolStop : public std::runtime_error {
public:
    explicit ToolStop(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tools
