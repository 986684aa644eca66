#pragma once

#include "common/WindowTestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// A real top-level window (under Xvfb in CI) whose peer is fed synthesized mouse, wheel and key
// events, so controls see what a user's input would produce: the framework's own hit testing,
// drag tracking, double-click detection and keyboard focus all take part.
class TestWindow
{
public:
    explicit TestWindow(int width = 1600, int height = 720)
    {
        content.setBounds(0, 0, width, height);
        content.setOpaque(true);
        content.addToDesktop(0);
        content.setVisible(true);
    }

    ~TestWindow()
    {
        juce::ModifierKeys::currentModifiers = {};
        content.removeFromDesktop();
    }

    juce::Component& area() { return content; }

    juce::ComponentPeer& peer()
    {
        auto* p = content.getPeer();
        EXPECT_NE(p, nullptr);
        return *p;
    }

    // Positions are in the window's coordinates (the faceplate's, for controls placed at their
    // layout positions).
    void press(juce::Point<float> at, juce::ModifierKeys keys = {},
               juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
    {
        move(at, keys);
        send(at, keys.withFlags(button));
    }

    void dragTo(juce::Point<float> to, juce::ModifierKeys keys = {},
                juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
    {
        send(to, keys.withFlags(button));
    }

    // Drags in steps of at most 10 pixels, as a real mouse reports a movement.
    void dragBy(juce::Point<float> from, juce::Point<float> offset, juce::ModifierKeys keys = {})
    {
        const auto steps = juce::jmax(1, static_cast<int>(std::ceil(offset.getDistanceFromOrigin() / 10.0f)));

        for (int i = 1; i <= steps; ++i)
            dragTo(from + offset * (static_cast<float>(i) / static_cast<float>(steps)), keys);
    }

    void release(juce::Point<float> at, juce::ModifierKeys keys = {})
    {
        send(at, keys);
        // Leave time enough that the next press is not taken as part of a double-click.
        time += 1000;
    }

    void click(juce::Point<float> at, juce::ModifierKeys keys = {},
               juce::ModifierKeys::Flags button = juce::ModifierKeys::leftButtonModifier)
    {
        press(at, keys, button);
        release(at, keys);
    }

    void doubleClick(juce::Point<float> at, juce::ModifierKeys keys = {})
    {
        press(at, keys);
        send(at, keys);
        press(at, keys);
        send(at, keys);
        time += 1000;
    }

    void move(juce::Point<float> at, juce::ModifierKeys keys = {}) { send(at, keys); }

    void wheel(juce::Point<float> at, float deltaY, float deltaX = 0.0f, bool reversed = false,
               juce::ModifierKeys keys = {})
    {
        move(at, keys);
        juce::MouseWheelDetails details{};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        details.isReversed = reversed;
        details.isSmooth = false;
        details.isInertial = false;
        time += 50;
        juce::ModifierKeys::currentModifiers = keys;
        peer().handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, at, time, details);
        juce::ModifierKeys::currentModifiers = {};
    }

    // The X server's input focus is one for the whole display, and parallel test processes share
    // the display, so a focus change is retried until the window holds the focus long enough to
    // take it. Returns whether the component ended up focused.
    template <typename Attempt> bool retryFocus(juce::Component& target, Attempt&& attempt)
    {
        for (int i = 0; i < 200 && !target.hasKeyboardFocus(false); ++i)
        {
            attempt();

            if (!target.hasKeyboardFocus(false))
                juce::Thread::sleep(5);
        }

        return target.hasKeyboardFocus(false);
    }

    bool focus(juce::Component& target)
    {
        return retryFocus(target, [&] { target.grabKeyboardFocus(); });
    }

    bool key(const juce::KeyPress& keyPress)
    {
        juce::ModifierKeys::currentModifiers = keyPress.getModifiers();
        const auto used = peer().handleKeyPress(keyPress);
        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

private:
    void send(juce::Point<float> at, juce::ModifierKeys mods)
    {
        time += 5;
        juce::ModifierKeys::currentModifiers = mods;
        peer().handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time);
    }

    struct Content : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    };

    Content content;
    juce::int64 time = juce::Time::currentTimeMillis();
};

inline const juce::ModifierKeys shift{juce::ModifierKeys::shiftModifier};
inline const juce::ModifierKeys alt{juce::ModifierKeys::altModifier};
inline const juce::ModifierKeys command{juce::ModifierKeys::commandModifier};
