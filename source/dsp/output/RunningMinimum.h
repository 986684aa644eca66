#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The smallest of the last `window` values pushed, in amortised constant time per value, so that a
// limiter's cost does not grow with its window (and with the sample rate). A monotonic deque: the
// entries kept are the values that can still become the minimum, in push order with rising values;
// an entry leaves at the front when it falls out of the window and at the back when a value no
// larger arrives. The deque lives in a ring sized at prepare, so pushing never allocates.
class RunningMinimum
{
public:
    // window >= 1. Allocates; then the window holds `window` copies of fill.
    void prepare(int windowSize, float fill)
    {
        window = windowSize < 1 ? 1 : windowSize;
        values.assign(static_cast<std::size_t>(window), fill);
        positions.assign(static_cast<std::size_t>(window), 0);
        reset(fill);
    }

    // The window forgets everything and holds `window` copies of fill: one entry stands for all of
    // them, since the newest copy is the last to leave and none can be the minimum without it.
    void reset(float fill)
    {
        position = 0;
        front = 0;
        count = 1;
        values[0] = fill;
        positions[0] = -1;
    }

    // Adds one value and returns the minimum of the last `window` values including it.
    float push(float value)
    {
        // The oldest value leaves the window as this one enters; at most one entry can, since
        // positions are consecutive. Leaving first keeps the deque within its ring.
        if (count > 0 && positions[static_cast<std::size_t>(front)] <= position - window)
        {
            front = wrap(front + 1);
            --count;
        }

        while (count > 0)
        {
            const int back = wrap(front + count - 1);
            if (values[static_cast<std::size_t>(back)] < value)
                break;
            --count;
        }

        const int slot = wrap(front + count);
        values[static_cast<std::size_t>(slot)] = value;
        positions[static_cast<std::size_t>(slot)] = position;
        ++count;
        ++position;
        return values[static_cast<std::size_t>(front)];
    }

    float minimum() const { return values[static_cast<std::size_t>(front)]; }
    int windowSize() const { return window; }

private:
    int wrap(int index) const { return index >= window ? index - window : index; }

    int window = 1;
    std::vector<float> values{1.0f};
    std::vector<std::int64_t> positions{-1};
    std::int64_t position = 0;
    int front = 0;
    int count = 1;
};
