// An allocator for large byte tables that start out zero: calloc hands back
// fresh zero pages from the system for blocks this large, so a vector made
// with it is neither cleared byte by byte nor touched before it is used.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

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
        void* block = std::calloc(count, sizeof(T));
        if (block == nullptr)
            std::abort();  // as operator new ends a program built without exceptions
        return static_cast<T*>(block);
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
