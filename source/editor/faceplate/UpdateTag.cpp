#include "editor/faceplate/UpdateTag.h"

#include "presets/bar/PanelFont.h"
#include "presets/bar/PanelPalette.h"

UpdateTag::UpdateTag(UpdateCheck* updateCheck, juce::Typeface::Ptr tagTypeface)
    : check(updateCheck), typeface(std::move(tagTypeface))
{
    if (check == nullptr)
        return;

    // Only the first tag of the process starts the check; the others just read its result. A fresh
    // cache answers at once, so an editor opening then shows the tag from its first paint.
    check->startOnce();
    shownAvailable = check->isUpdateAvailable();

    if (!shownAvailable)
        startTimer(pollIntervalMs);
}

UpdateTag::~UpdateTag()
{
    stopTimer();
}

void UpdateTag::timerCallback()
{
    const auto available = check != nullptr && check->isUpdateAvailable();

    if (available != shownAvailable)
    {
        shownAvailable = available;
        repaint();
    }

    if (shownAvailable)
        stopTimer();
}

void UpdateTag::mouseMove(const juce::MouseEvent& e)
{
    pointerOverText = e.y >= textTop;
    repaint();
}

void UpdateTag::mouseEnter(const juce::MouseEvent& e)
{
    pointerOverText = e.y >= textTop;
    repaint();
}

void UpdateTag::mouseExit(const juce::MouseEvent&)
{
    pointerOverText = false;
    repaint();
}

void UpdateTag::mouseUp(const juce::MouseEvent& e)
{
    if (!e.mouseWasDraggedSinceMouseDown() && shownAvailable && e.y >= textTop && check != nullptr &&
        openDownloadPage)
        openDownloadPage(juce::URL(check->getDownloadPageUrl()));
}

bool UpdateTag::hitTest(int, int y)
{
    return shownAvailable && y >= textTop;
}

void UpdateTag::paint(juce::Graphics& g)
{
    if (!shownAvailable)
        return;

    const auto ink = juce::Colour(PanelPalette::amberInk);
    g.setColour(pointerOverText ? ink.brighter(0.25f) : ink);
    g.setFont(panelFontInPoints(typeface, 12.0f, 0.28f));
    g.drawText("UPDATE AVAILABLE", juce::Rectangle<int>(0, textTop, getWidth(), textHeight),
               juce::Justification::centredLeft, false);
}
