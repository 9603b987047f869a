// Owning holders, so that every early return releases what a function holds: the one cleanup
// idiom of the core. A pointer is held by owned<T, free_function>; a handle that is a value (a
// host file, a byte source) by owned_value<T, release_function>. Both give the resource up with
// release() when ownership passes on.
#pragma once

#include "platform/alloc.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <utility>

// The deleter of owned<>: calls the resource's own free function.
template <auto Free>
struct free_with {
    template <class T>
    void operator()(T* resource) const
    {
        Free(resource);
    }
};

template <class T, auto Free>
using owned = std::unique_ptr<T, free_with<Free>>;

using mem_deleter = free_with<mem_free>;

// A block from mem_alloc, given back with mem_free.
template <class T>
using mem_ptr = owned<T, mem_free>;

template <class T>
mem_ptr<T> mem_alloc_owned(std::size_t size)
{
    return mem_ptr<T>(static_cast<T*>(mem_alloc(size)));
}

// A product of an element count and size that fits size_t, or false.
inline bool array_bytes(std::uint64_t count, std::size_t element, std::size_t* out_bytes)
{
    if (count > SIZE_MAX / element)
        return false;
    *out_bytes = static_cast<std::size_t>(count) * element;
    return true;
}

// A C stream whose close result nobody needs.
inline void stream_close(std::FILE* stream)
{
    std::fclose(stream);
}
using stream_ptr = owned<std::FILE, stream_close>;

// A resource held by value, released by `Release` (taking the value, or a pointer to it) unless
// release() gave it up first.
template <class T, auto Release>
class owned_value {
public:
    owned_value() = default;
    explicit owned_value(T value) : value_(value), held_(true) {}
    owned_value(const owned_value&) = delete;
    owned_value& operator=(const owned_value&) = delete;
    ~owned_value() { reset(); }

    T& get() { return value_; }
    const T& get() const { return value_; }
    bool held() const { return held_; }

    // Takes `value` in, releasing what was held before.
    void reset(T value)
    {
        reset();
        value_ = value;
        held_ = true;
    }
    void reset()
    {
        if (!held_)
            return;
        held_ = false;
        if constexpr (std::is_invocable_v<decltype(Release), T*>)
            Release(&value_);
        else
            Release(value_);
    }
    T release()
    {
        held_ = false;
        return value_;
    }

private:
    T value_{};
    bool held_ = false;
};
