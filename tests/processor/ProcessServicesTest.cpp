#include "processor/WrenfoldStripAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Every instance a host creates reaches the one services object of the process, and with it one
// update check and one settings file: ten instances in a session make one request and agree on
// one window size.
TEST(ProcessServices, InstancesInAProcessShareOneServicesObject)
{
    WrenfoldStripAudioProcessor first, second;
    EXPECT_EQ(&first.getServices(), &second.getServices());
    EXPECT_EQ(&first.getServices().updateCheck(), &second.getServices().updateCheck());
    EXPECT_FALSE(first.getServices().updateCheck().hasStarted()) << "no editor has opened";

    // An instance given services of its own (as tests and tools do) uses those alone.
    const auto folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-services-test-" + juce::Uuid().toString());
    {
        SharedServices own(ServiceLocations{folder.getChildFile("Settings.xml"), "https://127.0.0.1:1",
                                            folder.getChildFile("update-check.txt")});
        WrenfoldStripAudioProcessor third({}, &own);
        EXPECT_EQ(&third.getServices(), &own);
        EXPECT_NE(&third.getServices(), &first.getServices());
        EXPECT_EQ(third.getServices().settings().getFile(), folder.getChildFile("Settings.xml"));
    }
    EXPECT_FALSE(folder.exists()) << "nothing was written without a change";
}
} // namespace
