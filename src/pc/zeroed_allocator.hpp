// An allocator for large byte tables that start out zero: calloc hands back
// fresh zero pages from the system for blocks this large, so a vector made
// with it is neither cleared byte by byte nor touched before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// As operator new does: while the allocation fails, the program's
// new-handler is asked to make room or end the program; with none it ends
// here.
template <class Allocate>
void* allocate_asking(Allocate allocate)
{
    for (;;) {
        if (void* block = allocate())
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            std::abort();
        handler();
    }
}

template <class T>
struct zeroed_allocator {
    using value_type = T;

    zeroed_allocator() = default;
    template <class U>
    zeroed_allocator(const zeroed_allocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        return static_cast<T*>(allocate_asking([count] { return std::calloc(count, sizeof(T)); }));
    }
    void deallocate(T* block, size_t) noexcept { std::free(block); }

    // Value-initialising an element is a no-op: calloc has zeroed it already.
    // That holds only for storage fresh from allocate(): a vector made with
    // this allocator must only grow, never shrink and grow again in place
    // (after clear() or a smaller resize, make a new vector instead).
    template <class U>
    void construct(U*) noexcept
    {
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const zeroed_allocator<U>&) const noexcept
    {
        return true;
    }
};

// The same for a table that is written whole as soon as it is made (a FAT
// read from the disk): malloc, and elements left as the heap had them
// rather than cleared first only to be overwritten.
template <class T>
struct unfilled_allocator {
    using value_type = T;

    unfilled_allocator() = default;
    template <class U>
    unfilled_allocator(const unfilled_allocator<U>&) noexcept
    {
    }

    T* allocate(size_t count)
    {
        return static_cast<T*>(allocate_asking([count] { return count == 0 ? std::malloc(1) : std::malloc(count * sizeof(T)); }));
    }
    void deallocate(T* block, size_t) noexcept { std::free(block); }

    template <class U>
    void construct(U* place) noexcept
    {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const unfilled_allocator<U>&) const noexcept
    {
        return true;
    }
};

// A block of bytes of a fixed size that starts out zero, from calloc. A
// vector of the same size value-initialises its elements one call at a
// time wherever nothing is inlined (the sanitizer and fuzz builds), which
// for the PC's memory is more than a million calls; making a block touches
// no byte in any build.
class zeroed_block {
public:
    explicit zeroed_block(size_t size) : bytes_(zeroed_allocator<uint8_t>().allocate(size)), size_(size) {}
    zeroed_block(const zeroed_block& other) : zeroed_block(other.size_)
    {
        std::memcpy(bytes_, other.bytes_, size_);
    }
    zeroed_block(zeroed_block&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    zeroed_block& operator=(zeroed_block other) noexcept
    {
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~zeroed_block() { std::free(bytes_); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t at) { return bytes_[at]; }
    const uint8_t& operator[](size_t at) const { return bytes_[at]; }
    bool operator==(const zeroed_block& other) const
    {
        return size_ == other.size_ && (size_ == 0 || std::memcmp(bytes_, other.bytes_, size_) == 0);
    }

private:
    uint8_t* bytes_;
    size_t size_;
};
