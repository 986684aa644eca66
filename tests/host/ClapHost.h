#pragma once

// A small CLAP host for the tests: loads a .clap file, creates its plug-in, and drives it the way
// a host does (main-thread calls around the audio-thread ones). Unless a test asks for the
// preset-load extension, it offers the plug-in no host extensions, so the plug-in has to work with
// the least a host may give it.

#include <clap/clap.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace olvenmark::test
{
// The loaded .clap file: its entry is initialised once on load and deinitialised before unloading.
class ClapModule
{
public:
    explicit ClapModule(const juce::String& path)
    {
        if (!library.open(path))
            return;
        auto* found = static_cast<const clap_plugin_entry*>(library.getFunction("clap_entry"));
        if (found == nullptr || !clap_version_is_compatible(found->clap_version) ||
            !found->init(path.toRawUTF8()))
            return;
        entry = found;
        factory = static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        presetDiscovery = static_cast<const clap_preset_discovery_factory*>(
            entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    }

    ~ClapModule()
    {
        if (entry != nullptr)
            entry->deinit();
    }

    const clap_plugin_entry* entry = nullptr;
    const clap_plugin_factory* factory = nullptr;
    const clap_preset_discovery_factory* presetDiscovery = nullptr;

private:
    juce::DynamicLibrary library;
};

// The events of one process call, made before the call so that the call itself sees only
// fixed storage on the host's side.
class ClapEventList
{
public:
    ClapEventList()
    {
        list.ctx = this;
        list.size = [](const clap_input_events* l)
        { return static_cast<const ClapEventList*>(l->ctx)->count; };
        list.get = [](const clap_input_events* l, uint32_t index) -> const clap_event_header_t*
        {
            const auto* self = static_cast<const ClapEventList*>(l->ctx);
            return index < self->count ? &self->events[index].header : nullptr;
        };
    }

    ClapEventList(const ClapEventList&) = delete;
    ClapEventList& operator=(const ClapEventList&) = delete;

    // Events must be added in time order, as a host sends them.
    void addParameterValue(uint32_t time, clap_id id, double value)
    {
        jassert(count < events.size());
        auto& e = events[count++];
        e = {};
        e.header.size = sizeof(e);
        e.header.time = time;
        e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        e.header.type = CLAP_EVENT_PARAM_VALUE;
        e.param_id = id;
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
    }

    void clear() { count = 0; }
    const clap_input_events* input() const { return &list; }

private:
    std::array<clap_event_param_value, 64> events{};
    uint32_t count = 0;
    clap_input_events list{};
};

// One plug-in instance with its host.
class ClapInstance
{
public:
    // What the plug-in told the host through the host's preset-load extension, in order.
    struct PresetLoadReport
    {
        bool loaded = false; // else an error
        uint32_t locationKind = 0;
        juce::String location, loadKey, message;
    };

    // offerPresetLoad: the host offers its preset-load extension, and keeps the plug-in's reports.
    ClapInstance(const ClapModule& module, const char* pluginId, bool offerPresetLoad = false)
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Olvenmark test host";
        host.vendor = "Olvenmark DSP";
        host.url = "";
        host.version = "1.0.0";
        hostPresetLoad.on_error = [](const clap_host* h, uint32_t kind, const char* location, const char* key,
                                     int32_t, const char* message)
        {
            static_cast<ClapInstance*>(h->host_data)
                ->presetLoadReports.push_back({false, kind, juce::String::fromUTF8(location),
                                               juce::String::fromUTF8(key), juce::String::fromUTF8(message)});
        };
        hostPresetLoad.loaded = [](const clap_host* h, uint32_t kind, const char* location, const char* key)
        {
            static_cast<ClapInstance*>(h->host_data)
                ->presetLoadReports.push_back(
                    {true, kind, juce::String::fromUTF8(location), juce::String::fromUTF8(key), {}});
        };
        offersPresetLoad = offerPresetLoad;
        host.get_extension = [](const clap_host* h, const char* id) -> const void*
        {
            auto* self = static_cast<ClapInstance*>(h->host_data);
            if (self->offersPresetLoad && std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0)
                return &self->hostPresetLoad;
            return nullptr;
        };
        host.request_restart = [](const clap_host* h)
        { static_cast<ClapInstance*>(h->host_data)->restartRequested = true; };
        host.request_process = [](const clap_host*) {};
        host.request_callback = [](const clap_host* h)
        { static_cast<ClapInstance*>(h->host_data)->callbackRequested = true; };

        outputEvents.ctx = nullptr;
        outputEvents.try_push = [](const clap_output_events*, const clap_event_header_t*) { return true; };

        if (module.factory == nullptr)
            return;
        plugin = module.factory->create_plugin(module.factory, &host, pluginId);
        if (plugin != nullptr && !plugin->init(plugin))
        {
            plugin->destroy(plugin);
            plugin = nullptr;
        }
        if (plugin != nullptr)
        {
            params = extension<clap_plugin_params>(CLAP_EXT_PARAMS);
            state = extension<clap_plugin_state>(CLAP_EXT_STATE);
            latency = extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
            presetLoad = extension<clap_plugin_preset_load>(CLAP_EXT_PRESET_LOAD);
        }
    }

    ~ClapInstance()
    {
        if (plugin == nullptr)
            return;
        deactivate();
        plugin->destroy(plugin);
    }

    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    bool isValid() const
    {
        return plugin != nullptr && params != nullptr && state != nullptr && latency != nullptr;
    }

    template <typename Extension> const Extension* extension(const char* id) const
    {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }

    // The parameter with this name, as the host lists it (CLAP_INVALID_ID when there is none).
    clap_id parameterId(const juce::String& name) const
    {
        for (uint32_t i = 0; i < params->count(plugin); ++i)
            if (clap_param_info info{}; params->get_info(plugin, i, &info) && name == info.name)
                return info.id;
        return CLAP_INVALID_ID;
    }

    double value(clap_id id) const
    {
        double v = -1.0;
        params->get_value(plugin, id, &v);
        return v;
    }

    // Parameter changes while inactive go through the flush call on the main thread.
    void flush(const ClapEventList& events) { params->flush(plugin, events.input(), &outputEvents); }

    // Main thread: activate; then the audio thread starts processing.
    bool activate(double sampleRate, uint32_t maxFrames)
    {
        if (!plugin->activate(plugin, sampleRate, 1, maxFrames))
            return false;
        active = true;
        inputs.setSize(2, (int)maxFrames);
        outputs.setSize(2, (int)maxFrames);
        processing = plugin->start_processing(plugin);
        return processing;
    }

    void deactivate()
    {
        if (processing)
            plugin->stop_processing(plugin);
        processing = false;
        if (active)
            plugin->deactivate(plugin);
        active = false;
    }

    // Audio thread: one process call on the host's own separate input and output channels; the
    // block is copied in and out around the call, which touches only storage made at activation.
    clap_process_status process(juce::AudioBuffer<float>& block, const ClapEventList& events)
    {
        const auto frames = block.getNumSamples();
        for (int c = 0; c < 2; ++c)
            inputs.copyFrom(c, 0, block, c, 0, frames);
        outputs.clear();

        clap_audio_buffer in{};
        in.data32 = const_cast<float**>(inputs.getArrayOfWritePointers());
        in.channel_count = 2;
        clap_audio_buffer out{};
        out.data32 = const_cast<float**>(outputs.getArrayOfWritePointers());
        out.channel_count = 2;

        clap_process call{};
        call.steady_time = steadyTime;
        call.frames_count = (uint32_t)frames;
        call.audio_inputs = &in;
        call.audio_outputs = &out;
        call.audio_inputs_count = 1;
        call.audio_outputs_count = 1;
        call.in_events = events.input();
        call.out_events = &outputEvents;
        const auto status = plugin->process(plugin, &call);
        steadyTime += frames;

        for (int c = 0; c < 2; ++c)
            block.copyFrom(c, 0, outputs, c, 0, frames);
        return status;
    }

    juce::MemoryBlock saveState() const
    {
        juce::MemoryBlock saved;
        bool written = false;
        {
            juce::MemoryOutputStream stream(saved, false);
            clap_ostream out{};
            out.ctx = &stream;
            out.write = [](const clap_ostream* s, const void* data, uint64_t size) -> int64_t {
                return static_cast<juce::MemoryOutputStream*>(s->ctx)->write(data, (size_t)size)
                           ? (int64_t)size
                           : -1;
            };
            written = state->save(plugin, &out);
        }
        return written ? saved : juce::MemoryBlock();
    }

    bool loadState(const juce::MemoryBlock& saved)
    {
        juce::MemoryInputStream stream(saved, false);
        clap_istream in{};
        in.ctx = &stream;
        // A host's stream hands the data over in pieces: 1000 bytes at most per read here.
        in.read = [](const clap_istream* s, void* buffer, uint64_t size) -> int64_t {
            return static_cast<juce::MemoryInputStream*>(s->ctx)->read(buffer,
                                                                       (int)std::min<uint64_t>(size, 1000));
        };
        return state->load(plugin, &in);
    }

    uint32_t latencySamples() const { return latency->get(plugin); }

    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_latency* latency = nullptr;
    const clap_plugin_preset_load* presetLoad = nullptr;
    std::vector<PresetLoadReport> presetLoadReports;
    bool restartRequested = false;
    bool callbackRequested = false;

private:
    clap_host host{};
    clap_host_preset_load hostPresetLoad{};
    bool offersPresetLoad = false;
    clap_output_events outputEvents{};
    juce::AudioBuffer<float> inputs, outputs;
    int64_t steadyTime = 0;
    bool active = false;
    bool processing = false;
};
} // namespace olvenmark::test
