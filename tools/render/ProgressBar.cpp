#include "ProgressBar.h"

#include <cstdio>
#include <iostream>
#include <string>

#if JUCE_WINDOWS
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{
bool stderrIsTerminal()
{
#if JUCE_WINDOWS
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}
} // namespace

ProgressBar::ProgressBar() : enabled(stderrIsTerminal()) {}

void ProgressBar::show(double fraction, const juce::String& note)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (!enabled || now - started < 1000.0 || (visible && now - lastDrawn < 100.0 && fraction < 1.0))
        return;
    constexpr int width = 40;
    fraction = juce::jlimit(0.0, 1.0, fraction);
    const auto filled = static_cast<int>(fraction * width + 0.5);
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(width - filled), '.') << "] "
              << static_cast<int>(fraction * 100.0 + 0.5) << "%" << (note.isEmpty() ? "" : " ") << note
              << "   " << std::flush;
    visible = true;
    lastDrawn = now;
}

void ProgressBar::clear()
{
    if (!visible)
        return;
    std::cerr << "\r" << std::string(72, ' ') << "\r" << std::flush;
    visible = false;
    lastDrawn = 0.0;
}

void ProgressBar::finish(const juce::String& note)
{
    if (!visible)
        return;
    lastDrawn = 0.0;
    show(1.0, note);
    std::cerr << "\n" << std::flush;
    visible = false;
}
