#pragma once

#include "common/CommaDecimalLocale.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Parameters, timers and attachments expect JUCE's message manager to exist; one initialiser for
// the whole test executable provides it.
class JuceTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

inline ::testing::Environment* const juceTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceTestEnvironment);
