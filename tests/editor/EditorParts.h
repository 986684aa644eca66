#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>
#include <vector>

// The tests reach the window's parts as anything else would: through the component tree, by the
// component ID each part carries (EditorPartIds, or a control's parameter ID).

// The first component below root (or root itself) with this ID that is a Part, or nullptr.
template <typename Part> Part* findPart(juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        if (auto* part = dynamic_cast<Part*>(&root))
            return part;

    for (auto* child : root.getChildren())
        if (auto* part = findPart<Part>(*child, id))
            return part;

    return nullptr;
}

// A part every window has; a test that finds it missing fails with the ID instead of crashing.
template <typename Part> Part& part(juce::Component& root, const juce::String& id)
{
    if (auto* found = findPart<Part>(root, id))
        return *found;

    throw std::runtime_error("the window has no part \"" + id.toStdString() + "\" of that kind");
}

// Every component below root that is a Part, in the order the tree holds them.
template <typename Part> std::vector<Part*> allParts(juce::Component& root)
{
    std::vector<Part*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* part = dynamic_cast<Part*>(child))
            found.push_back(part);
        for (auto* below : allParts<Part>(*child))
            found.push_back(below);
    }
    return found;
}
