#include "editor/faceplate/InButton.h"

#include <cmath>
#include <utility>

InButton::InButton() = default;

void InButton::setButtonRect(juce::Rectangle<float> area)
{
    buttonRect = area;
    repaint();
}

void InButton::setPower(float newPower)
{
    newPower = juce::jlimit(0.0f, 1.0f, newPower);

    if (!juce::approximatelyEqual(std::exchange(power, newPower), newPower))
        repaint();
}

bool InButton::hitTest(int x, int y)
{
    return buttonRect.expanded(3.0f).contains(static_cast<float>(x), static_cast<float>(y));
}

void InButton::paintButton(juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto x = buttonRect.getX(), y = buttonRect.getY();
    const auto w = buttonRect.getWidth(), h = buttonRect.getHeight();
    // Every measure scales with the button: 1 at the sections' 40-pixel buttons.
    const auto u = juce::jlimit(0.3f, 1.0f, w / 40.0f);
    const auto lit = getToggleState() ? power : 0.0f;

    if (lit > 0.0f)
    {
        juce::Path glowShape;
        glowShape.addRoundedRectangle(x - 5.0f * u, y - 5.0f * u, w + 10.0f * u, h + 10.0f * u, 10.0f * u);
        juce::DropShadow(juce::Colour(0x0050a5ff).withAlpha(0.65f * lit), juce::roundToInt(16.0f * u), {})
            .drawForPath(g, glowShape);
    }

    g.setColour(juce::Colour(0xffaeb4bd));
    g.fillRoundedRectangle(buttonRect, 5.0f * u);

    const juce::Rectangle<float> cap(x + 2.0f * u, y + 2.0f * u, w - 4.0f * u, h - 4.0f * u);
    const auto capCorner = 3.0f * u;
    juce::Path capShape;
    capShape.addRoundedRectangle(cap, capCorner);

    g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xff37486a), cap.getY(),
                                                     juce::Colour(0xff1c293f), cap.getBottom()));
    g.fillPath(capShape);

    // The cap sits recessed in the bezel: a shadow falling from its top edge and a soft dark rim.
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(capShape);

        const auto strip = cap.withHeight(7.0f * u);
        g.setGradientFill(juce::ColourGradient::vertical(juce::Colours::black.withAlpha(0.6f), strip.getY(),
                                                         juce::Colours::transparentBlack, strip.getBottom()));
        g.fillRect(strip);

        for (int i = 0; i < 4; ++i)
        {
            const auto fi = static_cast<float>(i);
            g.setColour(juce::Colours::black.withAlpha(0.1625f * (1.0f - fi / 4.0f)));
            g.drawRoundedRectangle(cap.reduced(u * fi + 0.5f).translated(0.0f, u),
                                   juce::jmax(0.5f, capCorner - u * fi), u);
        }
    }

    if (lit > 0.0f)
    {
        g.beginTransparencyLayer(lit);

        const juce::Point<float> lampCentre(cap.getCentreX(), cap.getY() + 0.4f * cap.getHeight());
        juce::ColourGradient lamp(juce::Colour(0xffdcf2ff), lampCentre, juce::Colour(0xff1b5fd0),
                                  cap.getBottomRight(), true);
        lamp.addColour(0.5, juce::Colour(0xff4aa3ff));
        g.setGradientFill(lamp);
        g.fillPath(capShape);

        for (int i = 0; i < 6; ++i)
        {
            const auto fi = static_cast<float>(i);
            const auto fade = 1.0f - fi / 6.0f;
            g.setColour(juce::Colours::white.withAlpha(0.224f * fade * fade));
            g.drawRoundedRectangle(cap.reduced(u * fi + 0.5f), juce::jmax(0.5f, capCorner - u * fi), u);
        }

        g.endTransparencyLayer();
    }

    if (shouldDrawButtonAsDown)
    {
        g.setColour(juce::Colour(0x2e000000));
        g.fillPath(capShape);
    }
}
