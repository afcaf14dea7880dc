// Memory placed flush against inaccessible pages, so that any access past
// either end of an array faults at once instead of passing unnoticed.
#pragma once

#include <cstddef>
#include <cstring>

namespace tf1::test {

enum class Flush { end, start };  // which end of the array touches a guard page
enum class Access { none, read_only, read_write };

std::size_t page_size();

// Sets the access of whole pages; [first, first + bytes) must be page-aligned.
void set_page_access(void* first, std::size_t bytes, Access access);

class GuardedRegion {
public:
    GuardedRegion(std::size_t bytes, Flush flush);
    ~GuardedRegion();
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    void* data() const { return data_; }
    // Changes the access of the pages that hold the array.
    void set_access(Access access);

private:
    char* base_ = nullptr;  // first guard page
    std::size_t inner_ = 0;  // bytes of accessible pages between the guards
    char* data_ = nullptr;
};

// An array of T of exactly `count` elements against a guard page.
template <class T>
class GuardedArray {
public:
    GuardedArray(std::size_t count, Flush flush)
        : region_(count * sizeof(T), flush), count_(count) {}
    T* data() const { return static_cast<T*>(region_.data()); }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) const { return data()[i]; }
    void assign(const T* from) { std::memcpy(data(), from, count_ * sizeof(T)); }
    void set_access(Access access) { region_.set_access(access); }

private:
    GuardedRegion region_;
    std::size_t count_;
};

}  // namespace tf1::test
