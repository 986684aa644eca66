#pragma once

#include <juce_core/juce_core.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The LV2 bundle driven through the C interface itself, as a small host of one's own drives it:
// the rate it is instantiated at, parameter messages (patch:Set) with any float, and the state
// interface's string. JUCE's LV2 hosting cannot be made to send such things (it keeps rates and
// values inside their ranges), and hosts in the wild do.
namespace olvenmark::test
{
class RawLv2Plugin
{
public:
    // The port indices of the bundle's dsp.ttl: two audio inputs, two audio outputs, the control
    // atom input and output, latency, free-wheeling and enabled.
    enum Port : uint32_t
    {
        audioIn1 = 0,
        audioIn2 = 1,
        audioOut1 = 2,
        audioOut2 = 3,
        controlIn = 4,
        controlOut = 5,
        latencyOut = 6,
        freeWheeling = 7,
        enabled = 8
    };

    static constexpr int maxBlock = 512;

    RawLv2Plugin(const juce::String& bundle, const juce::String& uri) : bundlePath(bundle), pluginUri(uri)
    {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle h, const char* text)
        { return static_cast<RawLv2Plugin*>(h)->urid(text); };
        mapFeature = {LV2_URID__map, &map};
        boundedFeature = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
        options[0] = {
            LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urid(LV2_ATOM__Int),
            &maxBlockValue};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        optionsFeature = {LV2_OPTIONS__options, options.data()};
        features = {&mapFeature, &boundedFeature, &optionsFeature, nullptr};

        const auto binary = juce::File(bundle).getChildFile("libOlvenmark Channel Strip.so");
        if (!library.open(binary.getFullPathName()))
            return;
        if (auto* entry = reinterpret_cast<LV2_Descriptor_Function>(library.getFunction("lv2_descriptor")))
            descriptor = entry(0);
    }

    ~RawLv2Plugin() { close(); }

    RawLv2Plugin(const RawLv2Plugin&) = delete;
    RawLv2Plugin& operator=(const RawLv2Plugin&) = delete;

    bool loaded() const { return descriptor != nullptr; }

    // True when the plug-in accepted the rate; the instance is then connected and active.
    bool instantiate(double rate)
    {
        close();
        handle = descriptor->instantiate(descriptor, rate, bundlePath.toRawUTF8(), features.data());
        if (handle == nullptr)
            return false;
        for (auto& channel : audio)
            channel.assign(maxBlock, 0.0f);
        descriptor->connect_port(handle, audioIn1, audio[0].data());
        descriptor->connect_port(handle, audioIn2, audio[1].data());
        descriptor->connect_port(handle, audioOut1, audio[2].data());
        descriptor->connect_port(handle, audioOut2, audio[3].data());
        descriptor->connect_port(handle, controlIn, controlInBuffer.data());
        descriptor->connect_port(handle, controlOut, controlOutBuffer.data());
        descriptor->connect_port(handle, latencyOut, &latency);
        descriptor->connect_port(handle, freeWheeling, &freeWheelingValue);
        descriptor->connect_port(handle, enabled, &enabledValue);
        if (descriptor->activate != nullptr)
            descriptor->activate(handle);
        clearMessages();
        return true;
    }

    // A patch:Set of the parameter with this ID, sent with the next run.
    void setParameter(const juce::String& id, float value) { pending.emplace_back(id, value); }

    // One run over the block (at most maxBlock frames per call), in place, with the messages given
    // since the last one.
    void run(juce::AudioBuffer<float>& block)
    {
        for (int start = 0; start < block.getNumSamples(); start += maxBlock)
        {
            const auto n = std::min(maxBlock, block.getNumSamples() - start);
            writeMessages();
            for (int c = 0; c < 2; ++c)
                std::copy(block.getReadPointer(c, start), block.getReadPointer(c, start) + n,
                          audio[(size_t)c].begin());
            auto* out = reinterpret_cast<LV2_Atom*>(controlOutBuffer.data());
            out->size = static_cast<uint32_t>(controlOutBuffer.size() * sizeof(uint64_t) - sizeof(LV2_Atom));
            out->type = urid(LV2_ATOM__Chunk);
            descriptor->run(handle, static_cast<uint32_t>(n));
            for (int c = 0; c < 2; ++c)
                std::copy(audio[(size_t)c + 2].begin(), audio[(size_t)c + 2].begin() + n,
                          block.getWritePointer(c, start));
            clearMessages();
        }
    }

    // The plug-in's state string, as a host stores it with a session.
    std::optional<std::string> saveStateString()
    {
        const auto* state = stateInterface();
        if (state == nullptr)
            return std::nullopt;
        stored.reset();
        state->save(
            handle,
            [](LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t,
               uint32_t) -> LV2_State_Status
            {
                auto& self = *static_cast<RawLv2Plugin*>(h);
                if (key == self.urid(self.stateKey().toRawUTF8()))
                    self.stored = std::string(static_cast<const char*>(value), size);
                return LV2_STATE_SUCCESS;
            },
            this, 0, nullptr);
        return stored;
    }

    // Hands the plug-in a state string as a host does when it reopens a session.
    LV2_State_Status restoreStateString(const std::string& text)
    {
        const auto* state = stateInterface();
        if (state == nullptr)
            return LV2_STATE_ERR_UNKNOWN;
        restoring = text;
        return state->restore(
            handle,
            [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                auto& self = *static_cast<RawLv2Plugin*>(h);
                if (key != self.urid(self.stateKey().toRawUTF8()))
                    return nullptr;
                *size = self.restoring.size();
                *type = self.urid(LV2_ATOM__String);
                *flags = LV2_STATE_IS_POD;
                return self.restoring.data();
            },
            this, 0, nullptr);
    }

    float latencySamples() const { return latency; }

private:
    LV2_URID urid(const char* text)
    {
        const auto found = uris.find(text);
        if (found != uris.end())
            return found->second;
        const auto id = static_cast<LV2_URID>(uris.size() + 1);
        uris.emplace(text, id);
        return id;
    }

    juce::String stateKey() const { return pluginUri + ":StateString"; }

    const LV2_State_Interface* stateInterface() const
    {
        return handle == nullptr || descriptor->extension_data == nullptr
                   ? nullptr
                   : static_cast<const LV2_State_Interface*>(
                         descriptor->extension_data(LV2_STATE__interface));
    }

    void clearMessages()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(controlInBuffer.data());
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        sequence->atom.type = urid(LV2_ATOM__Sequence);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }

    void writeMessages()
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map);
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(controlInBuffer.data()),
                                  controlInBuffer.size() * sizeof(uint64_t));
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
        for (const auto& [id, value] : pending)
        {
            lv2_atom_forge_frame_time(&forge, 0);
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_object(&forge, &objectFrame, 0, urid(LV2_PATCH__Set));
            lv2_atom_forge_key(&forge, urid(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, urid((pluginUri + ":" + id).toRawUTF8()));
            lv2_atom_forge_key(&forge, urid(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, value);
            lv2_atom_forge_pop(&forge, &objectFrame);
        }
        lv2_atom_forge_pop(&forge, &sequenceFrame);
        pending.clear();
    }

    void close()
    {
        if (handle == nullptr)
            return;
        if (descriptor->deactivate != nullptr)
            descriptor->deactivate(handle);
        descriptor->cleanup(handle);
        handle = nullptr;
    }

    juce::String bundlePath, pluginUri;
    juce::DynamicLibrary library;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;

    std::map<std::string, LV2_URID> uris;
    LV2_URID_Map map{};
    int32_t maxBlockValue = maxBlock;
    std::array<LV2_Options_Option, 2> options{};
    LV2_Feature mapFeature{}, boundedFeature{}, optionsFeature{};
    std::array<const LV2_Feature*, 4> features{};

    std::array<std::vector<float>, 4> audio;
    std::vector<uint64_t> controlInBuffer = std::vector<uint64_t>(16384);
    std::vector<uint64_t> controlOutBuffer = std::vector<uint64_t>(16384);
    float latency = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
    std::vector<std::pair<juce::String, float>> pending;
    std::optional<std::string> stored;
    std::string restoring;
};
} // namespace olvenmark::test
