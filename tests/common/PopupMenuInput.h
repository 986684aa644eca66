#pragma once

#include "support/MessageLoop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <vector>

// Popup menus driven from the keyboard, as a user could: the framework's menu windows sit on the
// desktop, named "menu", the newest one being the open submenu.
inline std::vector<juce::Component*> visibleMenuWindows()
{
    std::vector<juce::Component*> menus;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu" && c->isVisible())
            menus.push_back(c);
    return menus;
}

inline juce::Component* newestMenuWindow()
{
    const auto menus = visibleMenuWindows();
    return menus.empty() ? nullptr : menus.back();
}

inline bool waitForMenuWindow()
{
    return runMessageLoopUntil([] { return newestMenuWindow() != nullptr; });
}

// Opens a menu and sends it keys (each to the newest menu window), the last one normally choosing
// an item. A menu closes itself when the process loses the keyboard focus, which parallel test
// processes on one display take from each other; a menu that closes before its last key is
// opened again. `open` must leave the window ready to open it (the focus on one of its components).
// Returns whether every key reached a menu.
inline bool chooseFromMenu(const std::function<void()>& open, std::initializer_list<int> keyCodes)
{
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoop(10);
        open();

        if (!waitForMenuWindow())
            continue;

        bool everyKeyArrived = true;
        for (const auto keyCode : keyCodes)
        {
            auto* menu = newestMenuWindow();
            if (menu == nullptr)
            {
                everyKeyArrived = false;
                break;
            }
            menu->keyPressed(juce::KeyPress(keyCode));
            runMessageLoop(10);
        }

        if (everyKeyArrived)
            return true;
    }
    return false;
}
