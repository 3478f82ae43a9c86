#pragma once

// libjack's lock-free ring buffer, one reader and one writer, as the JACK client's threads
// hand data over through it. The library orders its reads and writes with memory barriers
// inside code that ThreadSanitizer does not see; under the sanitizer each call says so
// (every call acquires the ring before it and releases it after), so what passes through
// the ring is not taken for a race. Elsewhere the calls are libjack's own.

#include <cstddef>
#include <jack/ringbuffer.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
#endif

namespace tessivar::jack {

// A hand-over between threads that libjack orders: the side that takes calls Acquired
// before it reads, the side that gives calls Released after it wrote.
inline void Acquired([[maybe_unused]] const void *what)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(what));
#endif
}

inline void Released([[maybe_unused]] const void *what)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(what));
#endif
}

// The server runs the cycles of the clients of a graph one after another, ordered inside
// libjack, and they read one another's port buffers: a process callback holds a GraphCycle,
// so that in one process the sanitizer sees that order too.
inline char graphOrder = 0;
inline void CycleBegins()
{
    Acquired(&graphOrder);
}
inline void CycleEnds()
{
    Released(&graphOrder);
}
// CycleBegins and CycleEnds around a process callback's scope.
struct GraphCycle
{
    GraphCycle() { CycleBegins(); }
    ~GraphCycle() { CycleEnds(); }
    GraphCycle(const GraphCycle &) = delete;
    GraphCycle &operator=(const GraphCycle &) = delete;
};

template <class Call> auto OnRing(jack_ringbuffer_t *ring, Call call)
{
    Acquired(ring);
    struct Release
    {
        jack_ringbuffer_t *ring;
        ~Release() { Released(ring); }
    } release{ring};
    return call();
}

inline std::size_t RingWrite(jack_ringbuffer_t *ring, const void *data, std::size_t size)
{
    return OnRing(
        ring, [&] { return jack_ringbuffer_write(ring, static_cast<const char *>(data), size); });
}

inline std::size_t RingRead(jack_ringbuffer_t *ring, void *data, std::size_t size)
{
    return OnRing(ring,
                  [&] { return jack_ringbuffer_read(ring, static_cast<char *>(data), size); });
}

inline std::size_t RingPeek(jack_ringbuffer_t *ring, void *data, std::size_t size)
{
    return OnRing(ring,
                  [&] { return jack_ringbuffer_peek(ring, static_cast<char *>(data), size); });
}

inline void RingReadAdvance(jack_ringbuffer_t *ring, std::size_t size)
{
    OnRing(ring, [&] { jack_ringbuffer_read_advance(ring, size); });
}

inline std::size_t RingReadSpace(jack_ringbuffer_t *ring)
{
    return OnRing(ring, [&] { return jack_ringbuffer_read_space(ring); });
}

inline std::size_t RingWriteSpace(jack_ringbuffer_t *ring)
{
    return OnRing(ring, [&] { return jack_ringbuffer_write_space(ring); });
}

} // namespace tessivar::jack
