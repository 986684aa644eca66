#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The panel: the faceplate picture, then over the controls what the editor paints there (the drag
// labels) and the lamp light that falls on everything. Every faceplate control is its child, in
// faceplate coordinates, as are the layers the editor paints under them (the rings).
class FaceplatePanel : public juce::Component
{
public:
    explicit FaceplatePanel(juce::Image backgroundImage);

    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;

    std::function<void(juce::Graphics&)> overlayCallback;

private:
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE(FaceplatePanel)
};
