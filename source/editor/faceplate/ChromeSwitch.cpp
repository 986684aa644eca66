/*
 * The switch keeps two positions: the button's toggle state, which clicks, drags and the parameter
 * attachment change, and a drawn lever position that chases it. Any toggle change reaches
 * valueChanged, which starts the 8 ms timer only while the lever is away from its target. Each
 * tick moves the lever at most 0.25 toward its target and stops the timer on arrival. Painting
 * picks one square frame from the strip by lever position and draws it scaled round the slot's
 * centre.
 */
#include "editor/faceplate/ChromeSwitch.h"

#include <cmath>

ChromeSwitch::ChromeSwitch()
{
    // The toggle state changes through clicks, drags and the parameter attachment alike.
    getToggleStateValue().addListener(this);
    animateIfAway();
}

ChromeSwitch::~ChromeSwitch()
{
    // The listener comes off before the button's own teardown, and the timer is stopped so no
    // animation tick follows.
    getToggleStateValue().removeListener(this);
    stopTimer();
}

void ChromeSwitch::valueChanged(juce::Value&)
{
    animateIfAway();
}

void ChromeSwitch::animateIfAway()
{
    // The isTimerRunning check keeps a toggle during a running animation from restarting the
    // timer; the tick itself retargets.
    if (!juce::approximatelyEqual(leverPosition, targetPosition()) && !isTimerRunning())
        startTimer(frameIntervalMs);
}

void ChromeSwitch::setSlot(juce::Rectangle<float> slotArea)
{
    slot = slotArea;
    repaint();
}

void ChromeSwitch::setStrip(juce::Image stripImage)
{
    strip = std::move(stripImage);
    repaint();
}

void ChromeSwitch::setLeverPosition(float position)
{
    // Clamped to the lever's travel; if the new position differs from the toggle state's end, the
    // timer carries it back there.
    leverPosition = juce::jlimit(-1.0f, 1.0f, position);
    repaint();
    animateIfAway();
}

int ChromeSwitch::frameIndex() const
{
    if (!strip.isValid() || strip.getHeight() <= 0)
        return 0;

    // Frames are square and laid side by side, so a 720 x 80 strip holds 9 frames; a strip
    // narrower than two frames always shows frame 0.
    const auto frames = strip.getWidth() / strip.getHeight();

    if (frames < 2)
        return 0;

    // Maps -1..+1 onto the frame range: with 9 frames, -1 gives frame 0, 0 gives (1 / 2) * 8 = 4,
    // and +1 gives 8.
    const auto index =
        static_cast<int>(std::round((leverPosition + 1.0f) / 2.0f * static_cast<float>(frames - 1)));
    return juce::jlimit(0, frames - 1, index);
}

void ChromeSwitch::mouseDown(const juce::MouseEvent& e)
{
    dragged = false;
    // The button's own press handling only tracks the held-down look; the toggling is ours.
    juce::Button::mouseDown(e);
}

void ChromeSwitch::mouseDrag(const juce::MouseEvent& e)
{
    juce::Button::mouseDrag(e);
    const auto travel =
        isHorizontal() ? e.position.x - e.mouseDownPosition.x : e.position.y - e.mouseDownPosition.y;
    const auto d = static_cast<int>(std::round(travel));

    // Travel under 4 pixels along the axis leaves the press a click for mouseUp to handle.
    if (std::abs(d) < dragThreshold)
        return;

    dragged = true;

    // Positive travel means on; the state is set only when it differs, so one long drag notifies
    // once, and dragging back past the press point turns it off again.
    if (getToggleState() != (d > 0))
        setToggleState(d > 0, juce::sendNotificationSync);
}

void ChromeSwitch::mouseUp(const juce::MouseEvent& e)
{
    // A release toggles only if no drag happened and the pointer is still inside the hit area, so
    // a press dragged off and released elsewhere does nothing.
    if (!dragged && hitTest(juce::roundToInt(e.position.x), juce::roundToInt(e.position.y)))
        setToggleState(!getToggleState(), juce::sendNotificationSync);

    dragged = false;
    // The button's own mouseUp is not called, so the held-down look is cleared here.
    setState(isMouseOver(true) ? juce::Button::buttonOver : juce::Button::buttonNormal);
}

juce::Rectangle<float> ChromeSwitch::hitArea() const
{
    // The target reaches 18 pixels beyond the slot along its axis and 12 across it.
    return isHorizontal() ? slot.expanded(18.0f, 12.0f) : slot.expanded(12.0f, 18.0f);
}

bool ChromeSwitch::hitTest(int x, int y)
{
    return hitArea().contains(static_cast<float>(x), static_cast<float>(y));
}

void ChromeSwitch::timerCallback()
{
    const auto target = targetPosition();

    if (!juce::approximatelyEqual(leverPosition, target))
    {
        // Each tick moves at most stepPerFrame, so a full throw from -1 to +1 takes 8 ticks, or
        // about 64 ms at 8 ms per tick.
        leverPosition += juce::jlimit(-stepPerFrame, stepPerFrame, target - leverPosition);
        repaint();
    }

    // Checked again after the step so the timer stops on the very tick the lever arrives.
    if (juce::approximatelyEqual(leverPosition, target))
        stopTimer();
}

void ChromeSwitch::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    if (!strip.isValid() || strip.getHeight() <= 0)
        return;

    const auto side = strip.getHeight();
    const auto frame = strip.getClippedImage({frameIndex() * side, 0, side, side});
    // The drawn size is the frame side times 0.45 (an 80-pixel frame draws 36 wide); the
    // translation centres it on the slot.
    const auto drawn = static_cast<float>(side) * frameDrawScale;

    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // Slightly see-through while held down.
    g.setOpacity(shouldDrawButtonAsDown ? 0.92f : 1.0f);
    g.drawImageTransformed(frame,
                           juce::AffineTransform::scale(frameDrawScale)
                               .translated(slot.getCentre() - juce::Point<float>(drawn, drawn) * 0.5f));
}
