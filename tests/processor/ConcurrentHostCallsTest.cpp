// Hosts call the state and program operations on threads of their own while the editor loads and
// saves presets on the message thread and the audio thread runs. This runs all of them at once for
// a few seconds. Besides the checks below, it is the test the ThreadSanitizer build runs.
#include "common/JuceTestEnvironment.h"
#include "processor/WrenfoldStripAudioProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "support/MessageLoop.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Problems found on any thread, reported on the test's own thread afterwards.
class Problems
{
public:
    void add(const juce::String& problem)
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (problems.size() < 20)
            problems.push_back(problem);
    }

    std::vector<juce::String> get()
    {
        const std::lock_guard<std::mutex> guard(lock);
        return problems;
    }

private:
    std::mutex lock;
    std::vector<juce::String> problems;
};

class ConcurrentHostCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay(48000.0, blockSize);

        for (const auto& p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p))
                ranges[ranged->getParameterID()] = ranged->getNormalisableRange();

        for (const auto& preset : processor.getPresetStore().getFactoryPresets())
            knownPresetNames.insert(preset.name);
        for (const auto* name : userPresetNames)
            knownPresetNames.insert(name);
        knownPresetNames.insert({});
    }

    void TearDown() override
    {
        processor.releaseResources();
        folder.deleteRecursively();
    }

    // A state as any host may receive it: complete, in range, naming a preset that exists.
    void checkState(const juce::MemoryBlock& block, Problems& problems) const
    {
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
        if (xml == nullptr || !xml->hasTagName("Parameters") || xml->getIntAttribute("stateVersion") != 8)
            return problems.add("state is not a version 8 state");

        if (knownPresetNames.count(xml->getStringAttribute("preset")) == 0)
            problems.add("state names an unknown preset: " + xml->getStringAttribute("preset"));
        const auto modified = xml->getStringAttribute("presetModified");
        if (modified != "0" && modified != "1")
            problems.add("presetModified is " + modified);

        std::set<juce::String> ids;
        for (auto* child : xml->getChildIterator())
        {
            const auto id = child->getStringAttribute("id");
            const auto value = child->getDoubleAttribute("value");
            const auto range = ranges.find(id);
            if (range == ranges.end() || !ids.insert(id).second)
                problems.add("unexpected or repeated PARAM " + id);
            else if (!std::isfinite(value) || value < range->second.start || value > range->second.end)
                problems.add(id + " out of range: " + juce::String(value));
        }
        if (ids.size() != ranges.size())
            problems.add("state has " + juce::String(static_cast<int>(ids.size())) + " parameters");
    }

    static constexpr int blockSize = 256;
    static constexpr const char* userPresetNames[] = {"User A", "User B", "User C"};

    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getChildFile("olvenmark-concurrent-" + juce::Uuid().toString());
    WrenfoldStripAudioProcessor processor{folder};
    std::map<juce::String, juce::NormalisableRange<float>> ranges;
    std::set<juce::String> knownPresetNames;
};
} // namespace

TEST_F(ConcurrentHostCalls, StateProgramsPresetsAndAudioRunTogether)
{
    const auto programs = processor.getNumPrograms();
    for (const auto* name : userPresetNames)
        ASSERT_TRUE(processor.getPresetStore().savePreset(name).wasOk());

    Problems problems;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0}, stateRoundTrips{0}, programChanges{0}, automationMoves{0};

    // The host's audio thread.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, blockSize);
            juce::MidiBuffer midi;
            juce::Random random(1);
            while (!stop)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample(c, i, random.nextFloat() * 0.5f - 0.25f);
                processor.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)))
                            problems.add("audio output is not finite");
                ++blocks;
            }
        });

    // A host thread saving and restoring the project, sometimes an older state of it.
    std::thread stateThread(
        [&]
        {
            std::vector<juce::MemoryBlock> saved;
            std::mt19937 random(2);
            while (!stop)
            {
                juce::MemoryBlock block;
                processor.getStateInformation(block);
                checkState(block, problems);
                saved.push_back(block);
                if (saved.size() > 16)
                    saved.erase(saved.begin());
                const auto& again = saved[std::uniform_int_distribution<size_t>(0, saved.size() - 1)(random)];
                processor.setStateInformation(again.getData(), static_cast<int>(again.getSize()));
                ++stateRoundTrips;
            }
        });

    // A host thread changing programs, and asking for them.
    std::thread programThread(
        [&]
        {
            std::mt19937 random(3);
            while (!stop)
            {
                processor.setCurrentProgram(std::uniform_int_distribution<int>(0, programs - 1)(random));
                const auto current = processor.getCurrentProgram();
                if (current < 0 || current >= programs || processor.getProgramName(current).isEmpty())
                    problems.add("current program " + juce::String(current));
                ++programChanges;
            }
        });

    // Host automation on yet another thread, switches included.
    std::thread automation(
        [&]
        {
            std::mt19937 random(4);
            const auto& all = processor.getParameters();
            while (!stop)
            {
                auto* p = all[std::uniform_int_distribution<int>(0, all.size() - 1)(random)];
                p->setValueNotifyingHost(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
                ++automationMoves;
                std::this_thread::yield();
            }
        });

    // This thread is the message thread: the preset bar loads, steps and saves.
    int presetOperations = 0;
    std::mt19937 random(5);
    const auto end = Clock::now() + std::chrono::seconds(3);
    auto& store = processor.getPresetStore();
    while (Clock::now() < end)
    {
        switch (std::uniform_int_distribution<int>(0, 4)(random))
        {
        case 0:
            store.loadFactoryPreset(std::uniform_int_distribution<int>(0, programs - 1)(random));
            break;
        case 1:
            if (!store.loadUserPreset(folder
                                          .getChildFile(juce::String(userPresetNames[presetOperations % 3]) +
                                                        PresetStore::fileExtension)
                                          .getFullPathName()))
                problems.add("a user preset did not load while it was being saved");
            break;
        case 2:
            store.stepPreset(presetOperations % 2 == 0 ? +1 : -1);
            break;
        case 3:
            if (!store.savePreset(userPresetNames[presetOperations % 3]).wasOk())
                problems.add("saving a user preset failed");
            break;
        default:
            store.isModified();
            store.getCurrentName();
            store.listAllPresets();
            break;
        }
        ++presetOperations;
    }

    stop = true;
    for (auto* thread : {&audio, &stateThread, &programThread, &automation})
        thread->join();

    for (const auto& problem : problems.get())
        ADD_FAILURE() << problem;

    // Every thread did its share.
    EXPECT_GT(blocks.load(), 10);
    EXPECT_GT(stateRoundTrips.load(), 10);
    EXPECT_GT(programChanges.load(), 10);
    EXPECT_GT(automationMoves.load(), 10);
    EXPECT_GT(presetOperations, 10);
    std::cout << "[ counts   ] " << blocks.load() << " blocks, " << stateRoundTrips.load()
              << " state round trips, " << programChanges.load() << " program changes, "
              << automationMoves.load() << " automation moves, " << presetOperations
              << " preset operations\n";

    // Once the threads are done and the message thread has caught up with the programs the host
    // threads sent, the processor is in one consistent state: what it saves restores exactly into
    // a new instance, and the preset operations behave as on a quiet processor.
    runMessageLoop(100);
    juce::MemoryBlock finalState;
    processor.getStateInformation(finalState);
    checkState(finalState, problems);

    WrenfoldStripAudioProcessor other{folder};
    other.setStateInformation(finalState.getData(), static_cast<int>(finalState.getSize()));
    for (int i = 0; i < processor.getParameters().size(); ++i)
    {
        // A state holds values in the parameters' own units, so a switch automation left between
        // its positions comes back at the position it reads as.
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(processor.getParameters()[i]);
        EXPECT_EQ(other.getParameters()[i]->getValue(), p->convertTo0to1(p->convertFrom0to1(p->getValue())))
            << p->getParameterID();
    }
    EXPECT_EQ(other.getPresetStore().getCurrentName(), processor.getPresetStore().getCurrentName());

    processor.setCurrentProgram(programs - 1);
    EXPECT_EQ(processor.getCurrentProgram(), programs - 1);
    EXPECT_FALSE(store.isModified());
    ASSERT_TRUE(store.loadUserPreset(folder.getChildFile("User A.olvenmark-preset").getFullPathName()));
    EXPECT_EQ(store.getCurrentName(), "User A");
    EXPECT_FALSE(store.isModified());
}

// While a program change tells the host about each parameter, the host may ask for the state on
// another thread (and wait for it). The store's lock must not be held across those calls, or the
// host's thread waits for the whole load, or forever if the host holds a lock of its own.
TEST_F(ConcurrentHostCalls, HostCanSaveTheStateWhileAProgramChangeTellsItAboutParameters)
{
    struct HostWaitingForState final : juce::AudioProcessorListener
    {
        explicit HostWaitingForState(juce::AudioProcessor& p) : processor(p) {}

        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
        {
            if (asker.joinable())
                return;
            asker = std::thread(
                [this]
                {
                    juce::MemoryBlock block;
                    processor.getStateInformation(block);
                    answered.signal();
                });
            answeredWhileTold = answered.wait(2000);
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        std::thread asker;
        juce::WaitableEvent answered;
        bool answeredWhileTold = false;
    } host(processor);

    processor.addListener(&host);
    processor.setCurrentProgram(7);
    processor.removeListener(&host);
    ASSERT_TRUE(host.asker.joinable()) << "the program change told the host nothing";
    host.asker.join();

    EXPECT_TRUE(host.answeredWhileTold);
    EXPECT_EQ(processor.getCurrentProgram(), 7);
}
