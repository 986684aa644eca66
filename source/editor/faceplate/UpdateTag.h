#pragma once

#include "settings/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// "UPDATE AVAILABLE", printed on the faceplate under the serial number once the process's update
// check knows of a newer version; clicking it opens the product's download page. Creating the
// first tag of the process starts the check. Until there is something to show, and above its
// text line, the tag lets every click through to the faceplate.
class UpdateTag : public juce::Component, private juce::Timer
{
public:
    static constexpr int textTop = 22; // the text line is (0, 22, width, 20)
    static constexpr int textHeight = 20;
    static constexpr int pollIntervalMs = 1000;

    // `check` may be null (no check in this process): the tag then never shows anything.
    UpdateTag(UpdateCheck* check, juce::Typeface::Ptr typeface);
    ~UpdateTag() override;

    bool isShowingUpdate() const { return shownAvailable; }

    // Opens the download page; the default asks the system's browser.
    std::function<void(const juce::URL&)> openDownloadPage = [](const juce::URL& url)
    { url.launchInDefaultBrowser(); };

    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics&) override;

    // Polls the check's result; stops polling once the tag shows.
    void timerCallback() override;

private:
    UpdateCheck* check;
    juce::Typeface::Ptr typeface;
    bool shownAvailable = false;
    bool pointerOverText = false; // the pointer is over the text line: the ink brightens

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UpdateTag)
};
