// What the stand-in tells the sanitizers. Without them, these are a plain copy and nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif
#ifdef __SANITIZE_THREAD__
#include <sanitizer/tsan_interface.h>

// The run-time library has these, but its header does not.
extern "C" {
using Annotation = void(const char* file, int line);
Annotation AnnotateIgnoreSyncBegin, AnnotateIgnoreReadsBegin, AnnotateIgnoreWritesBegin;
Annotation AnnotateIgnoreSyncEnd, AnnotateIgnoreReadsEnd, AnnotateIgnoreWritesEnd;
}
#endif

namespace kernel {

// A copy that races by design: a device's access to memory, or a read under a version counter.
__attribute__((no_sanitize("thread"))) inline void racing_copy(void* to, const void* from, size_t size)
{
#ifdef __SANITIZE_THREAD__
    for (size_t i = 0; i < size; ++i)
        static_cast<volatile uint8_t*>(to)[i] = static_cast<const volatile uint8_t*>(from)[i];
#else
    if (size != 0)
        std::memcpy(to, from, size);
#endif
}

// Whoever reads this word with acquire semantics has seen all that the caller did before.
inline void announce_release([[maybe_unused]] void* word)
{
#ifdef __SANITIZE_THREAD__
    __tsan_release(word);
#endif
}

// The caller has seen all that came before each release announced on this word.
inline void announce_acquire([[maybe_unused]] void* word)
{
#ifdef __SANITIZE_THREAD__
    __tsan_acquire(word);
#endif
}

// Hides a stretch of the stand-in's own bookkeeping from the thread sanitizer. To the sanitizer, two threads that pass
// through one of our mutexes are ordered, and where a real platform promises no such order that hides a driver's races.
// No driver code may run, and no driver memory be touched, while one of these lives.
class [[nodiscard]] Unobserved {
public:
    explicit Unobserved(bool hidden = true) : hidden_(hidden)
    {
#ifdef __SANITIZE_THREAD__
        annotate({AnnotateIgnoreSyncBegin, AnnotateIgnoreReadsBegin, AnnotateIgnoreWritesBegin});
#endif
    }
    Unobserved(const Unobserved&) = delete;
    ~Unobserved()
    {
#ifdef __SANITIZE_THREAD__
        annotate({AnnotateIgnoreSyncEnd, AnnotateIgnoreReadsEnd, AnnotateIgnoreWritesEnd});
#endif
    }

private:
    void annotate(std::initializer_list<void (*)(const char*, int)> annotations) const
    {
        for (const auto annotation : annotations) {
            if (hidden_)
                annotation(__FILE__, __LINE__);
        }
    }

    const bool hidden_;
};

// For memory that is kept in a pool instead of being freed.
inline void set_accessible([[maybe_unused]] void* memory, [[maybe_unused]] size_t size,
                           [[maybe_unused]] bool accessible)
{
#ifdef __SANITIZE_ADDRESS__
    (accessible ? __asan_unpoison_memory_region : __asan_poison_memory_region)(memory, size);
#endif
}

} // namespace kernel
