#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Image decoding, the image cache and typefaces expect JUCE's message manager to exist; one
// initialiser serves the whole editor test executable.
namespace
{
class EditorTestEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new EditorTestEnvironment);
} // namespace
