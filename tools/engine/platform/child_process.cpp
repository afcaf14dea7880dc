// The parts of child_process that do not depend on the system: the frames
// on the pipe and the task's input.
#include <cstring>
#include <stdexcept>

#include "core/errors.h"
#include "platform/child_frames.h"
#include "platform/child_process.h"

namespace tf1::engine::platform {

// Writes the tag, eight length bytes in the machine's own order, then the body, so a frame without
// a body takes 9 bytes. parse relies on exactly this layout.
void ChildReport::frame(char tag, const void* data, std::size_t size) {
    const std::uint64_t length = size;
    write_(&tag, 1);
    write_(reinterpret_cast<const char*>(&length), sizeof length);
    if (size > 0) write_(static_cast<const char*>(data), size);
}

void ChildReport::stage(const std::string& what) { frame(frames::kStage, what.data(), what.size()); }

void ChildReport::send(const std::vector<double>& values) {
    frame(frames::kData, values.data(), values.size() * sizeof(double));
}

// The empty stage replaces the last one named, and the end mark follows it; outcome accepts no
// data without that mark.
void ChildReport::done() {
    stage("");
    frame(frames::kDone, nullptr, 0);
}

void ChildReport::failed(const std::string& what) { frame(frames::kFailure, what.data(), what.size()); }

namespace frames {

// Walks the frames in order: a later stage or failure replaces the earlier one, data accumulates,
// and an unknown tag is stepped over by its length.
Received parse(const std::string& bytes) {
    Received r;
    std::size_t at = 0;
    while (at + 9 <= bytes.size()) {
        const char tag = bytes[at];
        std::uint64_t size = 0;
        std::memcpy(&size, bytes.data() + at + 1, sizeof size);
        // Subtracting keeps a huge length from overflowing the sum; the loop condition ensures
        // that at least 9 bytes remain.
        if (size > bytes.size() - at - 9) break;  // cut off by the child's end
        const char* body = bytes.data() + at + 9;
        const std::size_t length = static_cast<std::size_t>(size);
        if (tag == kStage) r.stage.assign(body, length);
        if (tag == kFailure) r.failure.assign(body, length);
        if (tag == kData) {
            const std::size_t first = r.data.size();
            r.data.resize(first + length / sizeof(double));
            // Copied rather than cast, because the body may not be aligned for double. Sending two
            // values makes a 25-byte frame, 16 of them copied here.
            std::memcpy(r.data.data() + first, body, length / sizeof(double) * sizeof(double));
        }
        if (tag == kDone) r.done = true;
        at += 9 + length;
    }
    return r;
}

std::vector<double> outcome(const Received& r, const std::string& exit_description) {
    // Tested before done, because a task that failed sends no end mark either and its own text
    // would be lost.
    if (!r.failure.empty()) throw std::runtime_error(r.failure);
    if (!r.done)
        throw PluginError("the plug-in's process ended in " + r.stage + " without a result (" + exit_description + ")");
    return r.data;
}

}  // namespace frames

void TaskInput::put(double v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }

// The count goes first, itself as a double, so number() can read it back: two values take 24
// bytes.
void TaskInput::put(const std::vector<double>& v) {
    put(static_cast<double>(v.size()));
    bytes_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
}

void TaskInput::put(const std::string& s) {
    put(static_cast<double>(s.size()));
    bytes_.append(s);
}

// at_ never passes the end, so the subtraction cannot wrap; a failed take leaves at_ where it was.
void TaskInputReader::take(void* out, std::size_t size) {
    if (size > bytes_.size() - at_) throw std::runtime_error("the child task's input is short");
    std::memcpy(out, bytes_.data() + at_, size);
    at_ += size;
}

double TaskInputReader::number() {
    double v = 0;
    take(&v, sizeof v);
    return v;
}

std::vector<double> TaskInputReader::numbers() {
    const double count = number();
    // Written as a negation so that NaN is refused too, and done before the allocation so that a
    // bad count cannot ask for more than the input holds.
    if (!(count >= 0 && count <= static_cast<double>((bytes_.size() - at_) / sizeof(double))))
        throw std::runtime_error("the child task's input is short");
    std::vector<double> v(static_cast<std::size_t>(count));
    if (!v.empty()) take(v.data(), v.size() * sizeof(double));
    return v;
}

// Here the count is in bytes, one per character, so "abc" was stored in 11 bytes.
std::string TaskInputReader::text() {
    const double count = number();
    if (!(count >= 0 && count <= static_cast<double>(bytes_.size() - at_)))
        throw std::runtime_error("the child task's input is short");
    std::string s(static_cast<std::size_t>(count), '\0');
    if (!s.empty()) take(s.data(), s.size());
    return s;
}

}  // namespace tf1::engine::platform
