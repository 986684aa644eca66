#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The panel: the faceplate picture, whatever the editor paints on it under the controls (the
// rings), then over the controls what it paints there (the drag labels) and the lamp light that
// falls on everything. Every faceplate control is its child, in faceplate coordinates.
class FaceplatePanel : public juce::Component
{
public:
    explicit FaceplatePanel(juce::Image backgroundImage);

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;

    std::function<void(juce::Graphics&)> paintCallback, overlayCallback;

private:
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE(FaceplatePanel)
};
