// A minimal LV2 host: loads one plugin bundle, plays a single note into the instrument and checks
// that it answers with finite, audible output. It reaches the plugin only through lilv and the LV2
// C interfaces, the way a DAW would.
//
// Usage: tromboxel_lv2host <bundle directory> <plugin URI>
// Exit status: 0 when the output is audible and finite, 1 when it is not, 2 when the plugin
// cannot be found, instantiated or connected.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Runs the plugin offline for a fixed number of blocks and reduces its audio to a peak and a count
// of non-finite samples, which together decide the exit status. main works in strict order: find
// the plugin in the lilv World, offer it features backed by UridTable, describe each port as a
// Port, instantiate, connect, activate, run, and tear down. The plugin gets raw pointers to the
// table, the option values and the port buffers, so these have to stay in place until the instance
// is freed. Before each run the atom buffers are rewritten, since a plugin reads its inputs and
// the capacity of its outputs from them.
constexpr double sampleRate = 48000.0;
constexpr int32_t blockLength = 512;
// 94 * 512 = 48128 frames, and 48128 / 48000 is about 1.003 s.
constexpr int numBlocks = 94; // just over one second at 48 kHz
constexpr uint32_t atomBufferBytes = 64 * 1024;
// A linear sample value: 0.001 of full scale is -60 dB. The comparisons are strict, so a peak of
// exactly this value still counts as silent.
constexpr float audibleThreshold = 1.0e-3f;
constexpr uint8_t noteNumber = 60;
constexpr uint8_t noteVelocity = 100;

// URIs to integers and back; the plugin may call these from any of its threads.
class UridTable
{
public:
    // Gives the same URI the same number on every call, adding it on first sight. Numbers follow
    // the order of arrival: with an empty table the first URI makes the deque one long and gets 1,
    // the next gets 2. Entries are never removed, so a number stays good for as long as the table
    // lives.
    LV2_URID map(const char* uri)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = ids.find(uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back(uri); // a deque never moves its strings, so unmap's pointers stay valid
        const auto id = static_cast<LV2_URID>(uris.size()); // 0 is reserved for "no URID"
        ids.emplace(uris.back(), id);
        return id;
    }

    // Inverse of map: id 1 is stored at index 0, hence the id - 1. Zero and numbers not yet handed
    // out give null instead of reading outside the deque.
    const char* unmap(LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return (id >= 1 && id <= uris.size()) ? uris[id - 1].c_str() : nullptr;
    }

    // Wraps map in the C struct that LV2 expects. The lambda captures nothing, so it converts to a
    // plain function pointer, and the table travels in the handle instead. The struct therefore
    // holds a pointer to this table and must not be used after the table is gone.
    LV2_URID_Map mapFeature()
    {
        return {this,
                [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridTable*>(h)->map(uri); }};
    }

    LV2_URID_Unmap unmapFeature()
    {
        return {this,
                [](LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridTable*>(h)->unmap(id); }};
    }

private:
    // Guards both containers, which must change together: an id is the position of its string in
    // the deque. It is not recursive, so code holding it must not call map or unmap.
    std::mutex mutex;
    std::deque<std::string> uris;
    std::unordered_map<std::string, LV2_URID> ids;
};

// Owns the lilv world and the nodes made from it, so every early return cleans up.
class World
{
public:
    World()
        : world(lilv_world_new())
    {
    }
    ~World()
    {
        // The nodes go first, because they were made from the world and must not outlive it.
        for (auto* node : nodes)
            lilv_node_free(node);
        lilv_world_free(world);
    }
    // A copy would hold the same pointers, and both destructors would then free them.
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvNode* uri(const char* text) { return keep(lilv_new_uri(world, text)); }
    LilvNode* fileUri(const char* path) { return keep(lilv_new_file_uri(world, nullptr, path)); }
    LilvWorld* get() const { return world; }

private:
    // Takes ownership of the node and hands it back for use. Callers must not free what uri and
    // fileUri return; the destructor does that.
    LilvNode* keep(LilvNode* node)
    {
        nodes.push_back(node);
        return node;
    }

    LilvWorld* world;
    std::vector<LilvNode*> nodes;
};

// An atom port's buffer, 8-byte aligned as atom headers require.
class AtomBuffer
{
public:
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }

    // An empty sequence in frame time: what an input must hold before every run.
    void makeEmptyInput(LV2_URID sequenceType)
    {
        auto* seq = sequence();
        seq->atom.type = sequenceType;
        // An atom's size leaves out its own 8-byte header, so this is just the 8 bytes of unit and
        // pad. A reader then finds the end of the sequence right where the first event would
        // start.
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    // The capacity offered to an output, told to the plugin before every run.
    void makeEmptyOutput(LV2_URID chunkType)
    {
        auto* seq = sequence();
        seq->atom.type = chunkType;
        // 65536 - 8 = 65528 bytes, the room left after the header. The plugin overwrites both type
        // and size with what it produced, which is why they have to be set again before the next
        // run.
        seq->atom.size = atomBufferBytes - sizeof(LV2_Atom);
    }

    // An input sequence holding one MIDI message at frame 0.
    bool writeMidiInput(UridTable& urids, const uint8_t* message, uint32_t size)
    {
        LV2_URID_Map map = urids.mapFeature();
        LV2_Atom_Forge forge;
        // Looks up the forge's atom types through the table, so they get the same numbers the
        // plugin sees when it maps those URIs.
        lv2_atom_forge_init(&forge, &map);
        lv2_atom_forge_set_buffer(&forge, bytes(), atomBufferBytes);

        LV2_Atom_Forge_Frame frame;
        if (lv2_atom_forge_sequence_head(&forge, &frame, 0) == 0)
            return false;
        // An event is laid out as time stamp, atom header, then body, and && keeps that order and
        // stops at the first write that finds no room. For a 3-byte message that is 8 + 8 + 3
        // bytes, padded to 24; with the 8-byte sequence body the sequence's size ends up as 32.
        const bool written = lv2_atom_forge_frame_time(&forge, 0) != 0 &&
                             lv2_atom_forge_atom(&forge, size, urids.map(LV2_MIDI__MidiEvent)) != 0 &&
                             lv2_atom_forge_write(&forge, message, size) != 0;
        lv2_atom_forge_pop(&forge, &frame);
        return written;
    }

private:
    // 65536 / 8 = 8192 words, so the storage matches the byte capacity given to the forge and to
    // the plugin. It is never resized, which keeps a connected pointer valid.
    std::vector<uint64_t> words = std::vector<uint64_t>(atomBufferBytes / sizeof(uint64_t), 0);
};

enum class PortKind
{
    unconnected,
    controlIn,
    controlOut,
    audioIn,
    audioOut,
    atomIn,
    atomOut
};

// Everything the host keeps for one plugin port. The kind decides which of control, audio and atom
// is connected; the others go unused.
struct Port
{
    PortKind kind = PortKind::unconnected;
    std::string symbol;
    bool takesMidi = false;
    float control = 0.0f;
    std::vector<float> audio;
    AtomBuffer atom;
};

// Prints the reason and returns the exit status for a failed setup, so main can report and leave
// in one statement.
int setupError(const std::string& message)
{
    std::fprintf(stderr, "lv2host: %s\n", message.c_str());
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return setupError("usage: tromboxel_lv2host <bundle directory> <plugin URI>");

    std::error_code error;
    // Made absolute because it becomes a file URI, and normalised to drop "." and ".." parts:
    // "./out/x.lv2" run from /work becomes "/work/out/x.lv2". The error_code overload reports
    // failure through error instead of throwing.
    std::string bundlePath = std::filesystem::absolute(argv[1], error).lexically_normal().string();
    if (error)
        return setupError(std::string("bad bundle path ") + argv[1]);
    if (bundlePath.back() != '/')
        bundlePath += '/'; // a bundle URI names a directory

    World world;
    // Only this bundle: a copy installed on the machine must not stand in for the build under test.
    lilv_world_load_bundle(world.get(), world.fileUri(bundlePath.c_str()));
    // The result belongs to the world, so it is not freed here and is valid only while world
    // lives.
    const LilvPlugin* plugin =
        lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world.get()), world.uri(argv[2]));
    if (plugin == nullptr)
        return setupError(std::string("no plugin ") + argv[2] + " in " + bundlePath);

    UridTable urids;
    const LV2_URID atomInt = urids.map(LV2_ATOM__Int);
    const LV2_URID atomFloat = urids.map(LV2_ATOM__Float);
    const LV2_URID atomSequence = urids.map(LV2_ATOM__Sequence);
    const LV2_URID atomChunk = urids.map(LV2_ATOM__Chunk);

    const int32_t minBlock = 1;
    const int32_t maxBlock = blockLength;
    const auto sequenceSize = static_cast<int32_t>(atomBufferBytes);
    const auto rateOption = static_cast<float>(sampleRate);
    // Each entry points at one of the locals above instead of holding its value, so those must
    // outlive the instance. The entry with key 0 and a null value ends the list.
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt,
         &minBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt,
         &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt,
         &sequenceSize},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat,
         &rateOption},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };

    // A feature carries only a pointer to its data, so these structs are named locals that last
    // until main returns, not temporaries.
    LV2_URID_Map mapData = urids.mapFeature();
    LV2_URID_Unmap unmapData = urids.unmapFeature();
    const LV2_Feature mapFeature{LV2_URID__map, &mapData};
    const LV2_Feature unmapFeature{LV2_URID__unmap, &unmapData};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    // A promise that run is called with a length within the minimum and maximum given in the
    // options. The run loop keeps it by always passing blockLength; a different length there must
    // stay between 1 and maxBlock.
    const LV2_Feature boundedBlockFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature* const features[] = {&mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature,
                                           nullptr};

    // Name a missing feature plainly instead of letting instantiation fail without a reason.
    {
        LilvNodes* required = lilv_plugin_get_required_features(plugin);
        std::string missing;
        LILV_FOREACH(nodes, it, required)
        {
            // This string belongs to the required collection, so it is copied into missing before
            // the collection is freed.
            const char* uri = lilv_node_as_uri(lilv_nodes_get(required, it));
            bool provided = false;
            for (const auto* feature : features)
                provided = provided || (feature != nullptr && std::strcmp(feature->URI, uri) == 0);
            if (!provided)
                missing += std::string(" ") + uri;
        }
        lilv_nodes_free(required);
        if (!missing.empty())
            return setupError("the plugin requires features this host lacks:" + missing);
    }

    const LilvNode* inputClass = world.uri(LV2_CORE__InputPort);
    const LilvNode* outputClass = world.uri(LV2_CORE__OutputPort);
    const LilvNode* controlClass = world.uri(LV2_CORE__ControlPort);
    const LilvNode* audioClass = world.uri(LV2_CORE__AudioPort);
    const LilvNode* atomClass = world.uri(LV2_ATOM__AtomPort);
    const LilvNode* midiEvent = world.uri(LV2_MIDI__MidiEvent);
    const LilvNode* connectionOptional = world.uri(LV2_CORE__connectionOptional);
    const LilvNode* designationPredicate = world.uri(LV2_CORE__designation);
    const LilvNode* enabledDesignation = world.uri(LV2_CORE__enabled);

    const uint32_t numPorts = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimums(numPorts), maximums(numPorts), defaults(numPorts);
    // Fills one slot per port and puts NaN where the plugin states no value, which is what the
    // isnan tests below rely on.
    lilv_plugin_get_port_ranges_float(plugin, minimums.data(), maximums.data(), defaults.data());

    std::vector<std::unique_ptr<Port>> ports;
    int numAudioOut = 0, numMidiIn = 0;
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* lp = lilv_plugin_get_port_by_index(plugin, i);
        // The entry is added before the port is classified, so ports[i] is always the plugin's
        // port i, even for one left unconnected. Each Port has its own allocation, so growth of
        // the vector does not move it.
        auto& port = *ports.emplace_back(std::make_unique<Port>());
        port.symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, lp));
        const bool isInput = lilv_port_is_a(plugin, lp, inputClass);
        const bool isOutput = lilv_port_is_a(plugin, lp, outputClass);

        // Equal flags mean either neither class or both; the direction must be clear because it
        // picks the port's kind below.
        if (isInput == isOutput)
            return setupError("port " + port.symbol + " is neither input nor output");

        if (lilv_port_is_a(plugin, lp, controlClass))
        {
            port.kind = isInput ? PortKind::controlIn : PortKind::controlOut;
            // The plugin's own default; a port without one rests at its minimum, or 0.
            port.control = !std::isnan(defaults[i])   ? defaults[i]
                           : !std::isnan(minimums[i]) ? minimums[i]
                                                      : 0.0f;
            // Unlike the plugin's own data, the node returned here belongs to the caller and is
            // freed below.
            if (LilvNode* designation = lilv_port_get(plugin, lp, designationPredicate))
            {
                if (lilv_node_equals(designation, enabledDesignation))
                    port.control = 1.0f; // a disabled plugin would only pass its bypass through
                lilv_node_free(designation);
            }
        }
        else if (lilv_port_is_a(plugin, lp, audioClass))
        {
            port.kind = isInput ? PortKind::audioIn : PortKind::audioOut;
            // Sized for a full block before connecting and not resized later, so the plugin's
            // pointer stays good. Audio inputs keep these zeros, as the host never writes to them:
            // the plugin hears silence.
            port.audio.assign(blockLength, 0.0f);
            numAudioOut += isOutput ? 1 : 0;
        }
        else if (lilv_port_is_a(plugin, lp, atomClass))
        {
            port.kind = isInput ? PortKind::atomIn : PortKind::atomOut;
            port.takesMidi = isInput && lilv_port_supports_event(plugin, lp, midiEvent);
            numMidiIn += port.takesMidi ? 1 : 0;
        }
        else if (!lilv_port_has_property(plugin, lp, connectionOptional))
        {
            return setupError("port " + port.symbol + " is of a kind this host does not know");
        }
    }
    // Checked before instantiating: without a MIDI input the note has nowhere to go, and without
    // an audio output there is nothing to measure.
    if (numAudioOut == 0 || numMidiIn == 0)
        return setupError("the plugin needs at least one audio output and one MIDI input");

    LilvInstance* instance = lilv_plugin_instantiate(plugin, sampleRate, features);
    if (instance == nullptr)
        return setupError("instantiation failed");

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        auto& port = *ports[i];
        void* data = nullptr;
        switch (port.kind)
        {
            case PortKind::controlIn:
            case PortKind::controlOut:
                data = &port.control;
                break;
            case PortKind::audioIn:
            case PortKind::audioOut:
                data = port.audio.data();
                break;
            case PortKind::atomIn:
            case PortKind::atomOut:
                data = port.atom.sequence();
                break;
            case PortKind::unconnected:
                break;
        }
        // A port of unknown kind gets a null pointer, allowed because only ports marked
        // connectionOptional got past the classification. The connections are made once and serve
        // every run.
        lilv_instance_connect_port(instance, i, data);
    }

    lilv_instance_activate(instance);

    float peak = 0.0f;
    long nonFinite = 0;
    int firstAudibleBlock = -1;
    // The note-on goes out in block 0 only. No note-off follows, so the note is held through all
    // 94 blocks.
    for (int block = 0; block < numBlocks; ++block)
    {
        for (auto& port : ports)
        {
            if (port->kind == PortKind::atomOut)
                port->atom.makeEmptyOutput(atomChunk);
            else if (port->kind == PortKind::atomIn)
            {
                // Status 0x90 is note-on for the first MIDI channel, followed by key and velocity.
                static constexpr uint8_t noteOn[3] = {0x90, noteNumber, noteVelocity};
                // The same note reaches every MIDI input; JUCE's wrapper has exactly one.
                if (block == 0 && port->takesMidi)
                {
                    if (!port->atom.writeMidiInput(urids, noteOn, sizeof(noteOn)))
                    {
                        lilv_instance_free(instance);
                        return setupError("the note did not fit the input sequence");
                    }
                }
                else
                    port->atom.makeEmptyInput(atomSequence);
            }
        }

        lilv_instance_run(instance, blockLength);

        for (auto& port : ports)
        {
            if (port->kind != PortKind::audioOut)
                continue;
            for (const float sample : port->audio)
            {
                // Counted apart and kept out of the peak: an infinity would otherwise become the
                // peak and pass for audible sound.
                if (!std::isfinite(sample))
                {
                    ++nonFinite;
                    continue;
                }
                peak = std::max(peak, std::abs(sample));
            }
            // The peak runs over all outputs and blocks so far, so the first block to push it over
            // the threshold is recorded and the -1 test keeps later ones from replacing it. A
            // result of 3 means the sound got there within frames 1536 to 2047.
            if (firstAudibleBlock < 0 && peak > audibleThreshold)
                firstAudibleBlock = block;
        }
    }

    // Deactivation pairs with the activate call before the loop and has to come before the
    // instance is freed. The measurements are plain locals, so they outlast it.
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);

    const bool audible = peak > audibleThreshold;
    // Both conditions are needed: a loud output with one NaN fails, and so does a clean but silent
    // one.
    const bool passed = audible && nonFinite == 0;
    std::printf(
        "lv2host: %s: %u ports, note %d vel %d, %d blocks of %d at %.0f Hz: peak %.6f (threshold %g), "
        "first audible block %d, non-finite samples %ld: %s\n",
        argv[2], numPorts, noteNumber, noteVelocity, numBlocks, blockLength, sampleRate,
        static_cast<double>(peak), static_cast<double>(audibleThreshold), firstAudibleBlock, nonFinite,
        passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}
