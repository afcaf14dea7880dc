// The pipe between a child task and its parent, shared by both halves of
// child_process: frames of a tag byte, a 64-bit length and the bytes.
#pragma once

#include <string>
#include <vector>

namespace tf1::engine::platform::frames {

constexpr char kStage = 'S', kData = 'D', kFailure = 'E', kDone = 'Z';

struct Received {
    std::vector<double> data;
    std::string stage = "the plug-in's code", failure;
    bool done = false;
};

// What the child sent; a frame cut off by the child's end is dropped.
Received parse(const std::string& bytes);

// The verdict once the child has ended, when it did not die of a fault and
// was not killed: the data, or an exception for a failure or a missing end.
std::vector<double> outcome(const Received& r, const std::string& exit_description);

}  // namespace tf1::engine::platform::frames
