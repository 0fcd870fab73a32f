#include "frame/frame.hpp"

#include <istream>
#include <ostream>

namespace kelvaro {

Frame::Frame(std::unique_ptr<ConsoleScreen> screen, std::unique_ptr<Clock> clock, std::ostream& err,
             std::istream& in)
    : console(std::move(screen)), clock_(std::move(clock)), err_(&err), in_(&in) {}

}  // namespace kelvaro
