#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

// Rendered pictures of controls go to $OLVENMARK_SNAPSHOT_DIR, or to "olvenmark-snapshots" in the
// temporary folder, as PNG files for a look by eye; the path of each is printed.
inline juce::File snapshotFolder()
{
    const auto env = juce::SystemStats::getEnvironmentVariable("OLVENMARK_SNAPSHOT_DIR", {});
    const auto folder =
        env.isNotEmpty()
            ? juce::File(env)
            : juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("olvenmark-snapshots");
    folder.createDirectory();
    return folder;
}

inline void writeSnapshot(const juce::Image& image, const juce::String& name)
{
    const auto file = snapshotFolder().getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(out.openedOk());
    juce::PNGImageFormat().writeImageToStream(image, out);
    std::cout << "snapshot: " << file.getFullPathName() << std::endl;
}
